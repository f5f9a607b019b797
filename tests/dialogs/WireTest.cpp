// The exact request frames each window sends to the display for its reads and writes, byte for
// byte, against the simulated display on the virtual clock. Every value a write carries comes
// from controls the test sets itself (never from the PC clock), so the frames are fixed.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dialogs/Czas.h"
#include "dialogs/Jasnosc.h"
#include "dialogs/Status.h"
#include "dialogs/Urzadzenia.h"
#include "dialogs/Wspolczynniki.h"
#include "dialogs/Wyswietlanie.h"
#include "dialogs/Zmiana.h"
#include "sim/Display.h"
#include "tests/support/DialogHarness.h"

using harness::Click;
using harness::Find;
using harness::Type;

namespace {

// Declared ahead because the two types need each other: a case's action takes a Wire&, and Wire
// takes WireCase as its test parameter.
class Wire;

// One action of one window: what the operator does, the requests the display receives (in
// order, as "01 03 0F A0 00 03 ..."), and the message boxes shown meanwhile.
struct WireCase {
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores, as GoogleTest demands.
    const char* name;
    std::function<void(Wire&)> act;
    // Each frame is written in full, from the address byte to the two checksum bytes, so changing
    // one value in a case changes the checksum too.
    std::vector<std::string> frames;
    // An empty list is a check as well: no box may appear.
    std::vector<std::string> boxes;
};

// GoogleTest finds this by argument lookup and prints the case's name in its messages; without it
// the struct would be dumped as raw bytes.
void PrintTo(const WireCase& c, std::ostream* out) {
    *out << c.name;
}

class Wire : public harness::DialogTest, public ::testing::WithParamInterface<WireCase> {
  public:
    // Static because the table is built when the tests are registered, before a fixture exists.
    // The actions must therefore touch windows only when run, not while the table is made. Being a
    // member also lets the lambdas call the protected helpers below.
    static std::vector<WireCase> Cases();

  protected:
    static void Press(ui::Form* window, const char* button) {
        Click(Find<ui::SpeedButton>(window, button));
    }
    static void TypeIn(ui::Form* window, const char* edit, const char* text) {
        Type(Find<ui::Edit>(window, edit), std::string(text));
    }
    // The index counts from 0, and for several lists it is the very number that goes into the
    // frame.
    static void Choose(ui::Form* window, const char* list, int index) {
        harness::Select(Find<ui::ComboBox>(window, list), index);
    }
    static void Show(ui::Form* window) {
        window->Show();
        harness::ProcessEvents();
    }

    // Turns the simulated display's log into the hex text used in the table, oldest difference and
    // order kept as the display lists them.
    std::vector<std::string> Requests() const {
        std::vector<std::string> frames;
        for (const std::vector<std::uint8_t>& frame : display.RecentRequests())
            frames.push_back(sim::Hex(frame.data(), frame.size()));
        return frames;
    }
};

std::vector<WireCase> Wire::Cases() {
    return {
        {"ZmianaCambiar",
         [](Wire&) {
             Show(Form3);
             Choose(Form3, "ComboBox1", 2);  // 8e1
             Choose(Form3, "ComboBox2", 4);  // 19200
             // 17 is 11 in hex: it is the first data word of the write and then the address byte
             // of the read-back.
             TypeIn(Form3, "Edit1", "17");
             Press(Form3, "SpeedButton1");
         },
         {// to the old address 1: the serial block = address 17, framing 2, speed code 4
          "01 10 0F A0 00 03 06 00 11 00 02 00 04 8C 16",
          // the read-back of the serial block at the new address
          "11 03 0F A0 00 03 04 6D"},
         {"Enviar configuración?.", "Enviar configurción comunicaciones"}},

        {"WyswietlanieLeer",
         [](Wire&) {
             Show(Form4);
             Press(Form4, "SpeedButton2");
         },
         {"01 03 0F A6 00 10 A7 31",   // the four lines, 16 registers
          "01 03 1D BA 00 08 63 85"},  // the eight alarm values
         {}},

        {"WyswietlanieEnviar",
         [](Wire&) {
             Show(Form4);
             // Index n in these arrays is one line of the display. Each line fills four registers
             // in the frame, so the four lines make the 16 (00 10) of its header.
             const char* digits[] = {"Edit1", "Edit2", "Edit3", "Edit4"};
             const char* formats[] = {"ComboBox1", "ComboBox3", "ComboBox5", "ComboBox7"};
             const char* shown[] = {"ComboBox2", "ComboBox4", "ComboBox6", "ComboBox8"};
             const char* alarms[] = {"CheckBox1", "CheckBox2", "CheckBox3", "CheckBox4"};
             const char* digitTexts[] = {"5", "4", "0", "20"};
             const int formatItems[] = {1, 6, 0, 3};
             // Item numbers go out unchanged: 110 is sent as 00 6E and 149 as 00 95.
             const int shownItems[] = {0, 7, 110, 149};
             for (int n = 0; n < 4; ++n) {
                 TypeIn(Form4, digits[n], digitTexts[n]);
                 Choose(Form4, formats[n], formatItems[n]);
                 Choose(Form4, shown[n], shownItems[n]);
                 Find<ui::CheckBox>(Form4, alarms[n])->SetChecked(n % 2 == 0);
             }
             // Listed in the order the values take in the frame, which is not that of the edits'
             // numbers: Edit7 and Edit8 come before Edit5 and Edit6.
             const char* values[] = {"Edit7", "Edit8",  "Edit5",  "Edit6",
                                     "Edit9", "Edit10", "Edit11", "Edit12"};
             // The texts cover signs, fractions and exponents. "-0" keeps its sign and goes out as
             // 80 00 00 00, unlike "0". Each value is a four-byte single but counts as one
             // register, so the header says 8 registers and 32 (20 hex) bytes.
             const char* valueTexts[] = {"0.1", "-2.5", "100", "1e6", "0", "-0", "3.25", "-1e-3"};
             for (int i = 0; i < 8; ++i) TypeIn(Form4, values[i], valueTexts[i]);
             Press(Form4, "SpeedButton1");
         },
         {// digits, format, shown register, alarm on; line by line
          "01 10 0F A6 00 10 20 00 05 00 01 00 00 00 01 00 04 00 06 00 07 00 00 00 "
          "00 00 00 00 6E 00 01 00 14 00 03 00 95 00 00 CD 97",
          // 0.1, -2.5, 100, 1e6, 0, -0, 3.25, -0.001 as singles
          "01 10 1D BA 00 08 20 3D CC CC CD C0 20 00 00 42 C8 00 00 49 74 24 00 00 "
          "00 00 00 80 00 00 00 40 50 00 00 BA 83 12 6F B8 3A"},
         {}},

        {"CzasLeer",
         [](Wire&) {
             Show(Form5);
             Press(Form5, "SpeedButton2");
         },
         {"01 03 0F B6 00 03 E7 39"},
         {}},

        {"CzasEnviar",
         [](Wire&) {
             Show(Form5);
             Find<ui::MonthCalendar>(Form5, "MonthCalendar1")
                 ->SetSelected((platform::Date{2027, 7, 14}));
             // Hours and minutes are packed into one number, 1015 or 03 F7 in hex; the 30 seconds
             // are left out. The date's 714 is 02 CA.
             Find<ui::TimePicker>(Form5, "DateTimePicker1")
                 ->SetTime((platform::TimeOfDay{10, 15, 30}));
             Press(Form5, "SpeedButton1");
         },
         {// 2027, 7 x 100 + 14, 10 x 100 + 15
          "01 10 0F B6 00 03 06 07 EB 02 CA 03 F7 74 CC"},
         {}},

        {"CzasSincronizar",
         [](Wire& t) {
             Show(Form5);
             Find<ui::MonthCalendar>(Form5, "MonthCalendar1")
                 ->SetSelected((platform::Date{2031, 12, 31}));
             Find<ui::TimePicker>(Form5, "DateTimePicker1")
                 ->SetTime((platform::TimeOfDay{23, 59, 10}));
             Press(Form5, "SpeedButton3");
             // The press and the timer's run together must yield just the one frame below. It
             // carries the date and time set above, again without the seconds.
             t.ElapseTimer(Find<ui::Timer>(Form5, "Timer1"));
         },
         {// 2031, 12 x 100 + 31, 23 x 100 + 59
          "01 10 0F B6 00 03 06 07 EF 04 CF 09 37 93 75"},
         {}},

        {"JasnoscLeer",
         [](Wire&) {
             Show(Form6);
             Press(Form6, "SpeedButton2");
         },
         {"01 03 0F B9 00 04 96 F8"},
         {}},

        {"JasnoscEnviar",
         [](Wire&) {
             Show(Form6);
             Find<ui::TimePicker>(Form6, "DateTimePicker1")
                 ->SetTime((platform::TimeOfDay{7, 45, 30}));
             // The seconds are dropped, not rounded: 22:05:59 gives 2205, or 08 9D. In the frame
             // both times follow the two brightness values, though they are set first here.
             Find<ui::TimePicker>(Form6, "DateTimePicker2")
                 ->SetTime((platform::TimeOfDay{22, 5, 59}));
             TypeIn(Form6, "Edit1", "90");
             TypeIn(Form6, "Edit2", "15");
             Press(Form6, "SpeedButton1");
         },
         {// day 90, night 15, from 7:45 and 22:05
          "01 10 0F B9 00 04 08 00 5A 00 0F 02 E9 08 9D 44 76"},
         {}},

        {"StatusLeer",
         [](Wire&) {
             Show(Form7);
             Press(Form7, "SpeedButton2");
         },
         {"01 03 0F BD 00 02 57 3B"},
         {}},

        {"StatusCerrar",
         [](Wire&) {
             Show(Form7);
             // Four ticked boxes give four set bits over two registers: 04 84 has bits 2, 7 and
             // 10, and 00 01 has bit 0. The zero bits show that the other boxes count as clear.
             for (const char* box : {"CheckBox1", "CheckBox6", "CheckBox11", "CheckBox19"})
                 Find<ui::CheckBox>(Form7, box)->SetChecked(true);
             Press(Form7, "SpeedButton1");
         },
         {// service mode and power failure; devices 9 and 1
          "01 10 0F BD 00 02 04 84 00 01 01 90 12"},
         {}},

        {"UrzadzeniaLeer",
         [](Wire&) {
             Show(Form8);
             Press(Form8, "SpeedButton1");
         },
         {"01 03 0F A3 00 03 F6 FD",   // the master line
          "01 03 10 CC 00 3C 81 24"},  // the ten slave records
         {}},

        {"UrzadzeniaEnviar",
         [](Wire&) {
             Show(Form8);
             ui::TreeView* tree = Find<ui::TreeView>(Form8, "TreeView1");
             // Nodes count from 0, so 2 is the third device. It is clicked before the typing
             // because the fields that follow are meant for its record.
             harness::ClickNode(tree, 2);  // "Dispositivo no. 3"
             TypeIn(Form8, "Edit2", "5");
             // 4301 is 10 CD in hex, the second of the record's six registers.
             TypeIn(Form8, "Edit3", "4301");
             TypeIn(Form8, "Edit4", "2");
             Choose(Form8, "ComboBox3", 6);
             TypeIn(Form8, "Edit5", "3");
             Choose(Form8, "ComboBox4", 1);
             // These two lists and Edit1 belong to the master line, which is filled in last but
             // sent first. All ten records follow in one write of 60 registers, or 120 bytes, with
             // untouched ones as zeros; record 3 starts after 24 bytes.
             Choose(Form8, "ComboBox1", 1);
             Choose(Form8, "ComboBox2", 5);
             TypeIn(Form8, "Edit1", "1000");
             Press(Form8, "SpeedButton2");
         },
         {// time-out 1000 ms in units of 100 ms, framing 1, speed 5
          "01 10 0F A3 00 03 06 00 0A 00 01 00 05 29 DB",
          // record 3: address 5, base 4301, 2 registers, type 6, every 3 s, command 1
          "01 10 10 CC 00 3C 78 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
          "00 00 00 00 00 00 00 00 05 10 CD 00 02 00 06 00 03 00 01 00 00 00 00 00 "
          "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
          "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
          "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
          "00 00 00 00 00 00 00 36 54"},
         {}},

        {"WspolczynnikiReadOut",
         [](Wire&) {
             Show(Form9);
             Press(Form9, "SpeedButton1");
         },
         {"01 03 1D DB 00 06 B3 9F"},
         {}},

        {"WspolczynnikiWrite",
         [](Wire&) {
             Show(Form9);
             const char* edits[] = {"Edit1", "Edit2", "Edit3", "Edit4",
                                    "Edit5", "Edit6", "Edit7", "Edit8"};
             const char* texts[] = {"4", "4", "20", "20", "4", "0", "20", "100"};
             for (int i = 0; i < 8; ++i) TypeIn(Form9, edits[i], texts[i]);
             Press(Form9, "SpeedButton2");
         },
         {// input I: a = 1, b = 0
          "01 10 1D DB 00 02 08 3F 80 00 00 00 00 00 00 9E 41",
          // input II: a = 6.25, b = -25
          "01 10 1D DF 00 02 08 40 C8 00 00 C1 C8 00 00 5C EC"},
         {}},
    };
}

TEST_P(Wire, TheDisplayReceivesExactlyTheseFrames) {
    const WireCase& c = GetParam();
    c.act(*this);
    const std::vector<std::string> sent = Requests();
    // Compares the display's own count with the number of frames it lists, so a request missing
    // from the list cannot go unnoticed.
    EXPECT_EQ(display.RequestsServed(), static_cast<int>(sent.size()));
    std::string asLiterals;
    // Puts the sent frames in the quoted form of the table, so a failure message can be compared
    // with the case line by line.
    for (const std::string& frame : sent) asLiterals += "\n  \"" + frame + "\",";
    EXPECT_EQ(sent, c.frames) << "sent:" << asLiterals;
    // Number, wording and order of the boxes must all match.
    EXPECT_EQ(BoxTexts(), c.boxes);
}

INSTANTIATE_TEST_SUITE_P(Windows, Wire, ::testing::ValuesIn(Wire::Cases()),
                         [](const ::testing::TestParamInfo<WireCase>& info) {
                             // Names each test after its case instead of GoogleTest's default
                             // running number, so a case keeps its name when others are added
                             // before it.
                             return std::string(info.param.name);
                         });

}  // namespace
