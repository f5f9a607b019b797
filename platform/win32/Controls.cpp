/*
 * Builds a form's controls from native Win32 windows and its timers from thread timers.
 * MakeControl turns a node into an object without a window; the form's Realize makes the window
 * later, and the control's Realized hook then finishes the set-up. An edit's text, a list's choice
 * or a check mark is read from the window once there is one, and from the object's fields before
 * that. What happens in a window comes back through Command, Notify, DrawItem and Colours, which
 * update the object, paint it or fire its events. Measure and Placed serve the layout and work on
 * windows already made.
 */
#include "platform/win32/Controls.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/win32/FormPeer.h"
#include "platform/win32/Glyphs.h"
#include "platform/win32/Text.h"

namespace platform::win32 {

namespace {

// Text is measured on a memory device context of the program's own, not on a window's:
// taking a window's costs a round trip to the window system each time.
HDC MeasuringDc() {
    // Made on the first call and shared by every later measurement, so whoever selects a font into
    // it must put the old one back.
    static HDC dc = CreateCompatibleDC(nullptr);
    return dc;
}

// Extents of text drawn with the window's font: one line, or as many as it has.
SIZE TextSize(HWND window, const std::wstring& text, bool lines = false) {
    HDC dc = MeasuringDc();
    auto font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(DEFAULT_GUI_FONT));
    RECT r{0, 0, 0, 0};
    // An empty text is measured as one space, so that an empty caption still has the height of a
    // line.
    const std::wstring measured = text.empty() ? L" " : text;
    // DT_CALCRECT draws nothing and only grows the rectangle to fit the text. Without
    // DT_SINGLELINE line breaks count, so the width is that of the widest line and the height that
    // of all the lines together.
    DrawTextW(dc, measured.c_str(), static_cast<int>(measured.size()), &r,
              DT_CALCRECT | DT_NOPREFIX | (lines ? 0 : DT_SINGLELINE));
    // The control's font must not stay selected in the shared context: GDI does not delete a font
    // while a device context holds it.
    SelectObject(dc, old);
    return {r.right - r.left, r.bottom - r.top};
}

HGDIOBJ FontOf(HWND window) {
    auto font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    return font ? font : GetStockObject(DEFAULT_GUI_FONT);
}

// The capital and the descender don't matter to the result: DT_CALCRECT gives the line height of
// the font, whatever letters are drawn.
int LineHeight(HWND window) {
    return TextSize(window, L"Xg").cy;
}

// The Win32 side every control shares: its window, made when its form first needs its windows
// (Realize), and until then what the program set (enabled state, tooltip) kept here; focus and
// place. A form that is never shown costs no window.
template <typename Interface>
class Win32Control : public Interface, public NativeComponent {
  public:
    // Makes no window, only keeps what CreateWindowExW will need. The class name is kept as a bare
    // pointer, so it must outlive the object, as a string literal does.
    Win32Control(const ui::Node& node, FormWindow& form, const wchar_t* windowClass, DWORD style,
                 DWORD exStyle = 0, std::wstring text = L"")
        : Interface(node.name),
          form_(form),
          windowClass_(windowClass),
          style_(style),
          exStyle_(exStyle),
          text_(std::move(text)),
          font_(node.font),
          hint_(node.hint) {}

    // Realizes the whole form, not this control alone, so asking for one handle makes the windows
    // the form still lacks. Code that must not cause that tests handle_ instead.
    HWND Handle() const override {
        form_.Realize();
        return handle_;
    }

    void Realize() override {
        // A second call does nothing. When the creation below fails handle_ stays null, so a later
        // call tries again.
        if (handle_) return;
        // Each control is a direct child of the form's window, even one inside a group box, and
        // starts with no size: the layout gives it its place afterwards.
        handle_ = CreateWindowExW(exStyle_, windowClass_, text_.c_str(), WS_CHILD | WS_VISIBLE | style_,
                                  0, 0, 0, 0, form_.Window(), nullptr, GetModuleHandleW(nullptr),
                                  nullptr);
        if (!handle_)
            throw std::runtime_error("cannot create the control " + this->Name());
        // The font has to be set before Realized runs, because a hook may measure with it: the
        // combo box takes the height of its closed field from LineHeight there.
        SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(form_.FontFor(font_)), FALSE);
        form_.Register(handle_, this);
        // A new window starts enabled, so only a control disabled beforehand needs a call.
        if (!enabled_) EnableWindow(handle_, FALSE);
        if (!hint_.empty()) form_.SetTip(handle_, hint_);
        Realized();
    }

    bool Enabled() const override { return enabled_; }
    void SetEnabled(bool enabled) override {
        enabled_ = enabled;
        if (!handle_) return;
        // A control losing the focus as it is disabled gives it to the next one, as a dialog does.
        if (!enabled && GetFocus() == handle_)
            SendMessageW(form_.Window(), WM_NEXTDLGCTL, 0, FALSE);
        EnableWindow(handle_, enabled ? TRUE : FALSE);
    }
    // A control without a window counts as not visible, and asking does not make one.
    // IsWindowVisible also looks at the parents, so the answer is false while the form is hidden.
    bool Visible() const override { return handle_ && IsWindowVisible(handle_) != FALSE; }
    void SetFocus() override { ::SetFocus(Handle()); }
    std::string Hint() const override { return hint_; }
    void SetHint(const std::string& hint) override {
        hint_ = hint;
        if (handle_) form_.SetTip(handle_, hint);
    }
    // Takes the window's place on the screen, maps it to the form's client area, then subtracts
    // the corner of the group box, since the windows themselves know nothing of the group. A
    // control at (30, 50) on the form, in a group at (10, 20), gives (20, 30). Handle comes first
    // so that the form's window exists for the mapping.
    ui::Rect Bounds() const override {
        RECT r;
        GetWindowRect(Handle(), &r);
        MapWindowPoints(HWND_DESKTOP, form_.Window(), reinterpret_cast<POINT*>(&r), 2);
        int left = r.left;
        int top = r.top;
        if (const ui::Control* group = this->Parent()) {
            const ui::Rect g = group->Bounds();
            left -= g.left;
            top -= g.top;
        }
        return {left, top, r.right - r.left, r.bottom - r.top};
    }

  protected:
    // Once the window is made: what the program set before goes into it.
    virtual void Realized() {}

    FormWindow& form_;
    HWND handle_ = nullptr;

  private:
    const wchar_t* windowClass_;
    DWORD style_;
    DWORD exStyle_;
    std::wstring text_;
    ui::Font font_;
    bool enabled_ = true;
    std::string hint_;
};

// A flat button, raised only under the mouse, with its picture (when it has one) left of its
// caption; a label that is a link is drawn as one too, underlined, in the link colour. Both take
// the focus by Tab and show it; Space or Enter presses them, and the arrow keys move the focus
// to the form's speed button before or after.
class OwnerButton {
  public:
    static LRESULT CALLBACK Subclass(HWND window, UINT message, WPARAM w, LPARAM l, UINT_PTR,
                                     DWORD_PTR data) {
        auto* self = reinterpret_cast<OwnerButton*>(data);
        switch (message) {
            case WM_GETDLGCODE:
                // With a message in l, the dialog code asks about that one key. DLGC_WANTMESSAGE
                // claims it for the button; otherwise Enter would go to the form's default button
                // and the arrows would move the focus by the dialog's own rules. A link, which has
                // arrows_ false, claims Enter alone.
                if (l) {
                    const auto* msg = reinterpret_cast<const MSG*>(l);
                    if (msg->message == WM_KEYDOWN &&
                        (msg->wParam == VK_RETURN || (self->arrows_ && IsArrow(msg->wParam))))
                        return DLGC_WANTMESSAGE | DLGC_BUTTON;
                }
                return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
            case WM_KEYDOWN:
                if (w == VK_RETURN) {
                    // BM_CLICK makes the button send BN_CLICKED to its parent, the code that
                    // Command waits for, so Enter ends in the same event as a click of the mouse.
                    SendMessageW(window, BM_CLICK, 0, 0);
                    return 0;
                }
                if (self->arrows_ && IsArrow(w)) {
                    self->MoveAmongButtons(w == VK_RIGHT || w == VK_DOWN);
                    return 0;
                }
                break;
            case WM_MOUSEMOVE:
                // Acts on the first move only. TME_LEAVE tracking ends once WM_MOUSELEAVE has been
                // sent, so it is asked for again each time the mouse enters, and hot_ spares a
                // repaint at every further move.
                if (!self->hot_) {
                    self->hot_ = true;
                    TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, window, 0};
                    TrackMouseEvent(&track);
                    // No erasing is needed, as DrawItem fills the whole rectangle before it draws.
                    InvalidateRect(window, nullptr, FALSE);
                }
                break;
            case WM_MOUSELEAVE:
                self->hot_ = false;
                InvalidateRect(window, nullptr, FALSE);
                break;
            case WM_SETCURSOR:
                if (self->link_) {
                    SetCursor(LoadCursorW(nullptr, IDC_HAND));
                    // TRUE ends the handling of the message; passed on, it would let the class's
                    // own arrow cursor replace the hand.
                    return TRUE;
                }
                break;
            default:
                break;
        }
        return DefSubclassProc(window, message, w, l);
    }

    static bool IsArrow(WPARAM key) {
        return key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN;
    }

    void Attach(HWND handle, FormWindow& form, bool arrows, bool link) {
        handle_ = handle;
        form_ = &form;
        arrows_ = arrows;
        link_ = link;
        SetWindowSubclass(handle, Subclass, 1, reinterpret_cast<DWORD_PTR>(this));
    }

    // Walks the form's list of speed buttons in a circle from this one and gives the focus to the
    // first that is enabled and visible. If no other button qualifies, or this one is not in the
    // list, the focus stays where it is.
    void MoveAmongButtons(bool forward) {
        std::vector<HWND> buttons;
        for (NativeComponent* button : form_->SpeedButtons()) buttons.push_back(button->Handle());
        auto at = std::find(buttons.begin(), buttons.end(), handle_);
        if (at == buttons.end()) return;
        const std::size_t n = buttons.size();
        std::size_t i = static_cast<std::size_t>(at - buttons.begin());
        for (std::size_t step = 1; step < n; ++step) {
            // Adding n before subtracting keeps the unsigned index from wrapping below zero: going
            // back from button 0 of 4, the first step gives (0 + 4 - 1) % 4 = 3. As step stays
            // below n, the walk never comes back to its start.
            const std::size_t j = forward ? (i + step) % n : (i + n - step) % n;
            if (IsWindowEnabled(buttons[j]) && IsWindowVisible(buttons[j])) {
                ::SetFocus(buttons[j]);
                return;
            }
        }
    }

    bool Hot() const { return hot_; }

  private:
    HWND handle_ = nullptr;
    FormWindow* form_ = nullptr;
    bool arrows_ = false;
    bool link_ = false;
    bool hot_ = false;
};

// DrawFocusRect inverts pixels, so a second call at the same place would wipe the frame out.
// Callers therefore paint the background anew before each call. ODS_NOFOCUSRECT is set while
// Windows hides its keyboard cues.
void DrawFocus(const DRAWITEMSTRUCT& item, RECT r) {
    if ((item.itemState & ODS_FOCUS) && !(item.itemState & ODS_NOFOCUSRECT)) {
        InflateRect(&r, -2, -2);
        DrawFocusRect(item.hDC, &r);
    }
}

// Two kinds of window behind one class: a plain label is a STATIC that paints itself with what
// Colours sets, a link is an owner-drawn BUTTON that paints through DrawItem and fires OnClick.
// The link_ flag, fixed at construction, decides which members take part.
class Win32Label final : public Win32Control<ui::Label> {
  public:
    Win32Label(const ui::Node& node, FormWindow& form)
        : Win32Control(node, form, node.link ? L"BUTTON" : L"STATIC", StyleOf(node), 0,
                       Wide(node.text)),
          text_(node.text),
          link_(node.link),
          align_(node.align == ui::Align::Centre  ? DT_CENTER
                 : node.align == ui::Align::Right ? DT_RIGHT
                                                  : DT_LEFT) {}
    void Realized() override {
        if (link_) button_.Attach(handle_, form_, false, true);
    }

    // Static and fed from the node, because it runs for the base constructor, before link_ and
    // align_ have been set.
    static DWORD StyleOf(const ui::Node& node) {
        if (node.link) return BS_OWNERDRAW | WS_TABSTOP;
        DWORD style = SS_NOPREFIX;
        if (node.align == ui::Align::Centre) style |= SS_CENTER;
        if (node.align == ui::Align::Right) style |= SS_RIGHT;
        return style;
    }

    std::string Text() const override { return text_; }
    void SetText(const std::string& text) override {
        text_ = text;
        if (!handle_) return;
        SetWindowTextW(handle_, Wide(text).c_str());
        InvalidateRect(handle_, nullptr, TRUE);
    }
    ui::Colour FontColour() const override { return colour_; }
    void SetFontColour(ui::Colour colour) override {
        colour_ = colour;
        if (handle_) InvalidateRect(handle_, nullptr, TRUE);
    }

    void Command(WORD code) override {
        if (link_ && code == BN_CLICKED) OnClick.Fire();
    }

    // The brush belongs to the system, so it needs no deleting. The background mode is transparent
    // so that the text does not paint boxes of another colour over it.
    HBRUSH Colours(HDC dc) override {
        SetTextColor(dc, ColourRef());
        SetBkMode(dc, TRANSPARENT);
        return GetSysColorBrush(COLOR_BTNFACE);
    }

    void DrawItem(const DRAWITEMSTRUCT& item) override {
        RECT r = item.rcItem;
        FillRect(item.hDC, &r, GetSysColorBrush(COLOR_BTNFACE));
        const std::wstring text = Wide(Text());
        const HGDIOBJ old = SelectObject(item.hDC, FontOf(handle_));
        SetBkMode(item.hDC, TRANSPARENT);
        SetTextColor(item.hDC, ColourRef());
        // These two pixels on each side are the four that Measure adds to the width of a link.
        InflateRect(&r, -2, 0);
        DrawTextW(item.hDC, text.c_str(), static_cast<int>(text.size()), &r,
                  DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | align_);
        SelectObject(item.hDC, old);
        DrawFocus(item, item.rcItem);
    }

    ui::Size Measure() const override {
        const SIZE s = TextSize(handle_, Wide(Text()), true);
        return {static_cast<int>(s.cx) + (link_ ? 4 : 0), static_cast<int>(s.cy) + (link_ ? 4 : 0)};
    }

  private:
    // A colour with the marker set carries a system colour's index in its low byte and is looked
    // up at each drawing, so it follows a change of theme. Otherwise the low byte is red, the next
    // green, the third blue: 0xFF8040 gives red 0x40, green 0x80, blue 0xFF.
    COLORREF ColourRef() const {
        if (colour_ & ui::kSystemColourMarker) {
            return GetSysColor(static_cast<int>(colour_ & 0xFF) == 8 ? COLOR_WINDOWTEXT
                                                                     : static_cast<int>(colour_ & 0xFF));
        }
        return RGB(colour_ & 0xFF, (colour_ >> 8) & 0xFF, (colour_ >> 16) & 0xFF);
    }

    std::string text_;
    bool link_;
    UINT align_;
    ui::Colour colour_ = ui::kSystemWindowText;
    OwnerButton button_;
};

class Win32Edit final : public Win32Control<ui::Edit> {
  public:
    Win32Edit(const ui::Node& node, FormWindow& form)
        : Win32Control(node, form, L"EDIT", WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE,
                       Wide(node.text)),
          text_(node.text) {}
    void Realized() override {
        SendMessageW(handle_, EM_SETLIMITTEXT, 0x7FFFFFFE, 0);  // no limit an operator can reach
        // The window was made with the text of the description; this puts in what SetText may have
        // stored since then.
        SetWindowTextW(handle_, Wide(text_).c_str());
    }
    // Once the window exists text_ is no longer kept up with the typing, so the window's own text
    // is the one to read.
    std::string Text() const override { return handle_ ? TextOf(handle_) : text_; }
    void SetText(const std::string& text) override {
        text_ = text;
        if (handle_) SetWindowTextW(handle_, Wide(text).c_str());
    }
    // The width does not depend on the text: it is that of sixteen letters x plus room for the
    // edges. A wider field has to come from the layout.
    ui::Size Measure() const override {
        const SIZE x = TextSize(handle_, L"xxxxxxxxxxxxxxxx");
        return {static_cast<int>(x.cx) + 8, LineHeight(handle_) + 8};
    }

  private:
    std::string text_;
};

// How many items a drop-down list shows at once; it scrolls through the others.
constexpr int kDropDownRows = 8;

// items_ holds the captions and hints_ the tooltips under the same indexes, and the window's list
// has the same order because the style has no CBS_SORT. The index of a row can therefore be used
// in all three. Adding an item must extend both vectors, as AddItems does.
class Win32ComboBox final : public Win32Control<ui::ComboBox> {
  public:
    Win32ComboBox(const ui::Node& node, FormWindow& form)
        : Win32Control(node, form, L"COMBOBOX",
                       WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS),
          itemHeight_(node.itemHeight),
          leastWidth_(node.width) {
        // No window exists yet, so this call fills the two vectors; Realized copies the captions
        // into the window.
        AddItems(node.items);
    }
    void Realized() override {
        // Drawn here, so that every row is itemHeight high whatever the font asks for.
        SendMessageW(handle_, CB_SETITEMHEIGHT, 0, itemHeight_);
        // Index -1 stands for the closed field, index 0 for the rows of the list. ClosedHeight
        // reads this value back, so it has to be set before the control is measured.
        SendMessageW(handle_, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), LineHeight(handle_) + 4);
        SendMessageW(handle_, CB_SETMINVISIBLE, kDropDownRows, 0);
        SendMessageW(handle_, CB_INITSTORAGE, items_.size(), 0);
        for (const std::wstring& item : items_)
            SendMessageW(handle_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
        // Comes after the items, since the window can only select a row it already has; -1 leaves
        // nothing selected.
        SendMessageW(handle_, CB_SETCURSEL, static_cast<WPARAM>(index_), 0);
        // The dropped-down list shows the tooltip of the item under the mouse.
        COMBOBOXINFO info{};
        info.cbSize = sizeof info;
        if (GetComboBoxInfo(handle_, &info) && info.hwndList) {
            list_ = info.hwndList;
            // The list is a separate window whose mouse messages do not pass through the combo
            // box, so it needs a subclass of its own.
            SetWindowSubclass(list_, &Win32ComboBox::ListMouse, 1, reinterpret_cast<DWORD_PTR>(this));
        }
    }
    // The list window of the dropped-down list; nullptr before the window is made.
    HWND List() const { return list_; }
    void DrawItem(const DRAWITEMSTRUCT& item) override {
        HDC dc = item.hDC;
        RECT r = item.rcItem;
        const bool enabled = !(item.itemState & ODS_DISABLED);
        const bool selected = enabled && (item.itemState & ODS_SELECTED);
        FillRect(dc, &r, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : enabled ? COLOR_WINDOW : COLOR_BTNFACE));
        // The id is unsigned and comes as -1 when the closed field has no item to show. That is
        // larger than any size, so then just the background and the focus are drawn.
        if (item.itemID < items_.size()) {
            const std::wstring& text = items_[item.itemID];
            const HGDIOBJ old = SelectObject(dc, FontOf(handle_));
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
            RECT textRect = r;
            textRect.left += 2;
            DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &textRect,
                      DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
            SelectObject(dc, old);
        }
        if ((item.itemState & ODS_FOCUS) && !(item.itemState & ODS_NOFOCUSRECT)) DrawFocusRect(dc, &r);
    }
    int Count() const override { return static_cast<int>(items_.size()); }
    // An index out of range, such as the -1 of ItemIndex, gives an empty string and no error.
    std::string ItemText(int index) const override {
        return index >= 0 && index < Count() ? Narrow(items_[static_cast<std::size_t>(index)]) : std::string();
    }
    // Works before and after the window is made: the vectors grow in both cases, and the window is
    // told only if it exists. New items start with an empty tooltip.
    void AddItems(std::span<const std::string> items) override {
        if (handle_) SendMessageW(handle_, CB_INITSTORAGE, items.size(), 0);
        for (const std::string& item : items) {
            items_.push_back(Wide(item));
            hints_.emplace_back();
            if (handle_)
                SendMessageW(handle_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(items_.back().c_str()));
        }
        // Items that come once the window is laid out widen the list at once.
        if (placed_) Widen();
    }
    int ItemIndex() const override {
        if (!handle_) return index_;
        const LRESULT index = SendMessageW(handle_, CB_GETCURSEL, 0, 0);
        return index == CB_ERR ? -1 : static_cast<int>(index);
    }
    void SetItemIndex(int index) override {
        // An index out of range clears the selection. CB_SETCURSEL sends no CBN_SELCHANGE, so
        // setting the index from the program does not fire OnChange.
        index_ = index >= 0 && index < Count() ? index : -1;
        if (handle_) SendMessageW(handle_, CB_SETCURSEL, static_cast<WPARAM>(index_), 0);
    }
    std::string ItemHint(int index) const override {
        return index >= 0 && index < static_cast<int>(hints_.size()) ? hints_[static_cast<std::size_t>(index)]
                                                                     : std::string();
    }
    void SetItemHint(int index, const std::string& hint) override {
        if (index >= 0 && index < static_cast<int>(hints_.size()))
            hints_[static_cast<std::size_t>(index)] = hint;
    }
    void Command(WORD code) override {
        if (code == CBN_SELCHANGE) OnChange.Fire(ItemIndex());
    }
    // Twice a scroll bar's width leaves room for the drop-down arrow and for the list's own bar.
    // The described width is a lower bound: with 120 described and 150 needed the result is 150,
    // with 90 needed it stays 120.
    ui::Size Measure() const override {
        return {std::max(leastWidth_, LongestItem() + 2 * GetSystemMetrics(SM_CXVSCROLL)),
                ClosedHeight()};
    }
    // Gives the window the height that includes the dropped-down list, keeping its width and
    // place. Three items of 16 pixels add 3 * 16 + 4 = 52 to the closed height; twenty items count
    // as eight rows, and an empty list as one.
    void Placed() override {
        placed_ = true;
        RECT r;
        GetWindowRect(handle_, &r);
        // A list's window is as high as the list dropped down.
        const int rows = std::clamp(Count(), 1, kDropDownRows);
        SetWindowPos(handle_, nullptr, 0, 0, r.right - r.left,
                     ClosedHeight() + rows * itemHeight_ + 4, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

  private:
    static LRESULT CALLBACK ListMouse(HWND list, UINT message, WPARAM w, LPARAM l, UINT_PTR,
                                      DWORD_PTR data) {
        if (message == WM_MOUSEMOVE) {
            auto* self = reinterpret_cast<Win32ComboBox*>(data);
            // The point in l is already in the list's client coordinates, the form this message
            // expects. The high word of the answer is non-zero when the point lies outside the
            // list, and the low word is the item.
            const LRESULT hit = SendMessageW(list, LB_ITEMFROMPOINT, 0, l);
            const int index = HIWORD(hit) ? -1 : static_cast<int>(LOWORD(hit));
            // The tip is set again only when the mouse reaches another item, not at every move.
            // Index -1 has an empty hint, so leaving the items clears the tip.
            if (index != self->hinted_) {
                self->hinted_ = index;
                self->form_.SetTip(list, self->ItemHint(index));
            }
        }
        return DefSubclassProc(list, message, w, l);
    }

    // The field height set in Realized plus six pixels for the frame: a line of 13 pixels gives 13
    // + 4 + 6 = 23.
    int ClosedHeight() const {
        return static_cast<int>(SendMessageW(handle_, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0)) + 6;
    }
    // Only the items with the most characters are measured: a list of hundreds of registers
    // would otherwise cost its window's creation dearly.
    int LongestItem() const {
        std::size_t most = 0;
        for (const std::wstring& item : items_) most = std::max(most, item.size());
        int widest = 0;
        for (const std::wstring& item : items_)
            if (item.size() + 2 >= most) widest = std::max(widest, static_cast<int>(TextSize(handle_, item).cx));
        return widest;
    }
    // Makes the control wider when its new items need it, never narrower. Placed has to come last:
    // it reads the current width from the window, and it also adjusts the height to the new number
    // of rows.
    void Widen() {
        RECT r;
        GetWindowRect(handle_, &r);
        const int wanted = Measure().width;
        if (wanted > r.right - r.left)
            SetWindowPos(handle_, nullptr, 0, 0, wanted, r.bottom - r.top,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        Placed();
    }

    int itemHeight_;
    int leastWidth_;
    int index_ = -1;
    HWND list_ = nullptr;
    int hinted_ = -1;  // the item whose tooltip the list shows
    bool placed_ = false;
    std::vector<std::wstring> items_;
    std::vector<std::string> hints_;
};

// BS_AUTOCHECKBOX lets the window switch its own mark on a click, so Checked asks the window and
// checked_ serves until there is one. Realized hands the stored state over through SetChecked.
class Win32CheckBox final : public Win32Control<ui::CheckBox> {
  public:
    Win32CheckBox(const ui::Node& node, FormWindow& form)
        : Win32Control(node, form, L"BUTTON", WS_TABSTOP | BS_AUTOCHECKBOX, 0, Wide(node.text)),
          caption_(node.text) {}
    void Realized() override { SetChecked(checked_); }
    std::string Caption() const override { return caption_; }
    bool Checked() const override {
        return handle_ ? SendMessageW(handle_, BM_GETCHECK, 0, 0) == BST_CHECKED : checked_;
    }
    void SetChecked(bool checked) override {
        checked_ = checked;
        if (handle_) SendMessageW(handle_, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    ui::Size Measure() const override {
        const SIZE s = TextSize(handle_, Wide(Caption()));
        return {static_cast<int>(s.cx) + GetSystemMetrics(SM_CXMENUCHECK) + 8,
                std::max(static_cast<int>(s.cy), GetSystemMetrics(SM_CYMENUCHECK)) + 4};
    }

  private:
    std::string caption_;
    bool checked_ = false;
};

// Drawn whole in DrawItem from the item's state and the hover flag of its OwnerButton. The
// constructor adds the control to the form's list of speed buttons, which the arrow keys walk;
// this needs no window.
class Win32SpeedButton final : public Win32Control<ui::SpeedButton> {
  public:
    Win32SpeedButton(const ui::Node& node, FormWindow& form)
        : Win32Control(node, form, L"BUTTON", WS_TABSTOP | BS_OWNERDRAW, 0, Wide(node.text)),
          caption_(node.text),
          glyph_(node.glyph) {
        form.AddSpeedButton(this);
    }
    void Realized() override { button_.Attach(handle_, form_, true, false); }
    std::string Caption() const override { return caption_; }
    bool HasGlyph() const override { return glyph_ != ui::Glyph::None; }
    void Command(WORD code) override {
        if (code == BN_CLICKED) OnClick.Fire();
    }
    void DrawItem(const DRAWITEMSTRUCT& item) override {
        RECT r = item.rcItem;
        HDC dc = item.hDC;
        FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
        const bool enabled = !(item.itemState & ODS_DISABLED);
        const bool pressed = (item.itemState & ODS_SELECTED) != 0;
        // Pressed wins over hovered, and a disabled button gets no edge at all, even under the
        // mouse.
        if (enabled && pressed)
            DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
        else if (enabled && button_.Hot())
            DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);
        const std::wstring text = Wide(Caption());
        // The picture at the left, the caption after it.
        const int glyph = HasGlyph() ? kGlyphSize + 4 : 0;
        // While pressed, picture and caption move one pixel right and down, which together with
        // the sunken edge makes the button seem to give way.
        int x = static_cast<int>(r.left) + 4 + (pressed ? 1 : 0);
        const int y = static_cast<int>(r.top) + (pressed ? 1 : 0);
        if (Gdiplus::Bitmap* picture = GlyphPicture(glyph_, enabled)) {
            // The Graphics object ends with this block, so GDI+ has let go of the device context
            // before GDI draws the caption on it.
            Gdiplus::Graphics g(dc);
            // Centred in the height: a picture of 16 pixels in a button of 24 starts (24 - 16) / 2
            // = 4 pixels down.
            g.DrawImage(picture, x, y + ((r.bottom - r.top) - kGlyphSize) / 2, kGlyphSize, kGlyphSize);
            x += glyph;
        }
        RECT textRect{x, y, r.right, y + (r.bottom - r.top)};
        const HGDIOBJ old = SelectObject(dc, FontOf(handle_));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
        // A caption without a picture sits in the middle.
        if (!HasGlyph()) textRect.left = r.left + (pressed ? 1 : 0);
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &textRect,
                  DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | (HasGlyph() ? DT_LEFT : DT_CENTER));
        SelectObject(dc, old);
        DrawFocus(item, item.rcItem);
    }
    ui::Size Measure() const override {
        const SIZE s = TextSize(handle_, Wide(Caption()));
        const int glyph = HasGlyph() ? kGlyphSize + 4 : 0;
        // The ten extra pixels cover the four that DrawItem leaves at the left and some room at
        // the right. The height fits the picture even without one, so buttons with and without a
        // picture come out equally high unless the font is taller.
        return {glyph + static_cast<int>(s.cx) + 10, std::max(static_cast<int>(s.cy), kGlyphSize) + 8};
    }

  private:
    std::string caption_;
    ui::Glyph glyph_;
    OwnerButton button_;
};

class Win32GroupBox final : public Win32Control<ui::GroupBox> {
  public:
    Win32GroupBox(const ui::Node& node, FormWindow& form)
        : Win32Control(node, form, L"BUTTON", BS_GROUPBOX, 0, Wide(node.text)), caption_(node.text) {}
    std::string Caption() const override { return caption_; }
    ui::Size Measure() const override {
        const SIZE s = TextSize(handle_, Wide(Caption()));
        return {static_cast<int>(s.cx) + 16, static_cast<int>(s.cy)};
    }

  private:
    std::string caption_;
};

// The picker's format in Win32's words: the windows' "HH:mm:ss" with the separators quoted.
std::wstring PickerFormat(const std::string& format) {
    std::wstring out;
    for (char c : format) {
        if (c == 'H' || c == 'h' || c == 'm' || c == 's')
            out += static_cast<wchar_t>(c);
        else if (c == ':' || c == '.' || c == ' ')
            out += static_cast<wchar_t>(c);
        else
            out += L"'" + std::wstring(1, static_cast<wchar_t>(c)) + L"'";
    }
    return out;
}

// The window keeps hours, minutes and seconds, while the milliseconds live in time_ alone. Time
// joins the two, so a time set with milliseconds keeps them even after the operator has changed
// the other fields.
class Win32TimePicker final : public Win32Control<ui::TimePicker> {
  public:
    Win32TimePicker(const ui::Node& node, FormWindow& form)
        : Win32Control(node, form, DATETIMEPICK_CLASSW, WS_TABSTOP | DTS_TIMEFORMAT | DTS_UPDOWN),
          format_(node.format) {}
    void Realized() override {
        // The converted format is a temporary that lives to the end of this statement, which is
        // enough because SendMessageW returns after the picker has handled it.
        SendMessageW(handle_, DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(PickerFormat(format_).c_str()));
        SetTime(time_);
    }
    platform::TimeOfDay Time() const override {
        if (!handle_) return time_;
        SYSTEMTIME t{};
        SendMessageW(handle_, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&t));
        return {t.wHour, t.wMinute, t.wSecond, time_.millisecond};
    }
    void SetTime(const platform::TimeOfDay& time) override {
        time_ = time;
        if (!handle_) return;
        SYSTEMTIME t{};
        // The message takes a whole date and time, and a date of zeros would not be valid. Any
        // real day would do, as Time reads back only the time.
        t.wYear = 2000;
        t.wMonth = 1;
        t.wDay = 1;
        t.wHour = static_cast<WORD>(time.hour);
        t.wMinute = static_cast<WORD>(time.minute);
        t.wSecond = static_cast<WORD>(time.second);
        SendMessageW(handle_, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&t));
    }
    // Writes the time by the description's format, one run of equal characters at a time. With
    // 7:05, "H:mm" gives "7:05" and "HH:mm" gives "07:05": a run of two or more pads to two
    // digits. Characters that are no field are copied as they stand.
    std::string Text() const override {
        const platform::TimeOfDay t = Time();
        std::string out;
        for (std::size_t i = 0; i < format_.size();) {
            const char c = format_[i];
            std::size_t run = 1;
            while (i + run < format_.size() && format_[i + run] == c) ++run;
            const int value = c == 'H' || c == 'h' ? t.hour : c == 'm' ? t.minute : c == 's' ? t.second : -1;
            if (value < 0) {
                out.append(run, c);
            } else {
                char digits[8];
                std::snprintf(digits, sizeof digits, run >= 2 ? "%02d" : "%d", value);
                out += digits;
            }
            i += run;
        }
        return out;
    }
    ui::Size Measure() const override {
        // Measures the time as it reads now; the scroll bar's width makes room for the up-down
        // arrows.
        const SIZE s = TextSize(handle_, Wide(Text()));
        return {static_cast<int>(s.cx) + GetSystemMetrics(SM_CXVSCROLL) + 16, LineHeight(handle_) + 8};
    }

  private:
    std::string format_;
    platform::TimeOfDay time_{};
};

SYSTEMTIME SystemDate(const platform::Date& d) {
    SYSTEMTIME t{};
    t.wYear = static_cast<WORD>(d.year);
    t.wMonth = static_cast<WORD>(d.month);
    t.wDay = static_cast<WORD>(d.day);
    // Sunday 0 .. Saturday 6 (Sakamoto's rule).
    static constexpr int kMonthOffset[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // The rule counts January and February with the year before, so that a leap day falls at the
    // end of the counted year.
    const int y = d.month < 3 ? d.year - 1 : d.year;
    // For 14 September 1752 the sum is 1752 + 438 - 17 + 4 + 4 + 14 = 2195, and 2195 % 7 = 4, a
    // Thursday. The month's index is (9 + 11) % 12 = 8; January gives 0.
    t.wDayOfWeek = static_cast<WORD>((y + y / 4 - y / 100 + y / 400 + kMonthOffset[(d.month + 11) % 12] + d.day) % 7);
    return t;
}

// Packs a date into one number that sorts as dates do: 14 September 1752 becomes 17520914. Month
// and day have two decimal digits each, so neither can run into the next field.
int DateKey(const platform::Date& d) {
    return d.year * 10000 + d.month * 100 + d.day;
}

// The first day the common calendar shows: it knows no date before the Gregorian calendar came
// to the countries whose dates it was written for.
constexpr platform::Date kFirstCalendarDay{1752, 9, 14};

// The common calendar shows no date before kFirstCalendarDay, but a display's year register can
// name any year from 1: such a date is held here as it was given, shown as the calendar's first
// day, and given back unchanged unless the operator picks another day.
class Win32MonthCalendar final : public Win32Control<ui::MonthCalendar> {
  public:
    Win32MonthCalendar(const ui::Node& node, FormWindow& form)
        : Win32Control(node, form, MONTHCAL_CLASSW,
                       WS_TABSTOP | WS_BORDER | MCS_NOTODAY | MCS_NOTODAYCIRCLE),
          first_(node.first),
          last_(node.last) {
        SYSTEMTIME now{};
        GetLocalTime(&now);
        selected_ = {now.wYear, now.wMonth, now.wDay};
    }
    void Realized() override {
        // The lower end goes through Shown as well, since the window must not be given a minimum
        // before its first day. The range is set before the selection, which has to lie within it.
        SYSTEMTIME range[2] = {SystemDate(Shown(first_)), SystemDate(last_)};
        SendMessageW(handle_, MCM_SETRANGE, GDTR_MIN | GDTR_MAX, reinterpret_cast<LPARAM>(range));
        SetSelected(selected_);
    }
    platform::Date Selected() const override { return selected_; }
    void SetSelected(const platform::Date& date) override {
        platform::Date d = date;
        // Dates outside the described range move to its nearer end. This is done with the real
        // dates, before Shown, so selected_ keeps an early date that the range allows.
        if (DateKey(d) < DateKey(first_)) d = first_;
        if (DateKey(d) > DateKey(last_)) d = last_;
        selected_ = d;
        if (!handle_) return;
        SYSTEMTIME t = SystemDate(Shown(d));
        // Should the window report the selection while it is being set, Notify must ignore it:
        // taking the shown date over would replace an early selected_ with 14 September 1752.
        quiet_ = true;
        SendMessageW(handle_, MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&t));
        quiet_ = false;
    }
    LRESULT Notify(const NMHDR& header) override {
        // With quiet_ off the notice is the window's own, and its day replaces selected_,
        // including an early date held there until then.
        if ((header.code == MCN_SELCHANGE || header.code == MCN_SELECT) && !quiet_) {
            const auto& change = reinterpret_cast<const NMSELCHANGE&>(header);
            const SYSTEMTIME& t = change.stSelStart;
            selected_ = {t.wYear, t.wMonth, t.wDay};
        }
        return 0;
    }
    ui::Size Measure() const override {
        RECT r{};
        SendMessageW(handle_, MCM_GETMINREQRECT, 0, reinterpret_cast<LPARAM>(&r));
        return {static_cast<int>(r.right - r.left) + 2, static_cast<int>(r.bottom - r.top) + 2};
    }

  private:
    static platform::Date Shown(const platform::Date& d) {
        return DateKey(d) < DateKey(kFirstCalendarDay) ? kFirstCalendarDay : d;
    }

    platform::Date first_;
    platform::Date last_;
    platform::Date selected_{};
    bool quiet_ = false;
};

// A flat list of root items. items_ holds the window's handles in the order of texts_, so position
// i in both is the same entry; it stays empty until the window is made.
class Win32TreeView final : public Win32Control<ui::TreeView> {
  public:
    Win32TreeView(const ui::Node& node, FormWindow& form)
        : Win32Control(node, form, WC_TREEVIEWW, WS_TABSTOP | TVS_SHOWSELALWAYS | TVS_FULLROWSELECT,
                       WS_EX_CLIENTEDGE),
          texts_(node.items) {}
    void Realized() override {
        for (const std::string& text : texts_) {
            // A copy that can be written to, as pszText is not const. The tree keeps its own copy
            // of the text, so this one may go at the end of the round.
            std::wstring wide = Wide(text);
            TVINSERTSTRUCTW insert{};
            insert.hParent = TVI_ROOT;
            insert.hInsertAfter = TVI_LAST;
            insert.item.mask = TVIF_TEXT;
            insert.item.pszText = wide.data();
            items_.push_back(reinterpret_cast<HTREEITEM>(
                SendMessageW(handle_, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert))));
        }
        SendMessageW(handle_, TVM_SETINDENT, 19, 0);
        // Has to follow the loop, because Select looks the handle up in items_.
        Select(selected_);
    }
    int Count() const override { return static_cast<int>(texts_.size()); }
    std::string NodeText(int index) const override {
        return index >= 0 && index < Count() ? texts_[static_cast<std::size_t>(index)] : std::string();
    }
    int Selected() const override {
        if (!handle_) return selected_;
        // The caret item is the selected one. With none selected the handle is null, which IndexOf
        // does not find, so the result is -1.
        const auto item = reinterpret_cast<HTREEITEM>(SendMessageW(handle_, TVM_GETNEXTITEM, TVGN_CARET, 0));
        return IndexOf(item);
    }
    void Select(int index) override {
        selected_ = index >= 0 && index < Count() ? index : -1;
        if (!handle_) return;
        // The tree sends TVN_SELCHANGED for a selection made by the program too; the flag keeps
        // OnChange for those the operator makes.
        quiet_ = true;
        SendMessageW(handle_, TVM_SELECTITEM, TVGN_CARET,
                     reinterpret_cast<LPARAM>(index >= 0 && index < Count()
                                                  ? items_[static_cast<std::size_t>(index)]
                                                  : nullptr));
        quiet_ = false;
    }
    LRESULT Notify(const NMHDR& header) override {
        if (header.code == TVN_SELCHANGEDW && !quiet_) {
            const auto& change = reinterpret_cast<const NMTREEVIEWW&>(header);
            const int index = IndexOf(change.itemNew.hItem);
            // An index of -1 means that no listed item is selected now, and then OnChange stays
            // silent.
            if (index >= 0) OnChange.Fire(index);
        }
        return 0;
    }
    ui::Size Measure() const override {
        int widest = 0;
        for (const std::string& text : texts_)
            widest = std::max(widest, static_cast<int>(TextSize(handle_, Wide(text)).cx));
        const int row = static_cast<int>(SendMessageW(handle_, TVM_GETITEMHEIGHT, 0, 0));
        const int edge = 2 * GetSystemMetrics(SM_CXEDGE);
        // The 19 is the indent set in Realized and has to change along with it. The height is that
        // of all the rows, so the tree needs no scroll bar at the size it asks for: five rows of
        // 16 take 80 pixels plus the edges.
        return {widest + 2 * 19 + edge + 8, row * Count() + edge + 4};
    }
    HTREEITEM Item(int index) const {
        // Called for its effect: it makes the form's windows, without which items_ would be empty.
        // The index is not checked here; TreeItemOf does that first.
        Handle();
        return items_[static_cast<std::size_t>(index)];
    }

  private:
    int IndexOf(HTREEITEM item) const {
        for (std::size_t i = 0; i < items_.size(); ++i)
            if (items_[i] == item) return static_cast<int>(i);
        return -1;
    }

    std::vector<std::string> texts_;
    std::vector<HTREEITEM> items_;
    int selected_ = -1;
    bool quiet_ = false;
};

// A multi-line edit that Tab leaves, as it leaves any field.
LRESULT CALLBACK MemoKeys(HWND window, UINT message, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR) {
    if (message == WM_GETDLGCODE) {
        // The edit's own answer is taken first and then reduced, so its other wishes, such as the
        // arrow keys, stay. For a Tab key DLGC_WANTALLKEYS must go too, or the edit would still
        // claim the key and the focus would not move on.
        LRESULT code = DefSubclassProc(window, message, w, l);
        const auto* msg = reinterpret_cast<const MSG*>(l);
        if (msg && msg->message == WM_KEYDOWN && msg->wParam == VK_TAB) code &= ~(DLGC_WANTALLKEYS | DLGC_WANTTAB);
        return code & ~DLGC_WANTTAB;
    }
    return DefSubclassProc(window, message, w, l);
}

// The program's side of the text is in the form of the description, the window's side has the CR
// LF line ends a Win32 edit needs. ToCrLf and FromCrLf stand at each crossing, in SetText and
// Text.
class Win32Memo final : public Win32Control<ui::Memo> {
  public:
    Win32Memo(const ui::Node& node, FormWindow& form)
        : Win32Control(node, form, L"EDIT", WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL,
                       node.flat ? 0 : WS_EX_CLIENTEDGE, Wide(ToCrLf(node.text))),
          text_(node.text),
          lines_(node.lines),
          flat_(node.flat) {}
    void Realized() override {
        SetWindowSubclass(handle_, MemoKeys, 1, 0);
        SetText(text_);
    }
    std::string Text() const override { return handle_ ? FromCrLf(TextOf(handle_)) : text_; }
    void SetText(const std::string& text) override {
        text_ = text;
        if (handle_) SetWindowTextW(handle_, Wide(ToCrLf(text)).c_str());
    }
    HBRUSH Colours(HDC dc) override {
        // Only a flat memo takes the colour of the form, so that it looks like text printed on it.
        if (!flat_) return nullptr;
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        return GetSysColorBrush(COLOR_BTNFACE);
    }
    ui::Size Measure() const override {
        const SIZE s = TextSize(handle_, Wide(Text()), true);
        // The width follows the widest line of the text, the height the described number of lines:
        // 4 lines of 13 pixels ask for 4 * 13 + 12 = 64, however long the text is. A longer text
        // scrolls.
        return {static_cast<int>(s.cx) + 12, LineHeight(handle_) * lines_ + 12};
    }

  private:
    std::string text_;
    int lines_;
    bool flat_;
};

// A thread timer of the message loop, not of a form's window: a form's timer runs before the
// form has a window (the about window's colours, a synchronisation armed in a closed window).
class Win32Timer final : public ui::Timer, public NativeComponent {
  public:
    Win32Timer(const ui::TimerDesign& design) : Timer(design.name), interval_(design.interval) {
        if (design.enabled) Start();
    }
    ~Win32Timer() override { Stop(); }
    HWND Handle() const override { return nullptr; }
    void Realize() override {}
    ui::Size Measure() const override { return {}; }
    int Interval() const override { return interval_; }
    void SetInterval(int ms) override {
        interval_ = ms;
        // Starting again makes the new interval count from now; a stopped timer just remembers it
        // for its next Start.
        if (enabled_) Start();
    }
    bool Enabled() const override { return enabled_; }
    void Start() override {
        // Without a window SetTimer picks a new id each time and replaces nothing, so an earlier
        // timer would go on running beside the new one.
        Stop();
        // A negative interval counts as 0, which as an unsigned number would otherwise be a very
        // long wait. Windows raises very short intervals to its own minimum.
        id_ = SetTimer(nullptr, 0, static_cast<UINT>(std::max(interval_, 0)), &Win32Timer::Tick);
        Running()[id_] = this;
        enabled_ = true;
    }
    void Stop() override {
        if (!enabled_) return;
        KillTimer(nullptr, id_);
        Running().erase(id_);
        enabled_ = false;
    }

  private:
    static std::map<UINT_PTR, Win32Timer*>& Running() {
        static std::map<UINT_PTR, Win32Timer*> running;
        return running;
    }
    static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
        // A tick that is still delivered after Stop finds no entry and is dropped. The iterator is
        // not used after the event, whose handler may stop the timer and so erase the entry.
        const auto found = Running().find(id);
        if (found != Running().end()) DeliverTick(*found->second);
    }

    UINT_PTR id_ = 0;
    int interval_;
    bool enabled_ = false;
};

}  // namespace

// Gives back an object without a window, so a description can be built without any being made. A
// kind with no case here is an error of the description and throws std::logic_error with its
// number.
std::unique_ptr<ui::Control> MakeControl(const ui::Node& node, FormWindow& form) {
    switch (node.kind) {
        case ui::Kind::Label:
            return std::make_unique<Win32Label>(node, form);
        case ui::Kind::Edit:
            return std::make_unique<Win32Edit>(node, form);
        case ui::Kind::ComboBox:
            return std::make_unique<Win32ComboBox>(node, form);
        case ui::Kind::CheckBox:
            return std::make_unique<Win32CheckBox>(node, form);
        case ui::Kind::SpeedButton:
            return std::make_unique<Win32SpeedButton>(node, form);
        case ui::Kind::GroupBox:
            return std::make_unique<Win32GroupBox>(node, form);
        case ui::Kind::TimePicker:
            return std::make_unique<Win32TimePicker>(node, form);
        case ui::Kind::MonthCalendar:
            return std::make_unique<Win32MonthCalendar>(node, form);
        case ui::Kind::TreeView:
            return std::make_unique<Win32TreeView>(node, form);
        case ui::Kind::Memo:
            return std::make_unique<Win32Memo>(node, form);
        default:
            throw std::logic_error("no control of kind " + std::to_string(static_cast<int>(node.kind)));
    }
}

std::unique_ptr<ui::Timer> MakeTimer(const ui::TimerDesign& design) {
    return std::make_unique<Win32Timer>(design);
}

// Tests Enabled once more, so that a call for a stopped timer does nothing, whoever makes it.
void DeliverTick(ui::Timer& timer) {
    if (timer.Enabled()) timer.OnTimer.Fire();
}

// Casts across from the component's interface to the native side of the same object; the result is
// nullptr for a component that has none. The const is dropped because callers may hold a const
// reference while the native side has to make windows.
NativeComponent* NativeOf(const ui::Component& component) {
    return dynamic_cast<NativeComponent*>(const_cast<ui::Component*>(&component));
}

// Makes the form's windows if they are not there yet. The result is nullptr for a control of
// another realisation, and for a component without a window.
HWND HandleOf(const ui::Control& control) {
    const NativeComponent* native = NativeOf(control);
    return native ? native->Handle() : nullptr;
}

HWND DroppedListOf(const ui::ComboBox& list) {
    const auto* native = dynamic_cast<const Win32ComboBox*>(&list);
    if (!native) return nullptr;
    // The list's window becomes known in Realized, so the windows have to be made before List is
    // asked.
    native->Handle();
    return native->List();
}

HTREEITEM TreeItemOf(const ui::TreeView& tree, int index) {
    const auto* native = dynamic_cast<const Win32TreeView*>(&tree);
    // The index is checked against the texts, which are there from the start, so a wrong index
    // gives nullptr without making any window.
    return native && index >= 0 && index < native->Count() ? native->Item(index) : nullptr;
}

}  // namespace platform::win32
