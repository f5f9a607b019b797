// The titles of the windows and message boxes as the X server holds them (_NET_WM_NAME, which
// window managers show, and WM_NAME), on an X server (Xvfb) that this test program starts for
// itself. The title a widget keeps is not enough: Qt changes it on its way to the server.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/Forms.h"
#include "app/Main.h"
#include "app/Program.h"
#include "dialogs/Czas.h"
#include "dialogs/Jasnosc.h"
#include "dialogs/Uart.h"
#include "dialogs/Zmiana.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/qt/Native.h"
#include "platform/qt/QtPlatform.h"
#include "platform/ui/Toolkit.h"
#include "tests/support/DialogHarness.h"

namespace {

// Why the tests cannot run here (no Xvfb), or why the X server they need did not start.
std::string noXvfb;
std::string xvfbFailed;
// The test's own connection to the X server, to read what the program's windows hold there.
xcb_connection_t* reader = nullptr;

std::string FindOnPath(const char* program) {
    std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    for (std::string dir; std::getline(path, dir, ':');) {
        const std::filesystem::path candidate = std::filesystem::path(dir) / program;
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return "";
}

// Starts Xvfb on a display it chooses itself and returns that display (":N"), or "" with the
// reason in xvfbFailed. Xvfb writes the display number to the pipe once it accepts clients.
pid_t xvfb = 0;
std::string StartXvfb(const std::string& program) {
    int ready[2];
    if (pipe(ready) != 0) {
        xvfbFailed = "no pipe for Xvfb";
        return "";
    }
    xvfb = fork();
    if (xvfb == 0) {
        close(ready[0]);
        const std::string fd = std::to_string(ready[1]);
        execl(program.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
              "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ready[1]);
    std::string number;
    pollfd p{ready[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && poll(&p, 1, 30000) > 0) {
        char buffer[16];
        const ssize_t n = read(ready[0], buffer, sizeof buffer);
        if (n <= 0) break;
        number.append(buffer, static_cast<std::size_t>(n));
    }
    close(ready[0]);
    if (number.find('\n') == std::string::npos) {
        xvfbFailed = program + " did not come up within 30 s";
        return "";
    }
    return ":" + number.substr(0, number.find('\n'));
}

void StopXvfb() {
    if (xvfb <= 0) return;
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
}

xcb_atom_t Atom(const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        reader, xcb_intern_atom(reader, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// A title property as text: UTF8_STRING as it is, STRING from Latin-1; "<none>" when the
// window does not have it.
std::string TitleProperty(xcb_window_t window, xcb_atom_t property) {
    static const xcb_atom_t utf8 = Atom("UTF8_STRING");
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        reader, xcb_get_property(reader, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
        nullptr);
    if (!reply || reply->type == XCB_ATOM_NONE) {
        std::free(reply);
        return "<none>";
    }
    const char* bytes = static_cast<const char*>(xcb_get_property_value(reply));
    const int length = xcb_get_property_value_length(reply);
    const std::string text = reply->type == utf8
                                 ? std::string(bytes, static_cast<std::size_t>(length))
                                 : QString::fromLatin1(bytes, length).toStdString();
    std::free(reply);
    return text;
}

struct ServerTitle {
    std::string netWmName;
    std::string wmName;
};

ServerTitle TitleOnServer(const QWidget* window) {
    // A round trip on Qt's own connection: every property Qt or the program wrote is on the
    // server before the test's connection reads it.
    xcb_connection_t* qt =
        qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    std::free(xcb_get_input_focus_reply(qt, xcb_get_input_focus(qt), nullptr));
    static const xcb_atom_t netWmName = Atom("_NET_WM_NAME");
    const auto id = static_cast<xcb_window_t>(window->winId());
    return {TitleProperty(id, netWmName), TitleProperty(id, XCB_ATOM_WM_NAME)};
}

class Titles : public harness::DialogTest {
  protected:
    void SetUp() override {
        if (!noXvfb.empty()) GTEST_SKIP() << noXvfb;
        ASSERT_TRUE(xvfbFailed.empty()) << xvfbFailed;
    }
};

TEST_F(Titles, EveryWindowIsTitledWithItsCaptionAlone) {
    // The windows in their order of creation, Form1 to Form10.
    const char* const captions[] = {
        "HT-52-7x",
        "Configuración comunicaciones",
        "Cambiar communicación",
        "Configurar Visualización",
        "Fecha / Hora",
        "Brillo",
        "Status",
        "Configurar dispositivos esclavos",
        "Recalibration coefficient",
        "Form10",  // borderless: never seen, but held all the same
    };
    ASSERT_EQ(std::size(captions), app::Forms().size());
    for (std::size_t i = 0; i < std::size(captions); ++i) {
        ui::Form* window = app::Forms()[i];
        window->Show();
        harness::ProcessEvents();
        const ServerTitle title = TitleOnServer(platform::qt::NativeOf(*window));
        EXPECT_EQ(title.netWmName, captions[i]) << window->Name();
        EXPECT_EQ(title.wmName, captions[i]) << window->Name();
        window->Hide();
    }
}

// Every kind of box the program shows, each brought up by what brings it up for the operator,
// shown by the program's own message box and answered once its title has been read.
TEST_F(Titles, EveryMessageBoxIsTitledWithItsCaptionAloneAndAnEmptyOneIsBlank) {
    struct Seen {
        std::string text;
        ServerTitle title;
    };
    std::vector<Seen> seen;
    std::vector<QMessageBox::StandardButton> answers;
    const platform::MessageBoxBody previous =
        platform::SetMessageBoxBody([&](const platform::MessageBoxCall& call) {
            QTimer::singleShot(0, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box) return;  // the answer below then fails the test
                seen.push_back({box->text().toStdString(), TitleOnServer(box)});
                const QMessageBox::StandardButton answer =
                    answers.empty() ? QMessageBox::Ok : answers.front();
                if (!answers.empty()) answers.erase(answers.begin());
                box->button(answer)->click();
            });
            return platform::qt::ShowQtMessageBox(call);
        });

    // The change of the display's line: a refused address, a question not confirmed, and a
    // change carried out to its end.
    Form3->Show();
    harness::ProcessEvents();
    harness::Type(Form3->Edit1, "0");
    harness::Click(Form3->SpeedButton1);
    harness::Type(Form3->Edit1, "1");
    answers = {QMessageBox::Cancel};
    harness::Click(Form3->SpeedButton1);
    harness::Click(Form3->SpeedButton1);
    // The standard exception box: the display's clock holds no time of day.
    display.SetRegister(4024, 2500);
    Form5->Show();
    harness::Click(Form5->SpeedButton2);
    Form5->Hide();
    platform::SetMessageBoxBody(previous);

    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Error en el Dirección", "Error"},
        {"Enviar configuración?.", ""},
        {"Enviar configuración?.", ""},
        {"Enviar configurción comunicaciones", ""},
        {"'25:0:00' is not a valid time.", "HT-52-7x"},
    };
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(seen[i].text, expected[i].first);
        EXPECT_EQ(seen[i].title.netWmName, expected[i].second) << expected[i].first;
        EXPECT_EQ(seen[i].title.wmName, expected[i].second) << expected[i].first;
    }
}

// WM_TRANSIENT_FOR of a window as the server holds it; 0 when it has none.
xcb_window_t TransientFor(const QWidget* window) {
    xcb_connection_t* qt =
        qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    std::free(xcb_get_input_focus_reply(qt, xcb_get_input_focus(qt), nullptr));
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        reader,
        xcb_get_property(reader, 0, static_cast<xcb_window_t>(window->winId()),
                         XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 0, 1),
        nullptr);
    xcb_window_t owner = 0;
    if (reply && xcb_get_property_value_length(reply) >= 4)
        owner = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
    std::free(reply);
    return owner;
}

// A window manager keeps a modal window with the window that waits for it: each is a transient
// of the main menu that opened it.
TEST_F(Titles, AModalWindowIsATransientOfTheMainMenu) {
    Form1->Show();
    harness::ProcessEvents();
    const auto menu = static_cast<xcb_window_t>(platform::qt::NativeOf(*Form1)->winId());
    for (ui::Form* dialog : {static_cast<ui::Form*>(Form2), static_cast<ui::Form*>(Form6)}) {
        xcb_window_t owner = 0;
        harness::WithModal([dialog] { dialog->ShowModal(); },
                           [&](ui::Form* shown) {
                               owner = TransientFor(platform::qt::NativeOf(*shown));
                               shown->Close();
                           });
        EXPECT_EQ(owner, menu) << dialog->Name();
    }
    Form1->Hide();
}

}  // namespace

// Starts the X server before the application: the windows of these tests are real X windows.
// Listing the tests needs none.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::string display;
    if (!GTEST_FLAG_GET(list_tests)) {
        const std::string program = FindOnPath("Xvfb");
        if (program.empty())
            noXvfb = "Xvfb is not installed (Debian package xvfb, which tools/deps.sh installs)";
        else
            display = StartXvfb(program);
    }
    if (!display.empty()) {
        reader = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(reader)) xvfbFailed = "cannot connect to Xvfb on " + display;
    }
    if (!display.empty() && xvfbFailed.empty()) {
        setenv("DISPLAY", display.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    } else {
        // Without an X server the fixtures still build their windows, offscreen, and the
        // tests skip or fail with the reason.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    int result = 0;
    {
        const std::unique_ptr<ui::Toolkit> toolkit =
            ui::StartToolkit(argc, argv, app::Application());
        // Each test puts in the message box it answers; the wait cursor is no business here.
        platform::SetMessageBoxBody({});
        platform::SetSleepObserver(nullptr);
        result = RUN_ALL_TESTS();
    }
    if (reader) xcb_disconnect(reader);
    StopXvfb();
    return result;
}
