// The recalibration of the two inputs: the arithmetic of the lines, and the window against the
// simulated display in the test process, on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>

#include <bit>
#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "app/Main.h"
#include "device/WspolczynnikiEncoding.h"
#include "dialogs/Wspolczynniki.h"
#include "link/Modbus.h"
#include "tests/support/Environment.h"
#include "tests/support/DialogHarness.h"

using namespace device;

using harness::Click;
using harness::Find;
using platform::MsgIcon;

namespace {

// ---------------------------------------------------------------------------------------------
// Arithmetic

TEST(RecalibrationLine, ThroughTwoPoints) {
    const struct {
        float x1, y1, x2, y2, a, b;
    } cases[] = {
        {4, 4, 20, 20, 1, 0},
        {4, 0, 20, 100, 6.25f, -25},
        {20, 100, 4, 0, 6.25f, -25},  // the points in either order
        {0, 1, 1, 1, 0, 1},           // a flat line
        // a rounded to a float before b is computed from it: 1/3 as a float, then
        // b = 0 - a * 0.1 (in double) rounded
        {0.1f, 0, 3.1f, 1, static_cast<float>(1.0 / (3.1f - static_cast<double>(0.1f))),
         static_cast<float>(
             -static_cast<double>(static_cast<float>(1.0 / (3.1f - static_cast<double>(0.1f)))) *
             0.1f)},
    };
    for (const auto& c : cases) {
        const auto line = LineThrough(c.x1, c.y1, c.x2, c.y2);
        ASSERT_TRUE(line) << c.x1 << " " << c.x2;
        EXPECT_EQ(line->a, c.a) << c.x1 << " " << c.x2;
        EXPECT_EQ(line->b, c.b) << c.x1 << " " << c.x2;
    }
}

TEST(RecalibrationLine, NoneForEqualIndicatedValuesOrCoefficientsBeyondTheFloats) {
    EXPECT_FALSE(LineThrough(5, 0, 5, 100));
    EXPECT_FALSE(LineThrough(0, 0, -0.0f, 1));
    // A rise of 6e38 over the smallest float step: a is no float any more.
    EXPECT_FALSE(LineThrough(0, -3e38f, std::numeric_limits<float>::denorm_min(), 3e38f));
    // a fits, b does not: 2e38 * 4 away from the points.
    EXPECT_FALSE(LineThrough(-3e38f, 0, -2e38f, 2e38f));
}

TEST(RecalibrationLine, RoundingToASingleFloat) {
    EXPECT_EQ(RoundToSingle(0.1), 0.1f);
    EXPECT_EQ(RoundToSingle(-2.5), -2.5f);
    EXPECT_EQ(RoundToSingle(static_cast<double>(FLT_MAX)), FLT_MAX);
    EXPECT_EQ(RoundToSingle(0x1.fffffefp+127), FLT_MAX);  // below halfway: the largest float
    EXPECT_EQ(RoundToSingle(-0x1.fffffefp+127), -FLT_MAX);
    EXPECT_EQ(RoundToSingle(0x1.ffffffp+127), std::numeric_limits<float>::infinity());
    EXPECT_EQ(RoundToSingle(-1e300), -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(RoundToSingle(std::nan(""))));
    EXPECT_EQ(ExpectedValue({6.25f, -25}, 20), 100.0f);
    EXPECT_EQ(ExpectedValue({0.1f, 0.2f}, 4), static_cast<float>(0.1f * 4.0 + 0.2f));
}

TEST(RecalibrationLine, PointsReadAndWritten) {
    const std::pair<const char*, float> read[] = {
        {"4", 4}, {"-25.5", -25.5f}, {"1e3", 1000}, {"0.1", 0.1f}, {"1e-50", 0}};
    for (auto [text, value] : read) {
        float got = -1;
        EXPECT_TRUE(ReadPoint(text, got)) << text;
        EXPECT_EQ(got, value) << text;
    }
    for (const char* text : {"", "abc", "4,5", "1e39", "-1e39", "1e400"}) {
        float got = -1;
        EXPECT_FALSE(ReadPoint(text, got)) << text;
        EXPECT_EQ(got, -1) << text;
    }
    const std::pair<float, const char*> written[] = {
        {4, "4.00"},
        {20, "20.00"},
        {-25, "-25.00"},
        {0.006f, "0.01"},
        {-0.001f, "0.00"},
        {12345678.9f, "12345679.00"},
        {1e11f, "9.999999795E10"},
        {std::numeric_limits<float>::infinity(), "INF"},
    };
    for (auto [value, text] : written) EXPECT_EQ(PointText(value), text) << value;
    EXPECT_EQ(FunctionText({6.25f, -25}), "y = 6.25 * x + -25.00");
    EXPECT_EQ(FunctionText({0, 0}), "y = 0.00 * x + 0.00");
}

// ---------------------------------------------------------------------------------------------
// The window

std::uint32_t Bits(float value) {
    return std::bit_cast<std::uint32_t>(value);
}

class Wspolczynniki : public harness::DialogTest {
  protected:
    // Shows Form9 as the main menu's handler does and runs `inside` while it is up; closes it
    // with the frame's close box afterwards.
    void InForm9(const std::function<void()>& inside) {
        harness::WithModal([] { Form1->SpeedButton7Click(); },
                           [&](ui::Form* dialog) {
                               EXPECT_EQ(dialog, Form9);
                               inside();
                               Form9->Close();
                           });
    }
    static std::vector<std::string> Fields() {
        std::vector<std::string> texts;
        for (ui::Edit* edit : {Form9->Edit1, Form9->Edit2, Form9->Edit3, Form9->Edit4, Form9->Edit5,
                               Form9->Edit6, Form9->Edit7, Form9->Edit8})
            texts.push_back(edit->Text());
        return texts;
    }
    // Types the points of input I (Edit1..Edit4) or input II (Edit5..Edit8).
    static void InputI(const char* x1, const char* y1, const char* x2, const char* y2) {
        harness::Type(Form9->Edit1, x1);
        harness::Type(Form9->Edit2, y1);
        harness::Type(Form9->Edit3, x2);
        harness::Type(Form9->Edit4, y2);
    }
    static void InputII(const char* x1, const char* y1, const char* x2, const char* y2) {
        harness::Type(Form9->Edit5, x1);
        harness::Type(Form9->Edit6, y1);
        harness::Type(Form9->Edit7, x2);
        harness::Type(Form9->Edit8, y2);
    }
    std::vector<std::string> Messages() const {
        std::vector<std::string> texts;
        for (const auto& box : boxes.Boxes()) {
            EXPECT_EQ(box.caption, "Error");
            EXPECT_EQ(box.icon, MsgIcon::Error);
            texts.push_back(box.text);
        }
        return texts;
    }
    void ExpectDisplayHolds(float aI, float bI, float aII, float bII) {
        EXPECT_EQ(display.Register(7643), Bits(aI));
        EXPECT_EQ(display.Register(7644), Bits(bI));
        EXPECT_EQ(display.Register(7647), Bits(aII));
        EXPECT_EQ(display.Register(7648), Bits(bII));
    }
};

const std::vector<std::string> kTransmissionError = {"Transmision error"};
const std::vector<std::string> kCoefficientError = {"Error of the recalibration coefficient"};

TEST_F(Wspolczynniki, FormAndItsStartView) {
    EXPECT_EQ(Form1->FindComponent("SpeedButton7"), nullptr) << "no control shows it";
    InForm9([&] {
        EXPECT_EQ(Form9->Caption(), "Recalibration coefficient");
        EXPECT_EQ(Find<ui::Label>(Form9, "Label5")->Text(), "Input I");
        EXPECT_EQ(Find<ui::Label>(Form9, "Label10")->Text(), "Input II");
        const std::pair<const char*, const char*> groups[] = {{"GroupBox1", "Point I"},
                                                              {"GroupBox2", "Point II"},
                                                              {"GroupBox3", "Point I"},
                                                              {"GroupBox4", "Point II"}};
        for (auto [name, title] : groups)
            EXPECT_EQ(Find<ui::GroupBox>(Form9, name)->Caption(), title) << name;
        for (const char* name : {"Label1", "Label3", "Label6", "Label8"})
            EXPECT_EQ(Find<ui::Label>(Form9, name)->Text(), "Indicated value") << name;
        for (const char* name : {"Label2", "Label4", "Label7", "Label9"})
            EXPECT_EQ(Find<ui::Label>(Form9, name)->Text(), "Expected value") << name;
        EXPECT_EQ(Form9->Edit1->Parent(), Form9->GroupBox1);
        EXPECT_EQ(Form9->Edit8->Parent(), Form9->GroupBox4);
        EXPECT_EQ(Find<ui::SpeedButton>(Form9, "SpeedButton1")->Caption(), "Read out");
        EXPECT_EQ(Find<ui::SpeedButton>(Form9, "SpeedButton2")->Caption(), "Write");
        // Before any read or write the four coefficients are zero.
        EXPECT_EQ(Fields(), (std::vector<std::string>{"4.00", "0.00", "20.00", "0.00", "4.00",
                                                      "0.00", "20.00", "0.00"}));
        EXPECT_EQ(Find<ui::Label>(Form9, "Label11")->Text(), "y = 0.00 * x + 0.00");
        EXPECT_EQ(Find<ui::Label>(Form9, "Label12")->Text(), "y = 0.00 * x + 0.00");
        const std::vector<std::string> order = harness::TabOrder(Form9);
        const auto edit4 = std::find(order.begin(), order.end(), "Edit4");
        ASSERT_NE(edit4, order.end());
        ASSERT_NE(edit4 + 1, order.end());
        EXPECT_EQ(edit4[1], "Edit5");
    });
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(display.RequestsServed(), 0);
}

TEST_F(Wspolczynniki, WriteSendsTheLinesThroughThePointsAndTheNextShowDisplaysThem) {
    InForm9([&] {
        InputI("4", "4", "20", "20");
        InputII("4", "0", "20", "100");
        Click(Form9->SpeedButton2);
        // The labels are not refreshed by writing.
        EXPECT_EQ(Form9->Label12->Text(), "y = 0.00 * x + 0.00");
    });
    EXPECT_TRUE(boxes.Boxes().empty());
    ExpectDisplayHolds(1, 0, 6.25f, -25);
    EXPECT_EQ(display.RequestsServed(), 2);
    EXPECT_EQ(clock.SleptMs(), 1000);
    InForm9([&] {
        EXPECT_EQ(Fields(), (std::vector<std::string>{"4.00", "4.00", "20.00", "20.00", "4.00",
                                                      "0.00", "20.00", "100.00"}));
        EXPECT_EQ(Form9->Label11->Text(), "y = 1.00 * x + 0.00");
        EXPECT_EQ(Form9->Label12->Text(), "y = 6.25 * x + -25.00");
    });
}

TEST_F(Wspolczynniki, EqualIndicatedValuesKeepThatInputAndStillSendBoth) {
    registerImage.SetFloat(7643, 2);
    registerImage.SetFloat(7644, 3);
    InForm9([&] {
        InputI("5", "0", "5", "100");
        InputII("4", "0", "20", "100");
        Click(Form9->SpeedButton2);
    });
    EXPECT_EQ(Messages(), kCoefficientError);
    EXPECT_EQ(registerImage.FloatAt(7643), 2);
    EXPECT_EQ(registerImage.FloatAt(7644), 3);
    EXPECT_EQ(display.RequestsServed(), 2);
    ExpectDisplayHolds(2, 3, 6.25f, -25);
}

TEST_F(Wspolczynniki, ANonNumberStopsEverythingButInputIIsInTheImage) {
    InForm9([&] {
        InputI("4", "0", "20", "100");
        InputII("4", "0", "20", "");
        Click(Form9->SpeedButton2);
    });
    EXPECT_EQ(Messages(), kCoefficientError);
    EXPECT_EQ(display.RequestsServed(), 0);
    EXPECT_EQ(linkSettings.isOpen, 0);
    // The display never got them, but the image has them and the next show says so.
    InForm9([&] { EXPECT_EQ(Form9->Label11->Text(), "y = 6.25 * x + -25.00"); });
    ExpectDisplayHolds(1, 0, 1, 0);
}

// Values an input cannot hold as floats are no numbers for it, and a line whose coefficients
// would be infinite keeps that input's coefficients like equal indicated values do: the
// display is never sent infinity.
TEST_F(Wspolczynniki, NothingBeyondTheFloatsReachesTheDisplay) {
    InForm9([&] {
        InputI("4", "1e39", "20", "20");
        Click(Form9->SpeedButton2);
    });
    EXPECT_EQ(Messages(), kCoefficientError);
    EXPECT_EQ(display.RequestsServed(), 0);

    boxes.Clear();
    InForm9([&] {
        InputI("0", "-3e38", "1e-45", "3e38");
        InputII("4", "0", "20", "100");
        Click(Form9->SpeedButton2);
    });
    EXPECT_EQ(Messages(), kCoefficientError);
    EXPECT_EQ(display.RequestsServed(), 2);
    ExpectDisplayHolds(0, 0, 6.25f, -25);  // input I as the image held it
}

// Stale input is dropped before each request, so the second write is judged by its own
// acknowledgement: a display that answers only the first is reported.
TEST_F(Wspolczynniki, EachWriteIsJudgedByItsOwnAcknowledgement) {
    const struct {
        const char* name;
        std::vector<sim::FaultSwitch> faults;
        std::vector<std::string> messages;
        int served;
    } cases[] = {
        {"answers both", {}, {}, 2},
        {"answers only the first",
         {sim::FaultSwitch(sim::Fault::NoAnswer, RegisterBlock{7647, 2, kTypeFloat})},
         kTransmissionError,
         2},
        {"answers only the second",
         {sim::FaultSwitch(sim::Fault::NoAnswer, RegisterBlock{7643, 2, kTypeFloat})},
         kTransmissionError,
         2},
        {"answers neither", {sim::FaultSwitch(sim::Fault::NoAnswer)}, kTransmissionError, 2},
        {"refuses with an exception",
         {sim::FaultSwitch(sim::Fault::Exception)},
         kTransmissionError,
         2},
        {"behind an echo, answers neither",
         {sim::FaultSwitch(sim::Fault::Echo), sim::FaultSwitch(sim::Fault::NoAnswer)},
         kTransmissionError,
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        display.ClearFaults();
        for (const sim::FaultSwitch& fault : c.faults) display.AddFault(fault);
        boxes.Clear();
        const int before = display.RequestsServed();
        InForm9([&] { Click(Form9->SpeedButton2); });
        EXPECT_EQ(Messages(), c.messages);
        EXPECT_EQ(display.RequestsServed() - before, c.served);
    }
}

TEST_F(Wspolczynniki, ReadOutFetchesTheCoefficientsAndShowsThem) {
    display.SetRegister(7647, Bits(6.25f));
    display.SetRegister(7648, Bits(-25));
    display.SetRegister(7645, Bits(99));  // read with the block, shown nowhere
    InForm9([&] {
        harness::Type(Form9->Edit2, "junk");
        Click(Form9->SpeedButton1);
        EXPECT_EQ(Fields(), (std::vector<std::string>{"4.00", "4.00", "20.00", "20.00", "4.00",
                                                      "0.00", "20.00", "100.00"}));
        EXPECT_EQ(Form9->Label11->Text(), "y = 1.00 * x + 0.00");
        EXPECT_EQ(Form9->Label12->Text(), "y = 6.25 * x + -25.00");
    });
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(registerImage.FloatAt(7645), 99);
    EXPECT_EQ(clock.SleptMs(), 500);
}

TEST_F(Wspolczynniki, ReadOutThatFails) {
    // Too few bytes: the message, and the fields as they were.
    display.AddFault(sim::FaultSwitch(sim::Fault::NoAnswer));
    InForm9([&] {
        harness::Type(Form9->Edit2, "junk");
        Click(Form9->SpeedButton1);
        EXPECT_EQ(Form9->Edit2->Text(), "junk");
    });
    EXPECT_EQ(Messages(), kTransmissionError);

    // A reply that fails its check: the same message, and the fields as they were.
    for (sim::Fault fault : harness::kRejectedReplies) {
        SCOPED_TRACE(sim::FaultName(fault));
        display.ClearFaults();
        display.AddFault(sim::FaultSwitch(fault));
        boxes.Clear();
        InForm9([&] {
            harness::Type(Form9->Edit2, "junk");
            Click(Form9->SpeedButton1);
            EXPECT_EQ(Form9->Edit2->Text(), "junk");
        });
        EXPECT_EQ(Messages(), kTransmissionError);
        EXPECT_EQ(registerImage.Value(7643), 0u);
    }
}

TEST_F(Wspolczynniki, APortThatCannotBeOpenedIsNotReported) {
    testsupport::MappedPort com1(0, "/dev/ht527x-test-no-such-adapter");
    InForm9([&] {
        Click(Form9->SpeedButton1);
        InputI("4", "0", "20", "100");
        Click(Form9->SpeedButton2);
    });
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(clock.SleptMs(), 0);
    // Written or not, the computed coefficients are in the image.
    EXPECT_EQ(registerImage.FloatAt(7643), 6.25f);
    EXPECT_EQ(registerImage.FloatAt(7644), -25);
}

}  // namespace
