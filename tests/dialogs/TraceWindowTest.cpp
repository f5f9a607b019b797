// What the windows' trace says of replies they judged: a rejected reply at once, when the
// window judged it, and an acknowledgement a window leaves unread on purpose as such, not as a
// late reply.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dialogs/Jasnosc.h"
#include "dialogs/Status.h"
#include "dialogs/Zmiana.h"
#include "link/Modbus.h"
#include "link/Trace.h"
#include "tests/support/DialogHarness.h"

using harness::Click;
using harness::Find;

namespace {

class WindowTrace : public harness::DialogTest {
  protected:
    WindowTrace() {
        modbusLink().SetTrace(std::make_shared<modbus::FrameTrace>(
            [this](const std::string& line) { lines.push_back(line); }));
    }
    ~WindowTrace() override { modbusLink().SetTrace(nullptr); }

    void LeerBrightness() { Click(Find<ui::SpeedButton>(Form6, "SpeedButton2")); }
    // The lines that hold `text`.
    std::vector<std::string> With(const std::string& text) const {
        std::vector<std::string> found;
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos) found.push_back(line);
        return found;
    }

    std::vector<std::string> lines;
};

TEST_F(WindowTrace, ARejectedReplyIsTracedWhenTheWindowJudgesIt) {
    display.AddFault(sim::FaultSwitch(sim::Fault::BadCrc));
    Form6->Show();
    LeerBrightness();
    // Nothing else has happened since: no next exchange, no exit.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("<- 01 03 08"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("[bad CRC]"), std::string::npos) << lines[1];
    Form6->Hide();
}

TEST_F(WindowTrace, TheStatusWindowsUnreadAcknowledgementIsNoLateReply) {
    Form7->Show();
    Click(Find<ui::SpeedButton>(Form7, "SpeedButton1"));  // "Cerrar" writes the flags back
    Form6->Show();
    LeerBrightness();  // its request drops the acknowledgement
    Form6->Hide();
    const std::vector<std::string> unread = With("[left unread by the window]");
    ASSERT_EQ(unread.size(), 1u);
    EXPECT_NE(unread[0].find("<- 01 10 0F BD 00 02"), std::string::npos) << unread[0];
    EXPECT_TRUE(With("late reply").empty());
}

TEST_F(WindowTrace, TheChangeWindowsUnreadAnswersAreNoLateReplies) {
    Form3->Show();
    harness::Type(Find<ui::Edit>(Form3, "Edit1"), "1");
    Click(Find<ui::SpeedButton>(Form3, "SpeedButton1"));  // the write, then the read-back
    ASSERT_EQ(BoxTexts().back(), "Enviar configurción comunicaciones");
    Form6->Show();
    LeerBrightness();
    Form6->Hide();
    // The write's acknowledgement, dropped when the port closes, and the read-back's reply,
    // dropped by the next request.
    const std::vector<std::string> unread = With("[left unread by the window]");
    ASSERT_EQ(unread.size(), 2u);
    EXPECT_NE(unread[0].find("<- 01 10 0F A0"), std::string::npos) << unread[0];
    EXPECT_NE(unread[1].find("<- 01 03 06"), std::string::npos) << unread[1];
    EXPECT_TRUE(With("late reply").empty());
}

}  // namespace
