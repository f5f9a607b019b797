// The harness's hands on Win32: the messages an operator's mouse and keys make, sent to the
// controls' windows, the message loop's own handling of Tab, Escape, Enter and the arrows, the
// tab order as the windows' Z order gives it, a list dropped down, the modal window, a timer's
// tick.
#include <windows.h>

#include <commctrl.h>

#include <cstring>

#include "app/Forms.h"
#include "platform/win32/Native.h"
#include "platform/win32/Text.h"
#include "tests/support/DialogHarness.h"

namespace harness {

namespace {

using platform::win32::FormWindow;
using platform::win32::HandleOf;

// The designer name of the control whose window is handle; "" for none.
std::string NameOf(HWND handle) {
    FormWindow* form = FormWindow::Of(handle);
    if (!form) return "";
    const auto* component = dynamic_cast<const ui::Component*>(form->ComponentOf(handle));
    return component ? component->Name() : "";
}

// A key pressed and let go where the focus is, through the loop's own dispatch.
void PressAndRelease(WPARAM key) {
    HWND focus = GetFocus();
    if (!focus) {
        ADD_FAILURE() << "nothing has the focus";
        return;
    }
    for (UINT message : {WM_KEYDOWN, WM_KEYUP}) {
        MSG msg{};
        msg.hwnd = GetFocus() ? GetFocus() : focus;
        msg.message = message;
        msg.wParam = key;
        msg.lParam = message == WM_KEYUP ? static_cast<LPARAM>(0xC0000001) : 1;
        msg.time = GetTickCount();
        platform::win32::Dispatch(msg);
    }
    ProcessEvents();
}

class Win32Driver final : public Driver {
  public:
    void Click(ui::Control& control) override {
        HWND handle = HandleOf(control);
        if (!IsWindowEnabled(handle)) return;
        wchar_t kind[32] = {};
        GetClassNameW(handle, kind, 32);
        if (std::wstring(kind) == L"Button") {
            // A press and release of the left button on it, as BM_CLICK makes them.
            SendMessageW(handle, BM_CLICK, 0, 0);
        } else {
            RECT r;
            GetClientRect(handle, &r);
            const LPARAM middle = MAKELPARAM(r.right / 2, r.bottom / 2);
            PostMessageW(handle, WM_LBUTTONUP, 0, middle);
            SendMessageW(handle, WM_LBUTTONDOWN, MK_LBUTTON, middle);
        }
        ProcessEvents();
    }

    void Type(ui::Control& edit, const std::string& text) override {
        HWND handle = HandleOf(edit);
        SetFocus(handle);
        SendMessageW(handle, EM_SETSEL, 0, -1);
        if (text.empty()) {
            SendMessageW(handle, WM_KEYDOWN, VK_DELETE, 1);
            SendMessageW(handle, WM_KEYUP, VK_DELETE, static_cast<LPARAM>(0xC0000001));
            return;
        }
        for (wchar_t c : platform::win32::Wide(text)) SendMessageW(handle, WM_CHAR, c, 1);
    }

    void Select(ui::ComboBox& list, int index) override {
        HWND handle = HandleOf(list);
        SendMessageW(handle, CB_SETCURSEL, index, 0);
        SendMessageW(GetParent(handle), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(handle), CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(handle));
        ProcessEvents();
    }

    void ClickNode(ui::TreeView& tree, int index) override {
        HWND handle = HandleOf(tree);
        HTREEITEM item = platform::win32::TreeItemOf(tree, index);
        if (!item) {
            ADD_FAILURE() << tree.Name() << " has no node " << index;
            return;
        }
        SendMessageW(handle, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item));
        RECT r{};
        std::memcpy(&r, &item, sizeof item);  // the item goes in where the rectangle comes back
        SendMessageW(handle, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r));
        const LPARAM middle = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        // The tree follows the button until it is let go: the release waits in the queue.
        PostMessageW(handle, WM_LBUTTONUP, 0, middle);
        SendMessageW(handle, WM_LBUTTONDOWN, MK_LBUTTON, middle);
        ProcessEvents();
    }

    std::vector<std::string> TabOrder(const ui::Form& form) override {
        std::vector<std::string> names;
        for (HWND child = GetWindow(HandleOf(form), GW_CHILD); child;
             child = GetWindow(child, GW_HWNDNEXT))
            if (GetWindowLongPtrW(child, GWL_STYLE) & WS_TABSTOP) {
                const std::string name = NameOf(child);
                if (!name.empty()) names.push_back(name);
            }
        return names;
    }

    std::string PressTab() override {
        PressAndRelease(VK_TAB);
        return Focused();
    }

    std::string PressKey(Key key) override {
        static constexpr WPARAM kKeys[] = {VK_TAB,    VK_RETURN, VK_SPACE, VK_ESCAPE,
                                           VK_UP,     VK_DOWN,   VK_LEFT,  VK_RIGHT};
        PressAndRelease(kKeys[static_cast<int>(key)]);
        return Focused();
    }

    std::string Focused() override {
        HWND focus = GetFocus();
        // The inner edit of a compound control stands for the control.
        for (HWND h = focus; h && GetAncestor(h, GA_ROOT) != h; h = GetAncestor(h, GA_PARENT)) {
            const std::string name = NameOf(h);
            if (!name.empty()) return name;
        }
        return "";
    }

    DroppedList DropDown(ui::ComboBox& control) override {
        HWND handle = HandleOf(control);
        SendMessageW(handle, CB_SHOWDROPDOWN, TRUE, 0);
        ProcessEvents();
        COMBOBOXINFO info{};
        info.cbSize = sizeof info;
        GetComboBoxInfo(handle, &info);
        DroppedList seen;
        const int count = control.Count();
        const int row = static_cast<int>(SendMessageW(info.hwndList, LB_GETITEMHEIGHT, 0, 0));
        RECT inside{};
        GetClientRect(info.hwndList, &inside);
        const int top = static_cast<int>(SendMessageW(info.hwndList, LB_GETTOPINDEX, 0, 0));
        for (int i = top; i < count; ++i) {
            RECT item{};
            SendMessageW(info.hwndList, LB_GETITEMRECT, i, reinterpret_cast<LPARAM>(&item));
            if (item.top >= inside.top && item.bottom <= inside.bottom) ++seen.rowsShown;
        }
        seen.rowHeight = row;
        seen.scrolls = seen.rowsShown < count;
        SendMessageW(handle, CB_SHOWDROPDOWN, FALSE, 0);
        ProcessEvents();
        return seen;
    }

    ui::Form* ActiveModal() override {
        for (ui::Form* form : app::Forms())
            if (form->Modal() && form->Visible() && IsWindowEnabled(HandleOf(*form))) return form;
        return nullptr;
    }

    void Tick(ui::Timer& timer) override { platform::win32::DeliverTick(timer); }

    void Activate(ui::Form& form) override {
        HWND window = HandleOf(form);
        SetForegroundWindow(window);
        SetActiveWindow(window);
        ProcessEvents();
    }

};

}  // namespace

Driver& TheDriver() {
    static Win32Driver driver;
    return driver;
}

}  // namespace harness
