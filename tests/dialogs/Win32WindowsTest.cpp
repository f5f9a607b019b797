// What the Win32 realisation must show of itself that the toolkit-neutral tests cannot see: a
// modal window owned by the window that opened it, lists that show their longest item whole when
// closed and cannot be typed into, dialogs of a fixed size with a close box only.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "app/Forms.h"
#include "app/Main.h"
#include "dialogs/Jasnosc.h"
#include "dialogs/Uart.h"
#include "dialogs/Wyswietlanie.h"
#include "platform/win32/Native.h"
#include "platform/win32/Text.h"
#include "tests/support/DialogHarness.h"

namespace {

using platform::win32::HandleOf;

// Adds nothing to the shared harness fixture; it only gives these tests a suite name of their own.
class Win32Windows : public harness::DialogTest {};

TEST_F(Win32Windows, AModalWindowIsOwnedByTheMainMenu) {
    Form1->Show();
    harness::ProcessEvents();
    for (ui::Form* dialog : {static_cast<ui::Form*>(Form2), static_cast<ui::Form*>(Form6)}) {
        // Both variables start at the failing value, so a callback that never ran would fail the
        // checks below instead of passing them.
        HWND owner = nullptr;
        bool menuTookInput = true;
        harness::WithModal([dialog] { dialog->ShowModal(); },
                           [&](ui::Form* shown) {
                               // Owner and enabled state have to be read in here, while the dialog
                               // is still up: after Close the menu is expected to be enabled
                               // again, which the last check of the loop tests.
                               owner = GetWindow(HandleOf(*shown), GW_OWNER);
                               menuTookInput = IsWindowEnabled(HandleOf(*Form1)) != FALSE;
                               shown->Close();
                           });
        EXPECT_EQ(owner, HandleOf(*Form1)) << dialog->Name();
        EXPECT_FALSE(menuTookInput) << dialog->Name() << ": the main menu took input meanwhile";
        EXPECT_TRUE(IsWindowEnabled(HandleOf(*Form1))) << dialog->Name() << ": the menu stayed disabled";
    }
    Form1->Hide();
}

TEST_F(Win32Windows, EveryClosedListShowsItsLongestItemWholeAndCannotBeTypedInto) {
    int lists = 0;
    for (ui::Form* form : app::Forms()) {
        form->Show();
        harness::ProcessEvents();
        for (ui::Component* component : form->Components()) {
            auto* control = dynamic_cast<ui::ComboBox*>(component);
            if (!control) continue;
            ++lists;
            HWND list = HandleOf(*control);
            // The combo box kind is a number in the two low bits, not a set of flags: simple is 1,
            // drop-down with an edit field 2, drop-down list 3. Hence the comparison with the
            // masked value; a mere non-zero test would also accept the kinds that can be typed
            // into.
            EXPECT_EQ(GetWindowLongPtrW(list, GWL_STYLE) & 3, CBS_DROPDOWNLIST)
                << form->Name() << "." << control->Name();
            COMBOBOXINFO info{};
            // GetComboBoxInfo fails unless the size is filled in first.
            info.cbSize = sizeof info;
            ASSERT_TRUE(GetComboBoxInfo(list, &info));
            HDC dc = GetDC(list);
            // A fresh DC carries the system's default font, so the list's own font must be
            // selected or the widths measured would not be those drawn.
            const HGDIOBJ old =
                SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(list, WM_GETFONT, 0, 0)));
            int widest = 0;
            std::string longest;
            for (int i = 0; i < control->Count(); ++i) {
                const std::wstring text = platform::win32::Wide(control->ItemText(i));
                SIZE size{};
                GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
                if (size.cx > widest) {
                    widest = size.cx;
                    longest = control->ItemText(i);
                }
            }
            // The font belongs to the control, so the DC gets its former font back before it is
            // released.
            SelectObject(dc, old);
            ReleaseDC(list, dc);
            // The item is drawn 2 pixels in from the field's left edge.
            EXPECT_GE(info.rcItem.right - info.rcItem.left, widest + 2)
                << form->Name() << "." << control->Name() << ": " << longest;
        }
        form->Hide();
    }
    // 17 lists in all. The total keeps the test from passing when the cast above matches nothing,
    // and it must change whenever a window gains or loses a list.
    EXPECT_EQ(lists, 3 + 2 + 8 + 4);
}

TEST_F(Win32Windows, DialogsHaveACloseBoxOnlyAndAFixedSize) {
    for (ui::Form* form : {static_cast<ui::Form*>(Form2), static_cast<ui::Form*>(Form4)}) {
        const LONG_PTR style = GetWindowLongPtrW(HandleOf(*form), GWL_STYLE);
        EXPECT_TRUE(style & WS_SYSMENU) << form->Name();
        // A single one of the three bits is enough to make the masked value non-zero and fail the
        // check.
        EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME)) << form->Name();
    }
    // The main menu differs from the dialogs in having a minimise box; its size is fixed as well.
    const LONG_PTR menu = GetWindowLongPtrW(HandleOf(*Form1), GWL_STYLE);
    EXPECT_TRUE(menu & WS_MINIMIZEBOX);
    EXPECT_FALSE(menu & (WS_MAXIMIZEBOX | WS_THICKFRAME));
}

}  // namespace

namespace {

// Over the dropped-down list, the tooltip is the item's under the mouse.
TEST_F(Win32Windows, ADroppedListShowsTheTooltipOfTheItemUnderTheMouse) {
    Form2->Show();
    ui::ComboBox* list = harness::Find<ui::ComboBox>(Form2, "ComboBox2");
    ASSERT_GE(list->Count(), 2);
    list->SetItemHint(0, "the first");
    list->SetItemHint(1, "the second");
    // The dropped-down part is a window separate from the combo box. The LB_ and mouse messages
    // below go to it, the CB_ messages to the combo box itself.
    HWND dropped = platform::win32::DroppedListOf(*list);
    ASSERT_NE(dropped, nullptr);
    auto* form = platform::win32::FormWindow::Of(HandleOf(*Form2));
    SendMessageW(HandleOf(*list), CB_SETCURSEL, 0, 0);
    SendMessageW(HandleOf(*list), CB_SHOWDROPDOWN, TRUE, 0);
    harness::ProcessEvents();
    // Item 0 is the selected one, so starting with item 1 tells the hovered item from the selected
    // one, and going back to 0 shows that the tooltip follows the mouse.
    for (int index : {1, 0}) {
        RECT item{};
        SendMessageW(dropped, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&item));
        // LB_GETITEMRECT answers in client coordinates, which WM_MOUSEMOVE also takes, so nothing
        // is converted. SendMessageW returns once the message is handled, so the tooltip can be
        // read straight after.
        SendMessageW(dropped, WM_MOUSEMOVE, 0, MAKELPARAM(item.left + 2, (item.top + item.bottom) / 2));
        EXPECT_EQ(form->TipOf(dropped), index == 1 ? "the second" : "the first");
    }
    SendMessageW(HandleOf(*list), CB_SHOWDROPDOWN, FALSE, 0);
    Form2->Hide();
}

}  // namespace
