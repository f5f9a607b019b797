// The windows as Qt draws them: what only the Qt widgets behind the controls can tell (window
// flags, fonts, the calendar's look, lists that cannot be typed into, the icon), each window
// built by the program's own start-up and reached through its controls' designer names.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QStyleOptionComboBox>
#include <QTableView>
#include <QTimeEdit>
#include <QTreeWidget>

#include "app/Forms.h"
#include "app/Informacje.h"
#include "app/Main.h"
#include "dialogs/Czas.h"
#include "dialogs/Jasnosc.h"
#include "dialogs/Uart.h"
#include "dialogs/Urzadzenia.h"
#include "dialogs/Wspolczynniki.h"
#include "dialogs/Wyswietlanie.h"
#include "platform/Convert.h"
#include "platform/qt/Native.h"
#include "tests/support/DialogHarness.h"

namespace {

using platform::qt::NativeOf;

// The widget behind a control of that name, as a T.
template <typename T>
T* Native(const ui::Form* form, const char* name) {
    // The name must exist on the form, as the result of Find is dereferenced. The cast gives null
    // when the widget is of another class, and the expectation then reports the control's name.
    T* widget = qobject_cast<T*>(NativeOf(*harness::Find<ui::Control>(form, name)));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// Adds nothing to the common dialog fixture; the separate name groups the tests that look at the
// Qt side.
class QtWindows : public harness::DialogTest {};

TEST_F(QtWindows, DialogsHaveACloseBoxAndNoMinimiseOrMaximiseBoxAndAFixedSize) {
    // The casts give the two window pointers one common type, which the braced list needs.
    for (ui::Form* form : {static_cast<ui::Form*>(Form2), static_cast<ui::Form*>(Form4)}) {
        QWidget* window = NativeOf(*form);
        form->Show();
        EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint) << form->Name();
        EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint) << form->Name();
        EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint) << form->Name();
        // Equal minimum and maximum sizes are how a Qt window is kept from being resized.
        EXPECT_EQ(window->minimumSize(), window->maximumSize()) << form->Name() << ": fixed size";
        form->Hide();
    }
}

// Walks the components of every form instead of naming the lists, so a list added later is checked
// as well.
TEST_F(QtWindows, NoListCanBeTypedInto) {
    int lists = 0;
    for (ui::Form* form : app::Forms())
        for (ui::Component* component : form->Components())
            if (auto* list = dynamic_cast<ui::ComboBox*>(component)) {
                ++lists;
                EXPECT_FALSE(qobject_cast<QComboBox*>(NativeOf(*list))->isEditable())
                    << form->Name() << "." << list->Name();
            }
    // The lists of the windows added up, 17 in all. It keeps the loops from passing because they
    // found nothing, and has to be changed whenever a window gains or loses a list.
    EXPECT_EQ(lists, 3 + 2 + 8 + 4);
}

// Closed, a list's text field holds its longest item whole ("5 - unsigned long" in the slave
// devices window was cut to "5 - unsigned lor").
TEST_F(QtWindows, EveryClosedListShowsItsLongestItemWhole) {
    for (ui::Form* form : app::Forms()) {
        form->Show();
        // Lets pending layout work finish, so that the widths measured below are final.
        harness::ProcessEvents();
        for (ui::Component* component : form->Components()) {
            auto* control = dynamic_cast<ui::ComboBox*>(component);
            if (!control) continue;
            auto* list = qobject_cast<QComboBox*>(NativeOf(*control));
            QString longest;
            // The longest item is the widest in pixels, not the one with the most characters,
            // because letters differ in width. An empty list leaves the text empty with width 0,
            // which always fits.
            for (int i = 0; i < list->count(); ++i)
                if (list->fontMetrics().horizontalAdvance(list->itemText(i)) >
                    list->fontMetrics().horizontalAdvance(longest))
                    longest = list->itemText(i);
            // The widget's own way of filling this option is protected, so it is rebuilt here. The
            // frame and the editable flag are set by hand, as initFrom knows only what all widgets
            // share and both can change the room left for text.
            QStyleOptionComboBox option;
            option.initFrom(list);
            option.editable = false;
            option.frame = list->hasFrame();
            // Asks the style for the text area alone, without the frame and the drop-down arrow;
            // the width of the whole widget would hide a cut-off item.
            const QRect field = list->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                              QStyle::SC_ComboBoxEditField, list);
            EXPECT_GE(field.width(), list->fontMetrics().horizontalAdvance(longest))
                << form->Name() << "." << control->Name() << ": " << longest.toStdString();
        }
        form->Hide();
    }
}

TEST_F(QtWindows, TheMainMenuIsOneColumnOfSixButtonsWithoutGapsAndSizedToThem) {
    Form1->Show();
    QWidget* window = NativeOf(*Form1);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
    // The search goes through all levels of children, so a button placed outside the layout would
    // be counted too.
    EXPECT_EQ(window->findChildren<QAbstractButton*>().size(), 6);
    QLayout* layout = window->layout();
    // An ASSERT, because the loop below takes items 0 to 5 from the layout without checking them.
    ASSERT_EQ(layout->count(), 6);
    EXPECT_EQ(layout->spacing(), 0);
    // The order on screen from top to bottom, which does not follow the numbers in the names:
    // button 4 comes first.
    const ui::SpeedButton* order[] = {Form1->SpeedButton4, Form1->SpeedButton1,
                                      Form1->SpeedButton2, Form1->SpeedButton3,
                                      Form1->SpeedButton5, Form1->SpeedButton6};
    int height = 0;
    for (int i = 0; i < 6; ++i) {
        QWidget* button = layout->itemAt(i)->widget();
        EXPECT_EQ(button, NativeOf(*order[i])) << order[i]->Name();
        height += button->height();
    }
    // Holds only without margins and spacing: any gap would make the window higher than the sum of
    // its six buttons.
    EXPECT_EQ(window->height(), height) << "sized to its buttons";
    Form1->Hide();
}

TEST_F(QtWindows, TheClockWindowsCalendarHasNoWeekNumbersAndTheSystemsNames) {
    Form5->Show();
    auto* calendar = Native<QCalendarWidget>(Form5, "MonthCalendar1");
    EXPECT_EQ(calendar->minimumDate(), QDate(1, 1, 1));
    EXPECT_EQ(calendar->maximumDate(), QDate(9999, 12, 31));
    EXPECT_EQ(calendar->verticalHeaderFormat(), QCalendarWidget::NoVerticalHeader);
    // The object name Qt itself gives to the table of days inside its calendar; there is no public
    // accessor for it.
    auto* days = calendar->findChild<QTableView*>("qt_calendar_calendarview");
    ASSERT_NE(days, nullptr);
    // Seven columns are the days of the week; Qt's model grows an eighth when week numbers are
    // shown.
    EXPECT_EQ(days->model()->columnCount(), 7) << "a column of week numbers";
    // Names and the first day of the week are the system's; only dates and decimal
    // separators are the program's own.
    EXPECT_EQ(calendar->locale(), QLocale::system());
    EXPECT_EQ(calendar->firstDayOfWeek(), QLocale::system().firstDayOfWeek());
    // A single H gives the hour on the 24-hour clock without a leading zero, so five past nine
    // reads 9:05:00.
    EXPECT_EQ(Native<QTimeEdit>(Form5, "DateTimePicker1")->displayFormat(), "H:mm:ss");
    Form5->Hide();
}

TEST_F(QtWindows, TheSlaveDevicesTreeIsFlatAndTheNoteCanBeEdited) {
    auto* tree = Native<QTreeWidget>(Form8, "TreeView1");
    EXPECT_EQ(tree->indentation(), 19);
    // Flat means that every entry is at the top level and none has children.
    for (int k = 0; k < tree->topLevelItemCount(); ++k)
        EXPECT_EQ(tree->topLevelItem(k)->childCount(), 0) << k;
    EXPECT_FALSE(Native<QPlainTextEdit>(Form8, "Memo1")->isReadOnly());
}

TEST_F(QtWindows, TheRecalibrationWindowsHeadingsAreLarge) {
    // Qt reports a pixel size of -1 for a font set in points, so these values also show that the
    // fonts are set in pixels.
    EXPECT_EQ(Native<QLabel>(Form9, "Label5")->font().pixelSize(), 21);
    EXPECT_EQ(Native<QLabel>(Form9, "Label10")->font().pixelSize(), 21);
    EXPECT_EQ(Native<QLabel>(Form9, "Label1")->font().pixelSize(), 11);
}

TEST_F(QtWindows, TheAboutWindowIsBorderlessWithItsLinkBoldAndUnderlined) {
    QWidget* window = NativeOf(*Form10);
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    // The exact size in pixels, frame or not being no matter here, as the window has none.
    EXPECT_EQ(window->size(), QSize(360, 138));
    EXPECT_TRUE(Native<QLabel>(Form10, "Label5")->font().underline());
    EXPECT_TRUE(Native<QLabel>(Form10, "Label5")->font().bold());
}

TEST_F(QtWindows, TheAboutWindowsTitleStartsInTheWindowTextColourThenCyanAndRed) {
    auto* title = Native<QLabel>(Form10, "Label2");
    // Reads the palette afresh at each call, so the same expression shows the colour after every
    // step.
    const auto colour = [&] { return title->palette().color(QPalette::WindowText); };
    EXPECT_EQ(colour(), QApplication::palette().color(QPalette::WindowText));
    // The timer's handler is called directly: each call is one step of the colour change, with no
    // waiting for real time.
    Form10->Timer1Timer();
    EXPECT_EQ(colour(), QColor(0, 255, 255));
    Form10->Timer1Timer();
    EXPECT_EQ(colour(), QColor(255, 0, 0));
    // The third step returns to cyan: after the start only cyan and red alternate, and the window
    // text colour does not come back.
    Form10->Timer1Timer();
    EXPECT_EQ(colour(), QColor(0, 255, 255));
}

TEST_F(QtWindows, TheAboutWindowsTitleAndVersionLinesAreAsHighAsTheirHeightsAllow) {
    Form10->Show();
    // Each line is paired with the height in pixels that its font must fit into.
    const std::pair<const char*, int> lines[] = {{"Label2", TForm10::kTitlePixels},
                                                 {"Label3", TForm10::kVersionPixels}};
    for (auto [name, pixels] : lines) {
        // A copy, so enlarging it below leaves the label itself unchanged.
        QFont font = Native<QLabel>(Form10, name)->font();
        EXPECT_LE(QFontMetrics(font).height(), pixels) << name;
        // The font in use fits its height and one a single pixel larger does not, which makes it
        // the largest that fits whatever font the system supplies.
        font.setPixelSize(font.pixelSize() + 1);
        EXPECT_GT(QFontMetrics(font).height(), pixels) << name << " could be larger";
    }
    Form10->Close();
}

// The windows carry the picture the desktop entry installs.
TEST_F(QtWindows, EveryWindowCarriesTheProgramsIcon) {
    const QImage installed(HT527X_ICON_FILE);
    // Stops here if the picture could not be loaded, since comparing with an empty image would
    // tell nothing.
    ASSERT_FALSE(installed.isNull());
    for (ui::Form* form : {static_cast<ui::Form*>(Form1), static_cast<ui::Form*>(Form10)}) {
        // Asked for in the installed picture's own size, so that scaling does not blur the
        // comparison.
        const QImage shown = NativeOf(*form)->windowIcon().pixmap(installed.size()).toImage();
        EXPECT_EQ(shown.convertToFormat(QImage::Format_ARGB32),
                  installed.convertToFormat(QImage::Format_ARGB32))
            << form->Name();
    }
}

// A handler that throws, run by a real click on a Qt widget: the exception ends in the standard
// box and never reaches Qt, whose loop goes on.
TEST_F(QtWindows, AnExceptionInAHandlerNeverReachesQt) {
    Form6->Show();
    int calls = 0;
    // Throws at every click, with the count raised first, so calls tells that the handler was
    // entered even though it never finishes.
    Form6->SpeedButton2->OnClick.Bind([&] {
        ++calls;
        platform::TextToDate("0-0-0");
    });
    harness::Click(Form6->SpeedButton2);
    // The second click shows that the button and the event handling still work after the first
    // exception.
    harness::Click(Form6->SpeedButton2);
    EXPECT_EQ(calls, 2);
    // One box for each throw, neither merged nor lost.
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"'0-0-0' is not a valid date.",
                                                    "'0-0-0' is not a valid date."}));
    EXPECT_EQ(boxes.Boxes()[0].caption, "HT-52-7x");
    Form6->Hide();
}

}  // namespace
