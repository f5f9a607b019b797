// The device status view: the display's status flags as check boxes, read with "Leer" and
// written back with "Cerrar", against the simulated display on the virtual clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Main.h"
#include "device/StatusEncoding.h"
#include "dialogs/Status.h"
#include "link/Modbus.h"
#include "support/Frames.h"
#include "tests/support/DialogHarness.h"
#include "tests/support/Environment.h"

using namespace device;

using harness::Click;
using harness::Find;
using testsupport::Bytes;
using testsupport::WithCrc;

namespace {

// Ties each check box of Form7 to one bit of register 4029 or 4030, then tests the encoding alone
// and the view on top of it. Leer reads both registers into the image and marks the boxes whose
// bits are set. Cerrar turns the marks back into two values, stores them in the image, writes them
// to the display if there is a port, and hides the form. The form's own close box does neither.
// The table is in the order of status::kFlags, and rows are matched to flags by index.
struct Row {
    const char* box;
    int reg;
    std::uint16_t mask;
    const char* caption;
};

// The view's nineteen rows as the operator sees them, top to bottom.
const Row kRows[] = {
    {"CheckBox1", 4029, 0x8000, "Modo Servicio"},
    {"CheckBox2", 4029, 0x4000, "Error de EEPROM - Se recuperan valores de fábrica"},
    {"CheckBox3", 4029, 0x2000, "Error en parámetros de RTC."},
    {"CheckBox4", 4029, 0x1000, "El horario de verano / invierno ha sido cambiado"},
    {"CheckBox5", 4029, 0x0800, "Fallo en el sensor de luz exterior"},
    {"CheckBox6", 4029, 0x0400, "Fallo de Alimentación"},
    {"CheckBox7", 4029, 0x0200, "Error en la medida linea 1"},
    {"CheckBox8", 4029, 0x0100, "Error en la medida linea 2"},
    {"CheckBox9", 4030, 0x8000, "Hay errores de comunicaciones"},
    {"CheckBox10", 4030, 0x0200, "Error en el dispositivo 10"},
    {"CheckBox11", 4030, 0x0100, "Error en el dispositivo 9"},
    {"CheckBox12", 4030, 0x0080, "Error en el dispositivo 8"},
    {"CheckBox13", 4030, 0x0040, "Error en el dispositivo 7"},
    {"CheckBox14", 4030, 0x0020, "Error en el dispositivo 6"},
    {"CheckBox15", 4030, 0x0010, "Error en el dispositivo 5"},
    {"CheckBox16", 4030, 0x0008, "Error en el dispositivo 4"},
    {"CheckBox17", 4030, 0x0004, "Error en el dispositivo 3"},
    {"CheckBox18", 4030, 0x0002, "Error en el dispositivo 2"},
    {"CheckBox19", 4030, 0x0001, "Error en el dispositivo 1"},
};

TEST(StatusEncoding, EveryFlagHasItsRegisterBitAndCaption) {
    // The sizes must agree before the loop, which indexes both tables by the length of one.
    ASSERT_EQ(std::size(kRows), status::kFlags.size());
    for (std::size_t i = 0; i < status::kFlags.size(); ++i) {
        EXPECT_EQ(status::kFlags[i].reg, kRows[i].reg) << kRows[i].box;
        EXPECT_EQ(status::kFlags[i].mask, kRows[i].mask) << kRows[i].box;
        // Compares the characters. A plain comparison of the two pointers could fail for equal
        // captions.
        EXPECT_STREQ(status::kFlags[i].caption, kRows[i].caption) << kRows[i].box;
    }
}

TEST(StatusEncoding, DecodeAndEncodeCarryOnlyTheFlaggedBits) {
    // The second part of each value sets only bits that have no flag: the low byte of 4029, and
    // bits 10 to 14 of 4030.
    const status::Registers read{0x8100 | 0x00FF, 0x8201 | 0x7C00};
    const status::Marks marks = status::Decode(read);
    std::vector<int> set;
    for (int i = 0; i < status::kFlagCount; ++i)
        if (marks[static_cast<std::size_t>(i)]) set.push_back(i);
    // 0x8100 gives flags 0 and 7, the first and last of 4029. 0x8201 gives 8, 9 and 18, which are
    // the general error, device 10 and device 1.
    EXPECT_EQ(set, (std::vector<int>{0, 7, 8, 9, 18}));
    // The bits without a flag go back as 0.
    EXPECT_EQ(status::Encode(marks), (status::Registers{0x8100, 0x8201}));
    EXPECT_EQ(status::Encode(status::Marks{}), (status::Registers{0, 0}));
    status::Marks all;
    all.fill(true);
    // The highest values that can be written back: eight flags in the high byte of 4029, and
    // 0x8000 plus the ten device bits 0x03FF in 4030.
    EXPECT_EQ(status::Encode(all), (status::Registers{0xFF00, 0x83FF}));
}

// The mask is 1 shifted left by N - 1, so device 6 gives 0x0020. Numbers outside 1 to 10 give 0, a
// mask that matches no bit.
TEST(StatusEncoding, SlaveDeviceNIsBitNMinusOneOf4030) {
    EXPECT_EQ(status::SlaveDeviceMask(1), 0x0001);
    EXPECT_EQ(status::SlaveDeviceMask(6), 0x0020);
    EXPECT_EQ(status::SlaveDeviceMask(10), 0x0200);
    EXPECT_EQ(status::SlaveDeviceMask(0), 0);
    EXPECT_EQ(status::SlaveDeviceMask(11), 0);
}

// A click on the box, where the operator clicks to change its mark.
void Tick(ui::CheckBox* box) {
    Click(box);
}

class StatusView : public harness::DialogTest {
  protected:
    ui::CheckBox* Box(const char* name) { return Find<ui::CheckBox>(Form7, name); }
    void ClickButton(const char* name) { Click(Find<ui::SpeedButton>(Form7, name)); }
    void Read() { ClickButton("SpeedButton2"); }
    void Close() { ClickButton("SpeedButton1"); }

    // The boxes that are checked; every other box must be unchecked and disabled, and every
    // checked one enabled.
    std::vector<std::string> Checked() {
        // Filled in table order, so the expected lists must name the boxes from top to bottom. The
        // expectations in the loop report a wrong state but let it go on, so a single call checks
        // all the rows.
        std::vector<std::string> checked;
        for (const Row& row : kRows) {
            ui::CheckBox* box = Box(row.box);
            if (box->Checked()) {
                checked.push_back(row.box);
                EXPECT_TRUE(box->Enabled()) << row.box;
            } else {
                EXPECT_FALSE(box->Enabled()) << row.box;
            }
        }
        return checked;
    }

    // Sets the display's registers directly, without a request, so the counts and the list of
    // recent requests stay as they were.
    void SetDisplayFlags(std::uint16_t flags4029, std::uint16_t flags4030) {
        display.SetRegister(4029, flags4029);
        display.SetRegister(4030, flags4030);
    }

    // "Cerrar" wrote these two values, silently, into the image and onto the display, where
    // a flag written as 0 is cleared.
    void ExpectWritten(std::uint16_t v4029, std::uint16_t v4030) {
        // Address 1, function 16, start 0x0FBD = 4029, two registers, four data bytes. Each value
        // goes high byte first, so 0x8100 is sent as 81 00. The casts keep one byte of each value
        // and are needed because braces do not allow narrowing.
        const Bytes request =
            WithCrc({1, 16, 0x0F, 0xBD, 0, 2, 4, static_cast<std::uint8_t>(v4029 >> 8),
                     static_cast<std::uint8_t>(v4029), static_cast<std::uint8_t>(v4030 >> 8),
                     static_cast<std::uint8_t>(v4030)});
        // Looks at the latest request only, so it must be called right after Cerrar, before any
        // other exchange.
        EXPECT_EQ(display.RecentRequests().back(), request);
        EXPECT_EQ(registerImage.Value(4029), v4029);
        EXPECT_EQ(registerImage.Value(4030), v4030);
        EXPECT_EQ(display.Register(4029), v4029);
        EXPECT_EQ(display.Register(4030), v4030);
        EXPECT_FALSE(Form7->Visible());
        EXPECT_TRUE(boxes.Boxes().empty());
    }
};

TEST_F(StatusView, TwoGroupsOfFlagsWithTheirCaptionsAndTwoButtons) {
    Form7->Show();
    EXPECT_EQ(Form7->Caption(), "Status");
    auto* own = Find<ui::GroupBox>(Form7, "GroupBox1");
    auto* slaves = Find<ui::GroupBox>(Form7, "GroupBox2");
    EXPECT_EQ(own->Caption(), "Status");
    EXPECT_EQ(slaves->Caption(), "Status de los dispositivos esclavos");
    int previousY = -1;
    ui::Control* previousGroup = own;
    for (std::size_t i = 0; i < std::size(kRows); ++i) {
        ui::CheckBox* box = Box(kRows[i].box);
        EXPECT_EQ(box->Caption(), kRows[i].caption) << kRows[i].box;
        // The first eight rows are the flags of 4029 and belong to the display's own group. The
        // eleven of 4030 go in the slaves' group.
        ui::Control* group = i < 8 ? own : slaves;
        EXPECT_EQ(box->Parent(), group) << kRows[i].box;
        // Starts again at -1 when the group changes, so the first box of the second group is not
        // measured against the last box of the first.
        if (group != previousGroup) previousY = -1;
        EXPECT_GT(box->Bounds().top, previousY) << kRows[i].box << " one under the other";
        previousY = box->Bounds().top;
        previousGroup = group;
    }
    EXPECT_LT(own->Bounds().top, slaves->Bounds().top);
    auto* read = Find<ui::SpeedButton>(Form7, "SpeedButton2");
    auto* close = Find<ui::SpeedButton>(Form7, "SpeedButton1");
    EXPECT_EQ(read->Caption(), "Leer");
    EXPECT_EQ(close->Caption(), "Cerrar");
    EXPECT_LT(read->Bounds().top, close->Bounds().top);
    EXPECT_GT(read->Bounds().top, slaves->Bounds().top);
    EXPECT_TRUE(read->HasGlyph());
    EXPECT_TRUE(close->HasGlyph());
    Form7->Close();
}

TEST_F(StatusView, ASetFlagIsCheckedAndEnabledAndTheBitsWithoutAFlagChangeNothing) {
    // The second case is the first one with bits added that have no flag, and it expects the same
    // boxes. The third has nothing but such bits and expects none. It also follows a case with
    // marks on the same open form, so old marks must be taken off.
    const struct {
        std::uint16_t r4029, r4030;
        std::vector<std::string> checked;
    } cases[] = {
        {0x8100, 0x8201, {"CheckBox1", "CheckBox8", "CheckBox9", "CheckBox10", "CheckBox19"}},
        {0x81FF, 0xFE01, {"CheckBox1", "CheckBox8", "CheckBox9", "CheckBox10", "CheckBox19"}},
        {0x00FF, 0x7C00, {}},
        {0xFFFF,
         0xFFFF,
         {"CheckBox1", "CheckBox2", "CheckBox3", "CheckBox4", "CheckBox5", "CheckBox6", "CheckBox7",
          "CheckBox8", "CheckBox9", "CheckBox10", "CheckBox11", "CheckBox12", "CheckBox13",
          "CheckBox14", "CheckBox15", "CheckBox16", "CheckBox17", "CheckBox18", "CheckBox19"}},
    };
    Form7->Show();
    for (const auto& c : cases) {
        SetDisplayFlags(c.r4029, c.r4030);
        // The virtual clock only adds up, so the time for one read is taken as a difference.
        const std::int64_t slept = clock.SleptMs();
        Read();
        EXPECT_EQ(clock.SleptMs() - slept, 500);
        EXPECT_EQ(Checked(), c.checked) << std::hex << c.r4029 << " " << c.r4030;
        // The image keeps the registers as read, bits without a flag included. Those bits are lost
        // only when the marks are encoded for writing.
        EXPECT_EQ(registerImage.Value(4029), c.r4029);
        EXPECT_EQ(registerImage.Value(4030), c.r4030);
    }
    EXPECT_TRUE(boxes.Boxes().empty());
    // Function 3 from 0x0FBD = 4029 for two registers, so both values come from a single exchange.
    EXPECT_EQ(display.RecentRequests().back(), WithCrc({1, 3, 0x0F, 0xBD, 0, 2}));
    Form7->Close();
}

TEST_F(StatusView, TakingAMarkOffAndCerrarClearsThatFlagOnTheDisplay) {
    // 0x8221 is 0x8000 + 0x0200 + 0x0020 + 0x0001. Taking off device 6 removes 0x0020 and leaves
    // 0x8201.
    SetDisplayFlags(0x8100, 0x8221);
    Form7->Show();
    Read();
    ASSERT_TRUE(Box("CheckBox14")->Checked());
    Tick(Box("CheckBox14"));  // device 6
    EXPECT_FALSE(Box("CheckBox14")->Checked());
    const std::int64_t slept = clock.SleptMs();
    Close();
    EXPECT_EQ(clock.SleptMs() - slept, 500);
    ExpectWritten(0x8100, 0x8201);  // bit 5 of 4030 cleared, the others kept
}

TEST_F(StatusView, RightAfterStartUpEveryBoxIsClearAndCerrarWritesZeros) {
    SetDisplayFlags(0xC000, 0x0003);
    Form7->Show();
    EXPECT_TRUE(Checked().empty());
    // The boxes show the empty image and not the display's flags, as nothing was read. Cerrar
    // writes what the boxes show, so it clears flags on the display that the operator never saw.
    Close();
    ExpectWritten(0, 0);
}

TEST_F(StatusView, ACheckedFlagThatTheDisplayClearedLosesItsMarkAndIsNotWrittenBack) {
    SetDisplayFlags(0x4000, 0x0010);
    Form7->Show();
    Read();
    EXPECT_EQ(Checked(), (std::vector<std::string>{"CheckBox2", "CheckBox15"}));
    SetDisplayFlags(0x4000, 0);  // the display clears device 5 by itself
    Read();
    EXPECT_EQ(Checked(), (std::vector<std::string>{"CheckBox2"}));
    // The box for this flag is already clear, so Cerrar writes its bit as 0 and the newly raised
    // flag is cleared with it.
    display.RaiseStatus(0, 0x0010);  // and raises it again before Cerrar
    Close();
    ExpectWritten(0x4000, 0);
}

TEST_F(StatusView, AFailedReadIsReportedAsInformationAndLeavesTheBoxes) {
    SetDisplayFlags(0x8000, 0x0001);
    Form7->Show();
    Read();
    const std::vector<std::string> before = Checked();
    ASSERT_EQ(before, (std::vector<std::string>{"CheckBox1", "CheckBox19"}));
    // These values would mark CheckBox3 and CheckBox10 instead, so anything taken from a failed
    // reply would change the list.
    SetDisplayFlags(0x2000, 0x0200);
    for (sim::Fault fault :
         {sim::Fault::Exception, sim::Fault::BadCrc, sim::Fault::NoAnswer, sim::Fault::Truncated}) {
        display.ClearFaults();
        display.AddFault(sim::FaultSwitch(fault));
        boxes.Clear();
        Read();
        ASSERT_EQ(boxes.Boxes().size(), 1u) << sim::FaultName(fault);
        EXPECT_EQ(boxes.Boxes()[0].text, "Error de Comunicaciones");
        EXPECT_EQ(boxes.Boxes()[0].caption, "Error");
        // The brightness window reports the same text with the Error icon, so the two windows
        // cannot share one expectation.
        EXPECT_EQ(boxes.Boxes()[0].icon, platform::MsgIcon::Information);
        EXPECT_EQ(Checked(), before) << sim::FaultName(fault);
        // Still the value of the last good read. The display holds 0x2000 by now.
        EXPECT_EQ(registerImage.Value(4029), 0x8000u) << sim::FaultName(fault);
    }
    Form7->Close();
}

TEST_F(StatusView, WithoutAPortLeerDoesNothingAndCerrarStoresAndClosesSilently) {
    // Points the port at a path that does not exist, so opening it fails and neither button
    // reaches the display.
    testsupport::SetEnv("HT527X_COM1", "/nonexistent/ht527x-port");
    registerImage.Slot(4029) = 0x8000;
    Form7->Show();
    // The box was marked from the image when the form was shown, and this click takes the mark
    // off. If Leer refilled the boxes from the image without a reply, the mark would come back.
    Tick(Box("CheckBox1"));
    Read();
    EXPECT_FALSE(Box("CheckBox1")->Checked()) << "nothing read, nothing shown";
    Close();
    EXPECT_FALSE(Form7->Visible());
    EXPECT_EQ(registerImage.Value(4029), 0u) << "the marks are stored all the same";
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(display.RequestsServed(), 0);
    // Without a port the 500 ms of an exchange are not spent either.
    EXPECT_EQ(clock.SleptMs(), 0);
}

TEST_F(StatusView, TheCloseBoxStoresAndSendsNothing) {
    registerImage.Slot(4030) = 0x0200;
    harness::WithModal([] { Form7->ShowModal(); },
                       [this](ui::Form* dialog) {
                           // Takes the mark off without storing it. The image keeps 0x0200, the
                           // bit of device 10, and that is why the box is marked again at the next
                           // Show.
                           Tick(Box("CheckBox10"));
                           dialog->Close();  // the frame's close box
                       });
    EXPECT_EQ(registerImage.Value(4030), 0x0200u);
    EXPECT_EQ(display.RequestsServed(), 0);
    // Shown again, the view shows the image.
    Form7->Show();
    EXPECT_EQ(Checked(), (std::vector<std::string>{"CheckBox10"}));
    Form7->Close();
}

}  // namespace
