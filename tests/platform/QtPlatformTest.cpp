// The window layer: the standard exception box and guarded handlers, the Qt message box, the
// wait cursor, the two-state glyphs, colours and the web link's process start.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QMessageBox>
#include <QPointer>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "platform/Convert.h"
#include "platform/Shell.h"
#include "platform/qt/Glyphs.h"
#include "platform/qt/Icons.h"
#include "platform/qt/QtPlatform.h"
#include "platform/qt/Widgets.h"
#include "platform/qt/WindowStyle.h"
#include "platform/ui/Event.h"
#include "platform/ui/Guard.h"
#include "tests/support/DialogHarness.h"

using namespace platform;
using namespace platform::qt;

namespace {

// Calls open, which shows a Qt window modally (a message box), and runs inside(window) as soon
// as it is up; a window inside leaves open is closed for it and the test fails.
void WithModalWidget(const std::function<void()>& open,
                     const std::function<void(QWidget* window)>& inside) {
    // Opening a modal window blocks in a nested event loop, so nothing after open() runs until the
    // window is gone. Work meant for inside that loop has to be queued beforehand, and these two
    // zero-delay timers do it: start finds the window and runs inside, check closes whatever is
    // left.
    QTimer start;
    QTimer check;
    start.setSingleShot(true);
    check.setSingleShot(true);
    // A message box usually lives on the stack of the call that shows it. QPointer turns null once
    // the widget is destroyed, so a late check never touches a dead window.
    QPointer<QWidget> window;
    bool ran = false;
    QObject::connect(&start, &QTimer::timeout, [&] {
        window = QApplication::activeModalWidget();
        if (!window) return;
        ran = true;
        inside(window);
        // Queued only after inside has returned, so a click made there takes effect before the
        // window is judged to have stayed open.
        check.start(0);
    });
    // Closing the window here lets open() return; the test then fails with a message instead of
    // hanging in the modal loop.
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (window && window->isVisible()) {
            ADD_FAILURE() << "the window stayed open";
            window->close();
        }
    });
    // Must come before open(). A zero timeout does not fire at once but on the next pass of an
    // event loop, which is the modal window's own.
    start.start(0);
    open();
    if (!ran) ADD_FAILURE() << "no modal window came up";
}

class WindowLayerTest : public ::testing::Test {
  protected:
    // The standard exception box uses this title as its caption, which the tests below compare.
    WindowLayerTest() { ui::SetApplicationTitle("HT-52-7x"); }
    // Records each box raised during a test, with its text, caption, icon and buttons, for reading
    // through Boxes().
    MessageBoxResponder boxes;
};

// Fire returns normally although the handler throws: an exception that got through would end the
// test at the first Fire. Firing twice shows that the event still works after a failure and that
// each throw raises its own box.
TEST_F(WindowLayerTest, AnExceptionInAHandlerEndsInTheStandardBoxAndTheLoopGoesOn) {
    ui::Event<> clicked;
    int calls = 0;
    clicked.Bind([&] {
        ++calls;
        TextToDate("0-0-0");
    });
    clicked.Fire();
    clicked.Fire();
    EXPECT_EQ(calls, 2);
    // An ASSERT, since element 0 is read next.
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    const MessageBoxCall& box = boxes.Boxes()[0];
    EXPECT_EQ(box.text, "'0-0-0' is not a valid date.");
    EXPECT_EQ(box.caption, "HT-52-7x");
    EXPECT_EQ(box.icon, MsgIcon::Error);
    EXPECT_EQ(box.buttons, MsgButtons::Ok);
}

TEST_F(WindowLayerTest, ExceptionBoxTexts) {
    // A message without a final stop gets one, a message that has one is left alone, and an empty
    // message stays empty instead of becoming a lone stop.
    EXPECT_EQ(ui::ExceptionBoxText("'24:0:00' is not a valid time"),
              "'24:0:00' is not a valid time.");
    EXPECT_EQ(ui::ExceptionBoxText("Ends in a stop."), "Ends in a stop.");
    EXPECT_EQ(ui::ExceptionBoxText(""), "");
    // Anything thrown that is no standard exception shows with an empty message.
    ui::RunGuarded([] { throw 42; });
    // The box still comes up for a thrown int, so a failure is shown even when there is no message
    // to show.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "");
    EXPECT_EQ(boxes.Boxes()[0].caption, "HT-52-7x");
}

// Keeps one list for both handlers: the index received, or -1 from the handler without a
// parameter. Its contents tell which one ran and in what order.
struct Receiver {
    std::vector<int> got;
    void WithArgument(int index) { got.push_back(index); }
    void WithoutArgument() { got.push_back(-1); }
};

TEST_F(WindowLayerTest, BindPassesTheEventsArgumentsWhenTheHandlerTakesThem) {
    ui::Event<int> changed;
    Receiver receiver;
    ui::Bind(changed, &receiver, &Receiver::WithArgument);
    changed.Fire(3);
    ui::Bind(changed, &receiver, &Receiver::WithoutArgument);  // in place of the first
    changed.Fire(4);
    // The 3 went to the first handler, while the 4 was dropped by the second, which noted -1. Had
    // the first still been bound, a 4 would be in the list.
    EXPECT_EQ(receiver.got, (std::vector<int>{3, -1}));
    EXPECT_TRUE(boxes.Boxes().empty());
}

// Runs the real Qt box for each row: the window's properties are checked from inside its modal
// loop, a button is clicked, and the value returned by the call is compared with that button.
TEST(QtMessageBox, ShowsCaptionTextIconAndButtonsAndReturnsTheAnswer) {
    struct Case {
        MsgIcon icon;
        MsgButtons buttons;
        QMessageBox::Icon qtIcon;
        QMessageBox::StandardButton press;
        MsgResult answer;
    };
    const Case cases[] = {
        {MsgIcon::Error, MsgButtons::Ok, QMessageBox::Critical, QMessageBox::Ok, MsgResult::Ok},
        {MsgIcon::Information, MsgButtons::Ok, QMessageBox::Information, QMessageBox::Ok,
         MsgResult::Ok},
        {MsgIcon::Question, MsgButtons::OkCancel, QMessageBox::Question, QMessageBox::Cancel,
         MsgResult::Cancel},
        {MsgIcon::Question, MsgButtons::OkCancel, QMessageBox::Question, QMessageBox::Ok,
         MsgResult::Ok},
    };
    for (const Case& c : cases) {
        MsgResult answer = MsgResult::Ok;
        WithModalWidget(
            [&] {
                answer = ShowQtMessageBox({"Enviar configuración?.", "Error", c.icon, c.buttons});
            },
            [&](QWidget* dialog) {
                auto* box = qobject_cast<QMessageBox*>(dialog);
                // An ASSERT in a lambda leaves only the lambda. A dialog of another class would
                // then still be open, and WithModalWidget closes it.
                ASSERT_NE(box, nullptr);
                EXPECT_EQ(box->parent(), nullptr);
                EXPECT_EQ(box->windowTitle(), "Error");
                // The ó is two bytes in UTF-8, so this comparison holds only if the box decoded
                // the text as UTF-8.
                EXPECT_EQ(box->text(), QString::fromUtf8("Enviar configuración?."));
                EXPECT_EQ(box->icon(), c.qtIcon);
                // Ok | Cancel is a set of flags while Ok alone is an enumerator; the explicit
                // conversion gives both arms one type.
                const auto expected = c.buttons == MsgButtons::OkCancel
                                          ? QMessageBox::Ok | QMessageBox::Cancel
                                          : QMessageBox::StandardButtons(QMessageBox::Ok);
                EXPECT_EQ(box->standardButtons(), expected);
                // The click ends the modal loop, which lets ShowQtMessageBox return and assign
                // answer.
                QTest::mouseClick(box->button(c.press), Qt::LeftButton);
            });
        EXPECT_EQ(answer, c.answer);
    }
}

// A clock that looks at the cursor while it sleeps.
struct CursorWatchingClock : VirtualClock {
    std::vector<bool> waitCursorDuringSleep;
    void Sleep(std::uint32_t ms) override {
        // Sampled before the base class sleeps, one entry for each sleep. Qt returns null when no
        // override cursor is set, which counts as false.
        const QCursor* cursor = QApplication::overrideCursor();
        waitCursorDuringSleep.push_back(cursor && cursor->shape() == Qt::WaitCursor);
        VirtualClock::Sleep(ms);
    }
};

TEST(WaitCursor, ShownWhileASleepBlocksTheWindows) {
    CursorWatchingClock clock;
    ScopedClock scoped(clock);
    // Only sleeps between installing and removing the Qt layer show the wait cursor: the 500 ms
    // one records true, the 200 ms one after the removal false.
    InstallQtPlatform();
    platform::Sleep(500);
    RemoveQtPlatform();
    platform::Sleep(200);
    EXPECT_EQ(clock.waitCursorDuringSleep, (std::vector<bool>{true, false}));
    // A cursor left overridden would keep the hourglass over the whole program after the sleep.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(clock.SleptMs(), 700);
}

TEST(Glyphs, EveryGlyphHasAPictureAndAPaleGreyDisabledState) {
    // Relies on the glyph values running without gaps from 0 to kLastGlyph, so a glyph added at
    // the end is covered only if kLastGlyph moves with it.
    for (int g = 0; g <= static_cast<int>(kLastGlyph); ++g) {
        const QImage normal = GlyphImage(static_cast<Glyph>(g), true);
        const QImage disabled = GlyphImage(static_cast<Glyph>(g), false);
        // The first two flags need one matching pixel to become true; greyOnly starts true and a
        // single tinted pixel clears it.
        bool drawn = false;
        bool coloured = false;
        bool greyOnly = true;
        for (int y = 0; y < kGlyphSize; ++y) {
            for (int x = 0; x < kGlyphSize; ++x) {
                const QColor n = normal.pixelColor(x, y);
                const QColor d = disabled.pixelColor(x, y);
                drawn = drawn || n.alpha() > 0;
                // A pixel counts as coloured when its three channels are not all equal. Fully
                // transparent pixels are passed over, as their colour is never seen.
                coloured =
                    coloured || (n.alpha() > 0 && (n.red() != n.green() || n.green() != n.blue()));
                greyOnly =
                    greyOnly && (d.alpha() == 0 || (d.red() == d.green() && d.green() == d.blue()));
            }
        }
        EXPECT_TRUE(drawn) << g;
        EXPECT_TRUE(coloured) << g;
        EXPECT_TRUE(greyOnly) << g;
        const QIcon icon = GlyphIcon(static_cast<Glyph>(g));
        // The icon has to carry both pictures, so its normal and disabled pixmaps must differ.
        EXPECT_NE(icon.pixmap(kGlyphSize, QIcon::Normal).toImage(),
                  icon.pixmap(kGlyphSize, QIcon::Disabled).toImage())
            << g;
    }
}

TEST(Icons, EachStateIsDrawnWhenFirstAskedForAndOnlyOnce) {
    std::vector<bool> drawn;
    const QIcon icon = DrawnIcon([&](bool enabled) {
        drawn.push_back(enabled);
        return GlyphImage(Glyph::Send, enabled);
    });
    // Creating the icon must not call the drawing function; the pictures come on demand.
    EXPECT_TRUE(drawn.empty()) << "drawn before anything was shown";
    EXPECT_FALSE(icon.isNull());
    const QImage normal = icon.pixmap(kGlyphSize, QIcon::Normal).toImage();
    // A repeat of the request above, which must be answered from the stored picture. Three
    // requests thus leave two drawings: true for normal, false for disabled.
    icon.pixmap(kGlyphSize, QIcon::Normal);
    icon.pixmap(kGlyphSize, QIcon::Disabled);
    EXPECT_EQ(drawn, (std::vector<bool>{true, false}));
    // Images in different pixel formats compare unequal in Qt, and a trip through a pixmap can
    // change the format, so both sides are converted first.
    EXPECT_EQ(normal.convertToFormat(QImage::Format_ARGB32),
              GlyphImage(Glyph::Send, true).convertToFormat(QImage::Format_ARGB32));
}

TEST(WindowStyle, ListsDropDownAsListsAndTheCalendarsArrowsAreTheProgramsOwn) {
    // The test programs install it as the program does.
    QStyle* style = QApplication::style();
    ASSERT_NE(dynamic_cast<WindowStyle*>(style), nullptr);
    QComboBox list;
    QStyleOptionComboBox option;
    option.initFrom(&list);
    // Zero tells Qt to drop a list below the box rather than lay a menu over it.
    EXPECT_EQ(style->styleHint(QStyle::SH_ComboBox_Popup, &option, &list), 0);
    // Qt's calendar takes the pictures of its month buttons from these two standard icons, so
    // replacing them in the style changes the calendar too.
    const std::pair<QStyle::StandardPixmap, Glyph> arrows[] = {
        {QStyle::SP_ArrowLeft, Glyph::Previous}, {QStyle::SP_ArrowRight, Glyph::Next}};
    for (auto [arrow, glyph] : arrows)
        EXPECT_EQ(style->standardIcon(arrow)
                      .pixmap(kGlyphSize)
                      .toImage()
                      .convertToFormat(QImage::Format_ARGB32),
                  GlyphImage(glyph, true).convertToFormat(QImage::Format_ARGB32))
            << arrow;
}

TEST(Colours, SystemReferencesComeFromThePaletteOthersFromTheirBytes) {
    QPalette palette;
    palette.setColor(QPalette::WindowText, QColor(1, 2, 3));
    // The value was put into this palette only, so it cannot have come from the application's.
    EXPECT_EQ(ColourOf(ui::kSystemWindowText, palette), QColor(1, 2, 3));
    // Red is in the lowest byte, then green, then blue: 0x00FFFF00 has red 00, green FF and blue
    // FF, which is cyan, and 0x000000FF is pure red.
    EXPECT_EQ(ColourOf(0x00FFFF00u, palette), QColor(0, 255, 255));
    EXPECT_EQ(ColourOf(0x000000FFu, palette), QColor(255, 0, 0));
}

TEST(Shell, TheAddressGoesToTheOpenerAsOneArgumentWithoutAShell) {
    std::vector<std::pair<std::string, std::vector<std::string>>> starts;
    // The replacement starter refers to the local list, so the previous one has to be put back
    // before this test ends.
    ProcessStarter previous =
        SetProcessStarter([&](const std::string& program, const std::vector<std::string>& args) {
            starts.emplace_back(program, args);
        });
    // Spaces, &, ; and $( ) all mean something to a shell. The address must still arrive unchanged
    // as a single argument.
    const std::string address = "https://www.example.com/?a=1&b=$(touch x); echo";
    OpenWebAddress(address);
    SetProcessStarter(previous);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].first, "xdg-open");
    EXPECT_EQ(starts[0].second, std::vector<std::string>{address});
}

TEST(Shell, TheRealStarterRunsTheProgramWithoutWaitingForIt) {
    // A writable array, because mkdtemp replaces the XXXXXX in place.
    char dir[] = "/tmp/ht527x-starterXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string go = std::string(dir) + "/go";
    const std::string done = std::string(dir) + "/done";
    ASSERT_EQ(mkfifo(go.c_str(), 0600), 0);
    // The program cannot end before this test writes into the FIFO, so a starter that waited
    // for it would never return here.
    StartDetached("sh", {"-c", "read x < \"$0\" && touch \"$1\"", go, done});
    const int fifo = open(go.c_str(), O_WRONLY);  // returns once the program reads the FIFO
    ASSERT_GE(fifo, 0);
    // The newline completes the program's read, which lets it go on to touch the marker.
    ASSERT_EQ(write(fifo, "go\n", 3), 3);
    close(fifo);
    bool ran = false;
    // Polls at 1 ms steps for about five seconds at least, since the program ends in its own time.
    for (int i = 0; i < 5000 && !ran; ++i) {
        ran = access(done.c_str(), F_OK) == 0;
        if (!ran) usleep(1000);
    }
    EXPECT_TRUE(ran) << "the program ran with its arguments";
    StartDetached("no-such-program-for-the-starter", {});  // nothing to start: no effect
    // The files go first, as rmdir removes only an empty directory.
    unlink(done.c_str());
    unlink(go.c_str());
    rmdir(dir);
}

}  // namespace
