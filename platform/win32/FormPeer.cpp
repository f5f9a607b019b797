/*
 * Turns a form's description into a Win32 window with its controls and carries messages between
 * the two. The constructor builds only the control and timer objects; Realize makes the windows,
 * then runs LayOut and ArrangeTabOrder, which need the handles to exist. Show and ShowModal call
 * Realize themselves, so a window is made when it is first wanted. Procedure finds the FormWindow
 * in the window's user data, and Handle passes notifications to the control that ComponentOf
 * finds. Forms() lists the forms for the whole program: Dispatch uses it to find a message's form,
 * ShowModal to disable the others.
 */
#include "platform/win32/FormPeer.h"

#include <commctrl.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "platform/win32/Native.h"
#include "platform/win32/Text.h"

namespace platform::win32 {

namespace {

constexpr wchar_t kFormClass[] = L"HT527xForm";

// The pointers do not own: the constructor adds a form and the destructor takes it out. Being a
// local static, the list exists by its first use.
std::vector<FormWindow*>& Forms() {
    static std::vector<FormWindow*> forms;
    return forms;
}

LOGFONTW MessageFont() {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    return metrics.lfMessageFont;
}

// The height of a font's lines, ascent and descent together.
int HeightOf(HFONT font) {
    // The font must be selected into a device context to be measured, and the old one put back
    // before the caller deletes the font.
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return metrics.tmHeight;
}

int LinesOf(const LOGFONTW& font) {
    HFONT handle = CreateFontIndirectW(&font);
    const int height = HeightOf(handle);
    DeleteObject(handle);
    return height;
}

// The font a description asks for, from the font around it.
LOGFONTW Apply(LOGFONTW font, const ui::Font& wanted) {
    // An empty family keeps the face of the font around it.
    if (!wanted.family.empty()) {
        const std::wstring family = Wide(wanted.family);
        wcsncpy(font.lfFaceName, family.c_str(), LF_FACESIZE - 1);
        // wcsncpy writes no terminator when the name fills the space, so the last element is set
        // by hand and longer names are cut.
        font.lfFaceName[LF_FACESIZE - 1] = L'\0';
    }
    // The first size given wins: pixels, then line height, then percent. A negative lfHeight asks
    // for a character height, without the internal leading that a positive one would include.
    if (wanted.pixels > 0) {
        font.lfHeight = -wanted.pixels;
    } else if (wanted.lineHeight > 0) {
        // The largest size whose lines are at most that high.
        int size = wanted.lineHeight;
        // Each step makes and measures a real font, as line height does not follow from size by a
        // fixed rule. For a line height of 16 it tries 16, 15, 14 and so on until the lines
        // measure 16 or less.
        for (; size > 1; --size) {
            font.lfHeight = -size;
            if (LinesOf(font) <= wanted.lineHeight) break;
        }
        // Needed when the loop ends without a fit, or never runs for a height of 1: size is then 1
        // and not yet in font.
        font.lfHeight = -size;
    } else if (wanted.percent != 100) {
        // The sign survives, so the height stays a character height: -12 at 150 percent gives -18.
        // Division cuts towards zero: -11 at 90 percent gives -9.
        font.lfHeight = font.lfHeight * wanted.percent / 100;
    }
    // Bold and underline can only be added here; a description without them keeps what the
    // surrounding font has.
    if (wanted.bold) font.lfWeight = FW_BOLD;
    if (wanted.underline) font.lfUnderline = TRUE;
    // Zero lets the system choose the width that suits the new height, where an inherited width
    // could distort the letters.
    font.lfWidth = 0;
    return font;
}

// Holds just the fields Apply can make differ between fonts of one form; the rest come from the
// same formLog_ or are fixed. A bold Arial of 12 pixels gives "Arial/-12/700/0".
std::wstring KeyOf(const LOGFONTW& font) {
    return std::wstring(font.lfFaceName) + L"/" + std::to_wstring(font.lfHeight) + L"/" +
           std::to_wstring(font.lfWeight) + L"/" + std::to_wstring(font.lfUnderline);
}

// The controls Tab visits, in order: every control that takes the focus in the order made,
// then the design's fields put one after the other as it lists them, then the buttons and
// links in their order, each moved after the one before it.
std::vector<HWND> TabChain(const std::vector<HWND>& made, const std::vector<HWND>& order) {
    // The first entry of order stays where it was made and anchors the rest. With A B C D made and
    // the order D, B, the result is A C D B.
    std::vector<HWND> chain = made;
    for (std::size_t i = 1; i < order.size(); ++i) {
        auto moved = std::find(chain.begin(), chain.end(), order[i]);
        // A control named in the order but without a tab stop is not in the chain and is passed
        // over.
        if (moved == chain.end()) continue;
        chain.erase(moved);
        // Searched only after the erase, which shifts the elements and invalidates earlier
        // iterators.
        auto after = std::find(chain.begin(), chain.end(), order[i - 1]);
        chain.insert(after == chain.end() ? chain.end() : after + 1, order[i]);
    }
    return chain;
}

}  // namespace

FormWindow::FormWindow(const ui::FormDesign& design, ui::FormEvents& events)
    : events_(events), frame_(design.frame), design_(design) {
    Forms().push_back(this);
    // The base for each font of this form: FontFor applies a control's own wishes on top of it.
    formLog_ = Apply(MessageFont(), design_.font);
    // The controls, depth first, as the layout lists them; their windows come with the form's.
    std::function<void(const ui::Node&, ui::Control*)> build = [&](const ui::Node& box, ui::Control* group) {
        for (const ui::Cell& cell : box.cells) {
            const ui::Node& node = cell.node;
            if (node.kind == ui::Kind::Stretch) continue;
            if (ui::IsBox(node.kind)) {
                // A box has no control of its own, so its cells keep the group box that surrounds
                // it, or null outside one.
                build(node, group);
                continue;
            }
            std::unique_ptr<ui::Control> control = MakeControl(node, *this);
            control->SetParent(group);
            ui::Control* raw = control.get();
            // The key is the node's address, so LayOut finds a control only through the very node
            // it was built from, not through an equal copy.
            byNode_[&node] = raw;
            // The order of this list is the order in which windows are made and the starting point
            // of the tab order.
            components_.push_back(std::move(control));
            // Only the first cell of a group box is entered, and only if it is a box; its controls
            // get the group box as parent.
            if (node.kind == ui::Kind::GroupBox && !node.cells.empty()) {
                const ui::Node& content = node.cells.front().node;
                if (ui::IsBox(content.kind)) build(content, raw);
            }
        }
    };
    build(design_.content, nullptr);
    for (const ui::TimerDesign& timer : design_.timers) components_.push_back(MakeTimer(timer));
    // A tab order naming a control the form does not have is a fault of the program.
    for (const std::string& name : design_.tabOrder)
        if (!dynamic_cast<const ui::Control*>(Find(name)))
            throw std::logic_error(design_.name + ": no control " + name + " to tab to");
}

void FormWindow::Realize() {
    if (window_) return;
    // Runs once for all forms, as a class name can be registered only once in a process; a failure
    // is remembered too, and each later call throws.
    static const bool registered = [] {
        WNDCLASSEXW form{};
        form.cbSize = sizeof form;
        form.lpfnWndProc = &FormWindow::Procedure;
        form.hInstance = GetModuleHandleW(nullptr);
        form.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        // Windows takes a system colour as a class brush in the form of its index plus one.
        form.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        form.lpszClassName = kFormClass;
        form.hIcon = ProgramIcon(false);
        form.hIconSm = ProgramIcon(true);
        return RegisterClassExW(&form) != 0;
    }();
    if (!registered) throw std::runtime_error("cannot register the forms' window class");

    DWORD style = 0;
    DWORD exStyle = WS_EX_CONTROLPARENT;
    switch (frame_) {
        case ui::Frame::MainWindow:
            style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
            exStyle |= WS_EX_APPWINDOW;
            break;
        case ui::Frame::FixedDialog:
            style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
            exStyle |= WS_EX_DLGMODALFRAME;
            break;
        case ui::Frame::Borderless:
            style = WS_POPUP;
            break;
    }
    // The result is not used because Procedure stores the handle in window_ during WM_NCCREATE,
    // reaching this object through the last argument. The size of 100 by 100 is provisional;
    // LayOut sets the real one.
    CreateWindowExW(exStyle, kFormClass, Wide(design_.caption).c_str(), style, CW_USEDEFAULT,
                    CW_USEDEFAULT, 100, 100, nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (!window_) throw std::runtime_error("cannot create the window of " + design_.name);

    // Must be set before LayOut, which takes the height of group box captions from it.
    formFont_ = FontFor({});
    SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(formFont_), FALSE);
    // One tooltip window serves every form: each is a window of its own to the window system.
    static HWND tips = [] {
        HWND made = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                    WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
        // With a maximum width set, the tooltip breaks long text into lines of up to 600 pixels;
        // otherwise it would stay on one line.
        SendMessageW(made, TTM_SETMAXTIPWIDTH, 0, 600);
        return made;
    }();
    tips_ = tips;
    // All windows must exist before LayOut moves them and ArrangeTabOrder reads their styles.
    for (const auto& component : components_) NativeOf(*component)->Realize();
    LayOut(design_);
    ArrangeTabOrder(design_);
}

FormWindow::~FormWindow() {
    // The controls' handlers must not run while the window is torn down.
    for (auto& component : components_)
        if (auto* timer = dynamic_cast<ui::Timer*>(component.get())) timer->Stop();
    // The shared tooltip window outlives this form, so its entries for these controls have to be
    // removed while window_ is still valid.
    for (HWND tool : tools_) {
        TOOLINFOW info{};
        info.cbSize = TTTOOLINFOW_V2_SIZE;
        info.hwnd = window_;
        info.uId = reinterpret_cast<UINT_PTR>(tool);
        SendMessageW(tips_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&info));
    }
    byHandle_.clear();
    if (window_) {
        // Destroying the window sends more messages; with the user data cleared, Procedure gives
        // them to DefWindowProcW and not to this half-dismantled object.
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
    components_.clear();
    // Fonts go last, when no control window that might draw with them is left.
    for (auto& [key, font] : fonts_) DeleteObject(font);
    std::erase(Forms(), this);
}

// Measures the controls, lets ui::LayOut compute the places, moves the windows there and then fits
// the form around the result. Needs the windows and formFont_, so it runs after they are made.
void FormWindow::LayOut(const ui::FormDesign& design) {
    const auto measure = [this](const ui::Node& node) -> ui::Size {
        const auto found = byNode_.find(&node);
        // Boxes and stretches have no control and so no size of their own.
        if (found == byNode_.end()) return {};
        return NativeOf(*found->second)->Measure();
    };
    ui::LayoutMetrics metrics;
    // A group box's caption takes the height of the form's font.
    metrics.groupTop = HeightOf(formFont_) + 2;
    const ui::FormLayout layout = ui::LayOut(design, measure, metrics);
    for (const ui::Placement& place : layout.places) {
        const auto found = byNode_.find(place.node);
        if (found == byNode_.end()) continue;
        const ui::Rect& r = place.onForm;
        SetWindowPos(HandleOf(*found->second), nullptr, r.left, r.top, r.width, r.height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // A pass of its own, so that each control is told only after all of them have been moved.
    for (auto& [node, control] : byNode_) NativeOf(*control)->Placed();
    client_ = layout.client;
    RECT frame{0, 0, client_.width, client_.height};
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_EXSTYLE)));
    // AdjustWindowRectEx moves the left and top edges below zero, so the size is a difference: a
    // client 300 wide with borders of 8 runs from -8 to 308 and needs 316.
    SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void FormWindow::ArrangeTabOrder(const ui::FormDesign& design) {
    std::vector<HWND> made;
    std::vector<HWND> groups;
    for (const auto& component : components_) {
        const auto* control = dynamic_cast<const ui::Control*>(component.get());
        if (!control) continue;
        HWND handle = HandleOf(*control);
        if (dynamic_cast<const ui::GroupBox*>(control)) groups.push_back(handle);
        const LONG_PTR style = GetWindowLongPtrW(handle, GWL_STYLE);
        // The window's real style decides, so a control without WS_TABSTOP never enters the chain.
        if (style & WS_TABSTOP) made.push_back(handle);
    }
    std::vector<HWND> order;
    for (const std::string& name : design.tabOrder)  // each checked when the form was built
        order.push_back(HandleOf(*dynamic_cast<const ui::Control*>(Find(name))));
    // Appending these makes TabChain put them behind the last field of the design. If the design
    // lists no fields, the first one keeps its place and the others gather after it.
    for (HWND handle : made) {
        const auto* native = ComponentOf(handle);
        const auto* component = dynamic_cast<const ui::Component*>(native);
        if (dynamic_cast<const ui::SpeedButton*>(component) || dynamic_cast<const ui::Label*>(component))
            order.push_back(handle);
    }
    // Z order is the order Tab visits; the group boxes lie under the controls in them.
    HWND after = HWND_TOP;
    // Each window is inserted directly behind the one before it, so the Z order ends up the same
    // as the chain.
    for (HWND handle : TabChain(made, order)) {
        SetWindowPos(handle, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        after = handle;
    }
    for (HWND group : groups)
        SetWindowPos(group, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Equal wishes share one font. The form owns the handle until its destructor runs, so callers must
// not delete it.
HFONT FormWindow::FontFor(const ui::Font& font) {
    const LOGFONTW wanted = Apply(formLog_, font);
    const std::string key = Narrow(KeyOf(wanted));
    // Indexing adds an empty entry for a new key; if creating the font fails the entry stays null
    // and the next call tries again.
    auto& handle = fonts_[key];
    if (!handle) handle = CreateFontIndirectW(&wanted);
    return handle;
}

void FormWindow::SetTip(HWND control, const std::string& tip) {
    std::wstring text = Wide(tip);
    TOOLINFOW info{};
    info.cbSize = TTTOOLINFOW_V2_SIZE;
    // The first flag says that uId is a window handle; the second lets the tooltip watch the
    // control's mouse messages itself, so the message loop need not relay them.
    info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    info.hwnd = window_;
    info.uId = reinterpret_cast<UINT_PTR>(control);
    // Asked with no text: the tooltip would copy its text into a buffer given here.
    info.lpszText = nullptr;
    // Zero means the tooltip does not know this control yet, so it is added; otherwise only its
    // text is replaced. Thus tools_ holds a control once, however often its tip changes.
    if (SendMessageW(tips_, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&info)) == 0) {
        info.lpszText = text.data();
        SendMessageW(tips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
        tools_.push_back(control);
    } else {
        info.lpszText = text.data();
        SendMessageW(tips_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
    }
}

std::string FormWindow::TipOf(HWND control) const {
    wchar_t text[1024] = {};
    TOOLINFOW info{};
    info.cbSize = TTTOOLINFOW_V2_SIZE;
    info.hwnd = window_;
    info.uId = reinterpret_cast<UINT_PTR>(control);
    info.lpszText = text;
    // The count is the buffer's size in characters, terminator included. For a control without a
    // tip the zeroed buffer yields an empty string.
    SendMessageW(tips_, TTM_GETTEXTW, 1024, reinterpret_cast<LPARAM>(&info));
    return Narrow(text);
}

NativeComponent* FormWindow::ComponentOf(HWND handle) const {
    const auto found = byHandle_.find(handle);
    return found == byHandle_.end() ? nullptr : found->second;
}

FormWindow* FormWindow::Of(HWND handle) {
    // A form whose window is not made yet has a null window_, which a null handle would match.
    // Messages posted to the thread carry such a handle.
    if (!handle) return nullptr;
    HWND root = GetAncestor(handle, GA_ROOT);
    for (FormWindow* form : Forms())
        if (form->window_ == root || form->window_ == handle) return form;
    return nullptr;
}

const std::vector<FormWindow*>& FormWindow::All() {
    return Forms();
}

std::string FormWindow::Caption() const {
    // Once the window exists its own text counts, so later changes of the caption are seen.
    return window_ ? TextOf(window_) : design_.caption;
}

void FormWindow::FirstShow() {
    // Centred on the screen.
    RECT r;
    GetWindowRect(window_, &r);
    RECT work{};
    // The work area leaves out the taskbar.
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int width = static_cast<int>(r.right - r.left);
    const int height = static_cast<int>(r.bottom - r.top);
    const int spareX = static_cast<int>(work.right - work.left) - width;
    const int spareY = static_cast<int>(work.bottom - work.top) - height;
    // Half the spare room goes on each side: 800 pixels in a work area of 1920 leave 1120, so the
    // window starts 560 in. A window too large for the area starts at its corner, keeping the
    // caption reachable.
    SetWindowPos(window_, nullptr, static_cast<int>(work.left) + std::max(0, spareX / 2),
                 static_cast<int>(work.top) + std::max(0, spareY / 2), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void FormWindow::Show() {
    Realize();
    // A form already on screen is left alone and Shown is not raised again.
    if (IsWindowVisible(window_)) return;
    if (!shownOnce_) {
        // Centred only the first time, so a window the user has moved comes back where it was.
        shownOnce_ = true;
        FirstShow();
    }
    // Reset before Shown is raised: a handler that calls Close at once then still ends the loop in
    // ShowModal.
    closed_ = false;
    ShowWindow(window_, SW_SHOW);
    SetForegroundWindow(window_);
    // The control that last had the focus keeps it if it can still take it; otherwise the first
    // tab stop does.
    if (!focus_ || !IsWindowEnabled(focus_) || !IsWindowVisible(focus_))
        focus_ = GetNextDlgTabItem(window_, nullptr, FALSE);
    if (focus_) ::SetFocus(focus_);
    events_.Shown();
}

// Unlike Close, this raises no event and leaves closed_ alone, so a modal loop keeps running.
void FormWindow::Hide() {
    if (window_) ShowWindow(window_, SW_HIDE);
}

// Closing hides the window and does not destroy it, so Show can bring the form back with its
// contents.
void FormWindow::Close() {
    events_.Closing();
    closed_ = true;
    // The window that waited for this one gets the keyboard back before this one goes.
    if (modal_) {
        // Were the others still disabled when this window hides, Windows would find none of them
        // to activate and could pass activation to another program.
        for (HWND disabled : disabled_) EnableWindow(disabled, TRUE);
        disabled_.clear();
    }
    if (window_) ShowWindow(window_, SW_HIDE);
}

void FormWindow::ShowModal() {
    // The main window has nothing to wait for it, so this returns at once without a loop of its
    // own.
    if (IsMain()) {
        Show();
        return;
    }
    Realize();
    // Owned by the window that opened it (the active one) or else the main window: a window
    // manager keeps it with the window that waits for it.
    HWND owner = nullptr;
    HWND active = GetActiveWindow();
    if (active && active != window_ && IsWindowVisible(active) && Of(active)) owner = active;
    if (!owner)
        for (FormWindow* form : Forms())
            if (form->IsMain() && IsWindowVisible(form->window_)) owner = form->window_;
    // For a top-level window this index sets the owner, not a parent.
    SetWindowLongPtrW(window_, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
    // The other windows take no input meanwhile.
    disabled_.clear();
    // Only windows that were enabled are noted, which makes nesting work: if the main window opens
    // A and A opens B, B disables only A, and closing B leaves the main window disabled until A
    // closes.
    for (FormWindow* form : Forms())
        if (form != this && IsWindowVisible(form->window_) && IsWindowEnabled(form->window_)) {
            EnableWindow(form->window_, FALSE);
            disabled_.push_back(form->window_);
        }
    // Set before Show, so that a Close called from the Shown handler already enables the other
    // windows.
    modal_ = true;
    Show();
    MSG msg;
    while (!closed_) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        // GetMessageW gives 0 for WM_QUIT and -1 for an error; both end the wait.
        if (got <= 0) {
            // The program is ending: the loop that runs it sees the quit too.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        Dispatch(msg);
    }
    // Does the work when the loop ended by a quit; after Close the list is already empty.
    for (HWND disabled : disabled_) EnableWindow(disabled, TRUE);
    disabled_.clear();
    modal_ = false;
    if (owner && IsWindowVisible(owner)) SetActiveWindow(owner);
}

bool FormWindow::Visible() const {
    return window_ && IsWindowVisible(window_) != FALSE;
}

// Gives the first match, or nullptr. Timers are searched too, so a caller that needs a control
// must check the type.
ui::Component* FormWindow::Find(std::string_view name) const {
    for (const auto& component : components_)
        if (component->Name() == name) return component.get();
    return nullptr;
}

std::vector<ui::Component*> FormWindow::Components() const {
    std::vector<ui::Component*> all;
    for (const auto& component : components_) all.push_back(component.get());
    return all;
}

LRESULT CALLBACK FormWindow::Procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    // The first message that carries the creation parameters. Any that arrive earlier find no user
    // data and get default handling below.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        // Messages come before CreateWindowEx returns the window.
        static_cast<FormWindow*>(create->lpCreateParams)->window_ = window;
    }
    auto* self = reinterpret_cast<FormWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return DefWindowProcW(window, message, w, l);
    return self->Handle(message, w, l);
}

LRESULT FormWindow::Handle(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case WM_COMMAND:
            // l holds the control's window for a notification and is zero for a command such as
            // the IDCANCEL that IsDialogMessageW sends for Escape.
            if (l) {
                if (NativeComponent* control = ComponentOf(reinterpret_cast<HWND>(l)))
                    control->Command(HIWORD(w));
            } else if (LOWORD(w) == IDCANCEL && EscapeCloses()) {
                Close();  // Escape does what the close box does
            }
            return 0;
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(l);
            if (NativeComponent* control = ComponentOf(header->hwndFrom)) return control->Notify(*header);
            break;
        }
        case WM_MEASUREITEM: {
            // A list asks while it is made; it sets its rows' height itself once made.
            auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(l);
            // The list's handle is not known to ComponentOf at this point, so the form answers
            // with a provisional height.
            if (item->CtlType == ODT_COMBOBOX) {
                item->itemHeight = 16;
                return TRUE;
            }
            break;
        }
        case WM_DRAWITEM: {
            const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(l);
            if (NativeComponent* control = ComponentOf(item->hwndItem)) {
                control->DrawItem(*item);
                return TRUE;
            }
            break;
        }
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORBTN:
            // Without a control or a brush of its own, the message falls through to the system's
            // colours.
            if (NativeComponent* control = ComponentOf(reinterpret_cast<HWND>(l)))
                if (HBRUSH brush = control->Colours(reinterpret_cast<HDC>(w)))
                    return reinterpret_cast<LRESULT>(brush);
            break;
        case WM_CLOSE:
            Close();
            return 0;
        case WM_ACTIVATE:
            if (LOWORD(w) == WA_INACTIVE) {
                HWND focus = GetFocus();
                // Only a focus on one of this form's controls is remembered, not one on the form
                // itself.
                if (focus && IsChild(window_, focus)) focus_ = focus;
            } else if (focus_ && IsWindow(focus_) && IsWindowEnabled(focus_)) {
                ::SetFocus(focus_);
                // Default handling would set the focus to the form's window and undo the line
                // above.
                return 0;
            }
            break;
        case WM_SETCURSOR:
            // A control's default handling asks its parent first, so TRUE here keeps the wait
            // cursor over the controls as well.
            if (WaitCursorShown()) {
                SetCursor(LoadCursorW(nullptr, IDC_WAIT));
                return TRUE;
            }
            break;
        case WM_PAINT:
            if (firstPaint_) {
                // The default painting comes first, so the report is made only once the window has
                // really been painted.
                LRESULT done = DefWindowProcW(window_, message, w, l);
                auto report = std::move(firstPaint_);
                // Emptied before the call, so a paint that the report itself causes does not
                // report again; a move alone does not promise an empty source.
                firstPaint_ = nullptr;
                report();
                return done;
            }
            break;
        default:
            break;
    }
    return DefWindowProcW(window_, message, w, l);
}

// Asking for the handle makes the form's windows if needed. A peer of another kind gives nullptr.
HWND HandleOf(const ui::Form& form) {
    auto* peer = dynamic_cast<FormWindow*>(&form.Peer());
    if (!peer) return nullptr;
    peer->Realize();
    return peer->Window();
}

void Dispatch(MSG& msg) {
    // IsDialogMessageW handles Tab, the arrow keys, Enter and Escape for the form. When it returns
    // true it has already dispatched the message, and sending it on would deliver it twice.
    if (FormWindow* form = FormWindow::Of(msg.hwnd))
        if (IsDialogMessageW(form->Window(), &msg)) return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

}  // namespace platform::win32
