// The brightness window against the simulated display, on the virtual clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/Main.h"
#include "app/Program.h"
#include "dialogs/Jasnosc.h"
#include "link/Modbus.h"
#include "platform/Process.h"
#include "tests/support/DialogHarness.h"
#include "tests/support/Environment.h"

using harness::Click;
using harness::Find;
using harness::Type;

namespace {

// Drives Form6 through its edits, time pickers and two buttons, then compares the places that hold
// the same four values: the controls, registerImage and the simulated display. Enviar takes the
// controls into the image and over the link to the display, and Leer brings the display's
// registers back to the controls. Registers 4025 to 4028 hold day brightness, night brightness,
// day start and night start, in that order. A start time is one number, hours times 100 plus
// minutes. Closing the window touches the image alone, so the cases also count the requests the
// display served.
class Brightness : public harness::DialogTest {
  protected:
    ui::Edit* Edit(const char* name) { return Find<ui::Edit>(Form6, name); }
    ui::TimePicker* Picker(const char* name) { return Find<ui::TimePicker>(Form6, name); }
    void Enviar() { Click(Find<ui::SpeedButton>(Form6, "SpeedButton1")); }
    void Leer() { Click(Find<ui::SpeedButton>(Form6, "SpeedButton2")); }

    // The result is in register order, so index 0 is the day brightness and index 3 the night
    // start. An expected list such as {90, 15, 745, 2205} has to follow that order and not the
    // order of the controls on the form.
    std::vector<std::uint32_t> Image() const {
        std::vector<std::uint32_t> values;
        for (int r = 4025; r <= 4028; ++r) values.push_back(registerImage.Value(r));
        return values;
    }
    // Same order as Image(), but taken from the simulated display. Comparing both tells a value
    // that was only stored on the PC from one that was also sent.
    std::vector<std::uint32_t> OnDisplay() const {
        std::vector<std::uint32_t> values;
        for (int r = 4025; r <= 4028; ++r) values.push_back(display.Register(r));
        return values;
    }
};

TEST_F(Brightness, TheFormWithItsLabelsHintsAndButtons) {
    EXPECT_EQ(Form6->Caption(), "Brillo");
    const std::pair<const char*, const char*> labels[] = {
        {"Label1", "Inicio del dia"},    {"Label3", "Brillo para dia"},
        {"Label5", "(valor máx.)"},      {"Label2", "Inicio de la noche"},
        {"Label4", "Brillo para noche"}, {"Label6", "(valor min)"},
    };
    for (auto [name, text] : labels)
        EXPECT_EQ(Find<ui::Label>(Form6, name)->Text(), std::string(text)) << name;
    EXPECT_EQ(Edit("Edit1")->Hint(),
              std::string("Dla wyświetlaczy RQ określa poziom jasności dla dnia. Dla "
                          "wyświetlaczy TS9 oznacza maksymalną jasność."));
    EXPECT_EQ(Edit("Edit2")->Hint(),
              std::string("Dla wyświetlaczy RQ określa poziom jasności dla nocy. Dla "
                          "wyświetlaczy TS9 oznacza minimalną jasność."));
    EXPECT_EQ(Find<ui::SpeedButton>(Form6, "SpeedButton1")->Caption(), "Enviar");
    EXPECT_EQ(Find<ui::SpeedButton>(Form6, "SpeedButton2")->Caption(), "Leer");
    // The order goes start time then brightness, first for the day and then for the night, and
    // ends on the two buttons. The keyboard tests count their Tab presses along this same order.
    EXPECT_EQ(harness::TabOrder(Form6),
              (std::vector<std::string>{"DateTimePicker1", "Edit1", "DateTimePicker2", "Edit2",
                                        "SpeedButton1", "SpeedButton2"}));
}

TEST_F(Brightness, RightAfterStartUpItShowsTheEmptyImageWithoutAnExchange) {
    Form6->Show();
    // An image slot of 0 decodes to hour 0 and minute 0, which is a valid time, so an image that
    // was never filled can be shown without a message.
    EXPECT_EQ(Picker("DateTimePicker1")->Text(), "00:00:00");
    EXPECT_EQ(Edit("Edit1")->Text(), "0");
    EXPECT_EQ(Picker("DateTimePicker2")->Text(), "00:00:00");
    EXPECT_EQ(Edit("Edit2")->Text(), "0");
    EXPECT_EQ(display.RequestsServed(), 0);
    Form6->Hide();
}

TEST_F(Brightness, EachBrightnessIsAnIntegerFromZeroToAHundred) {
    struct Case {
        const char* edit;
        const char* text;
        const char* refusal;  // nullptr: taken
    };
    const Case cases[] = {
        {"Edit1", "0", nullptr},
        {"Edit1", "100", nullptr},
        {"Edit1", "-1", "Error: Brillo para dia"},
        {"Edit1", "101", "Error: Brillo para dia"},
        {"Edit1", "", "Error: Brillo para dia"},
        {"Edit2", "0", nullptr},
        {"Edit2", "100", nullptr},
        {"Edit2", "-1", "Error: Brillo para noche"},
        {"Edit2", "101", "Error: Brillo para noche"},
        {"Edit2", "", "Error: Brillo para noche"},
    };
    for (const Case& c : cases) {
        boxes.Clear();
        // Both edits go back to a valid 50 before the tested text is typed. Otherwise the empty
        // text left in Edit1 by its last case would still be there when Edit2 is tested, and the
        // refusal would name the wrong field.
        Type(Edit("Edit1"), "50");
        Type(Edit("Edit2"), "50");
        Type(Edit(c.edit), c.text);
        // Called directly and not through a button, so the check and the storing are tested with
        // no exchange on the link. The result is true only in the cases where the text is taken.
        EXPECT_EQ(Form6->StoreBrightness(), c.refusal == nullptr) << c.edit << " " << c.text;
        if (!c.refusal) {
            EXPECT_TRUE(boxes.Boxes().empty());
            // Edit1 belongs to register 4025 and Edit2 to 4026. The conversion cannot throw here,
            // because the rows without a refusal hold plain numbers.
            EXPECT_EQ(registerImage.Value(std::string(c.edit) == "Edit1" ? 4025 : 4026),
                      static_cast<std::uint32_t>(std::stoi(c.text)));
            continue;
        }
        // This has to be an assertion that ends the test, since the lines after it index the first
        // box and would read past the end of an empty list.
        ASSERT_EQ(boxes.Boxes().size(), 1u) << c.edit << " " << c.text;
        EXPECT_EQ(boxes.Boxes()[0].text, c.refusal);
        EXPECT_EQ(boxes.Boxes()[0].caption, "Error");
        EXPECT_EQ(boxes.Boxes()[0].icon, platform::MsgIcon::Error);
    }
}

TEST_F(Brightness, StartTimesAreStoredWithoutSecondsAndShownWithZeroSeconds) {
    Form6->Show();
    // 07:45:30 becomes 7 * 100 + 45 = 745 and 22:05:59 becomes 22 * 100 + 5 = 2205. The seconds
    // are dropped and not rounded, as 59 seconds would otherwise give 2206.
    Picker("DateTimePicker1")->SetTime((platform::TimeOfDay{7, 45, 30}));
    Picker("DateTimePicker2")->SetTime((platform::TimeOfDay{22, 5, 59}));
    Type(Edit("Edit1"), "90");
    Type(Edit("Edit2"), "15");
    Enviar();
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(Image(), (std::vector<std::uint32_t>{90, 15, 745, 2205}));
    EXPECT_EQ(OnDisplay(), (std::vector<std::uint32_t>{90, 15, 745, 2205}));
    // The reply to the write must be consumed completely, so that no leftover byte stands in front
    // of the reply to the read that follows.
    EXPECT_EQ(modbusLink().PendingBytes(), 0);

    // Moves the picker away from the stored time. Without this, a Leer that changed nothing would
    // still leave 07:45 in the picker and only the seconds would tell.
    Picker("DateTimePicker1")->SetTime((platform::TimeOfDay{1, 1, 1}));
    Leer();
    EXPECT_EQ(Picker("DateTimePicker1")->Time(), (platform::TimeOfDay{7, 45, 0}));
    EXPECT_EQ(Picker("DateTimePicker1")->Text(), "07:45:00");
    EXPECT_EQ(Picker("DateTimePicker2")->Text(), "22:05:00");
    // Virtual time, summed over the one Enviar and the one Leer of this test.
    EXPECT_EQ(clock.SleptMs(), 1000);
    Form6->Hide();
}

TEST_F(Brightness, LeerFillsTheControlsFromTheDisplay) {
    Form6->Show();
    Leer();  // the display: day 80 from 06:30, night 20 from 22:00
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(Picker("DateTimePicker1")->Time(), (platform::TimeOfDay{6, 30, 0}));
    EXPECT_EQ(Edit("Edit1")->Text(), "80");
    EXPECT_EQ(Picker("DateTimePicker2")->Time(), (platform::TimeOfDay{22, 0, 0}));
    EXPECT_EQ(Edit("Edit2")->Text(), "20");
    Form6->Hide();
}

// Left to fill the controls from the image, a rejected reply would show values the display
// never sent, and "Enviar" would write them back.
TEST_F(Brightness, AReadReplyThatFailsItsCheckIsToldAsAMissingOneAndLeavesTheControls) {
    Form6->Show();
    for (sim::Fault fault : harness::kRejectedReplies) {
        SCOPED_TRACE(sim::FaultName(fault));
        boxes.Clear();
        // Faults are cleared before the next is added, so each pass meets exactly one kind of bad
        // reply.
        display.ClearFaults();
        display.AddFault(sim::FaultSwitch(fault));
        // 55 differs both from the display's 80 and from the image's 0, so a refill from either
        // source would be noticed.
        Type(Edit("Edit1"), "55");
        Leer();
        ASSERT_EQ(BoxTexts(), std::vector<std::string>{"Error de Comunicaciones"});
        EXPECT_EQ(boxes.Boxes()[0].caption, "Error");
        EXPECT_EQ(boxes.Boxes()[0].icon, platform::MsgIcon::Error);
        EXPECT_EQ(Edit("Edit1")->Text(), "55");
        // The image must stay untouched as well. A rejected value kept there would appear in the
        // controls the next time the window is shown.
        EXPECT_EQ(Image(), (std::vector<std::uint32_t>{0, 0, 0, 0}));
    }
    Form6->Hide();
}

TEST_F(Brightness, AShortReadLeavesTheControls) {
    Form6->Show();
    display.AddFault(sim::FaultSwitch(sim::Fault::NoAnswer));
    // As with the rejected replies, 55 is neither the display's value nor the image's, so it can
    // only remain if nothing was refilled.
    Type(Edit("Edit1"), "55");
    Leer();
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Error de Comunicaciones"});
    EXPECT_EQ(Edit("Edit1")->Text(), "55");
    Form6->Hide();
}

TEST_F(Brightness, ASlotThatIsNoTimeOfDayStopsTheShowAtTheFirstPicker) {
    // One value fails on the hour and the other on the minute: 2400 splits into 24 and 0, 1260
    // into 12 and 60.
    for (std::uint32_t value : {2400u, 1260u}) {
        boxes.Clear();
        // Written straight into the image, because the pickers could not produce such a time.
        registerImage.Slot(4027) = value;
        // A marker that no refill would produce. If it is still there after Show, filling stopped
        // at the first picker, before this edit was reached.
        Edit("Edit1")->SetText("x");
        Form6->Show();
        ASSERT_EQ(boxes.Boxes().size(), 1u) << value;
        // The numbers in the message are not padded to two digits, so 2400 gives '24:0:00' and not
        // '24:00:00'.
        const std::string expected = "'" + std::to_string(value / 100) + ":" +
                                     std::to_string(value % 100) + ":00' is not a valid time.";
        EXPECT_EQ(boxes.Boxes()[0].text, expected);
        EXPECT_EQ(boxes.Boxes()[0].caption, "HT-52-7x");
        EXPECT_EQ(Edit("Edit1")->Text(), "x") << "the controls after it are not refilled";
        Form6->Hide();
    }
}

TEST_F(Brightness, ClosingKeepsValidEntriesInTheImageAndTellsOfAnInvalidOne) {
    registerImage.Slot(4026) = 30;
    registerImage.Slot(4027) = 630;
    registerImage.Slot(4028) = 2200;
    // The first function opens the window modally and does not return until it closes, so the
    // typing and the closing have to happen in the second one, which is handed the open dialog.
    harness::WithModal([] { Click(Form1->SpeedButton3); },
                       [this](ui::Form* dialog) {
                           EXPECT_EQ(dialog, Form6);
                           Type(Edit("Edit1"), "55");
                           Type(Edit("Edit2"), "200");
                           // A valid time that must still not reach the image: slot 4027 is
                           // expected to stay at 630 below.
                           Picker("DateTimePicker1")->SetTime((platform::TimeOfDay{8, 0}));
                           dialog->Close();
                       });
    EXPECT_FALSE(Form6->Visible()) << "closed in any case";
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Error: Brillo para noche"});
    // The two brightnesses are judged one by one. Day 55 is stored although night 200 is refused,
    // and the refused one keeps its earlier 30.
    EXPECT_EQ(Image(), (std::vector<std::uint32_t>{55, 30, 630, 2200}));
    EXPECT_EQ(display.RequestsServed(), 0) << "closing keeps it on the PC only";

    // Showing the window again fills it from the image, so the refused 200 and the picked 08:00
    // are both gone.
    Form6->Show();
    EXPECT_EQ(Edit("Edit1")->Text(), "55");
    EXPECT_EQ(Edit("Edit2")->Text(), "30");
    EXPECT_EQ(Picker("DateTimePicker1")->Time(), (platform::TimeOfDay{6, 30}));
    EXPECT_EQ(Picker("DateTimePicker2")->Time(), (platform::TimeOfDay{22, 0}));
    Form6->Hide();
}

TEST_F(Brightness, WithNoPortNeitherButtonSaysAnything) {
    NoSerialPort();
    Form6->Show();
    // 200 would be refused if the entry were checked. That no box appears shows that the missing
    // port ends the action before the check.
    Type(Edit("Edit2"), "200");
    Enviar();
    Leer();
    EXPECT_TRUE(boxes.Boxes().empty()) << "not even the entry's message";
    EXPECT_EQ(Edit("Edit2")->Text(), "200");
    EXPECT_EQ(Image(), (std::vector<std::uint32_t>{0, 0, 0, 0}));
    Form6->Hide();
}

TEST_F(Brightness, EnviarNeedsTheDisplaysGoodFunction16Reply) {
    const sim::Fault faults[] = {sim::Fault::Exception, sim::Fault::BadCrc, sim::Fault::NoAnswer};
    Form6->Show();
    for (sim::Fault fault : faults) {
        boxes.Clear();
        display.ClearFaults();
        display.AddFault(sim::FaultSwitch(fault));
        // The controls still hold the zeros from the image, which are valid entries, so the one
        // box expected can only come from the exchange.
        Enviar();
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Error de Comunicaciones"})
            << sim::FaultName(fault);
        // Holds after a failed exchange too: bytes left from a reply with a bad CRC would
        // otherwise be taken for the start of the next one.
        EXPECT_EQ(modbusLink().PendingBytes(), 0) << sim::FaultName(fault);
    }
    Form6->Hide();
}

TEST_F(Brightness, TheMenuButtonOpensTheWindow) {
    harness::WithModal([] { Click(Form1->SpeedButton3); },
                       [](ui::Form* dialog) {
                           EXPECT_EQ(dialog, Form6);
                           dialog->Close();
                       });
    EXPECT_TRUE(boxes.Boxes().empty());
}

}  // namespace

namespace {

// Two upper-case digits a byte with single spaces between, so {0x01, 0x0F} gives "01 0F" and an
// empty list gives an empty text. It has to match the trace's own notation, because the results
// are compared with traced lines character by character.
std::string HexOf(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    static const char kHex[] = "0123456789ABCDEF";
    for (std::uint8_t b : bytes) {
        if (!text.empty()) text += ' ';
        text += kHex[b >> 4];
        text += kHex[b & 0x0F];
    }
    return text;
}

}  // namespace

// The window's read and write with HT527X_TRACE set: the frames on the wire are those the
// display received, each traced with its reply in the display's words.
TEST_F(Brightness, WithATraceEveryFrameOfTheWindowIsTracedAndTheWireIsTheSame) {
    // The process id in the name keeps test programs that run at the same time from sharing one
    // trace file.
    const std::string trace =
        (std::filesystem::temp_directory_path() / ("ht527x-trace-" + std::to_string(platform::ThisProcessId())))
            .string();
    std::filesystem::remove(trace);
    // Must be set before RunCommandLine, which hands the path back through its last argument.
    testsupport::SetEnv("HT527X_TRACE", trace.c_str());
    std::string path;
    // A writable array, since argv takes pointers to non-const char and a string literal is const.
    // The null pointer after it ends the list as in a real argv.
    char program[] = "ht527x";
    char* argv[] = {program, nullptr};
    std::ostringstream out, err;
    EXPECT_EQ(app::RunCommandLine(1, argv, out, err, &path), std::nullopt);
    // Taken back at once, so that later tests in the same process do not see it.
    testsupport::UnsetEnv("HT527X_TRACE");
    EXPECT_EQ(path, trace);
    app::TraceLink(path);

    Form6->Show();
    Leer();
    Type(Edit("Edit1"), "60");
    Enviar();
    Form6->Hide();
    // Tracing ends before the file is read and removed, and later tests on the same link do not go
    // on writing to it.
    app::TraceLink("");

    std::vector<std::string> lines;
    {
        std::ifstream in(trace);
        // Drops the fixed 24 characters in front of the arrow, which differ from run to run.
        // substr throws on a shorter line, so a malformed trace fails the test.
        for (std::string line; std::getline(in, line);) lines.push_back(line.substr(24));
    }
    std::filesystem::remove(trace);
    const std::vector<std::vector<std::uint8_t>> wire = display.RecentRequests();
    ASSERT_EQ(wire.size(), 2u);
    // Two exchanges give four lines, each request followed by its reply: 0 and 1 belong to the
    // read, 2 and 3 to the write.
    ASSERT_EQ(lines.size(), 4u) << testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "-> " + HexOf(wire[0]) + "  read brightness");
    // Only the wording is searched for, since the reply's bytes stand before it in the line and
    // are not compared here.
    EXPECT_NE(lines[1].find("  brightness: day brightness 80, night brightness 20, day from 06:30, "
                            "night from 22:00"),
              std::string::npos)
        << lines[1];
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the line begins with the text. The rest of the written values may follow.
    EXPECT_EQ(lines[2].rfind("-> " + HexOf(wire[1]) + "  write brightness: day brightness 60,", 0),
              0u)
        << lines[2];
    EXPECT_NE(lines[3].find("  brightness written"), std::string::npos) << lines[3];
    EXPECT_EQ(OnDisplay()[0], 60u);
}
