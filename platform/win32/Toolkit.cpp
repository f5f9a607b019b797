// The toolkit realised with the Win32 API and the common controls: StartToolkit for a program
// linked with this folder.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>
#include <psapi.h>
#include <shlwapi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// platform::MessageBox is the program's own, not the API's macro.
#undef MessageBox

#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Toolkit.h"
#include "platform/win32/Gdiplus.h"
#include "platform/win32/Native.h"
#include "platform/win32/Text.h"

namespace platform::win32 {

namespace {

// Large icon first, small one second; the toolkit's constructor fills them and its destructor
// destroys them.
HICON icons[2] = {nullptr, nullptr};
// Counts sleeps that overlap or nest, so only the first to begin and the last to end change the
// cursor.
int waitDepth = 0;

// Only a wake-up: the message carries no data, and the actions themselves wait in the toolkit's
// queue.
constexpr UINT kPosted = WM_APP + 1;
constexpr wchar_t kPostClass[] = L"HT527xPosted";

MsgResult ShowWin32MessageBox(const MessageBoxCall& call) {
    // With no owner window, MB_TASKMODAL is what disables this thread's other top-level windows
    // while the box is up.
    UINT flags = MB_TASKMODAL | MB_SETFOREGROUND;
    switch (call.icon) {
        case MsgIcon::Error:
            flags |= MB_ICONERROR;
            break;
        case MsgIcon::Information:
            flags |= MB_ICONINFORMATION;
            break;
        case MsgIcon::Question:
            flags |= MB_ICONQUESTION;
            break;
        case MsgIcon::None:
            break;
    }
    flags |= call.buttons == MsgButtons::OkCancel ? MB_OKCANCEL : MB_OK;
    // No owner window; an empty caption is a blank title (a null one would be "Error").
    const std::wstring caption = Wide(call.caption);
    return ::MessageBoxW(nullptr, Wide(call.text).c_str(), caption.c_str(), flags) == IDCANCEL
               ? MsgResult::Cancel
               : MsgResult::Ok;
}

class WaitCursor final : public SleepObserver {
  public:
    void SleepBegins(std::uint32_t) override {
        if (waitDepth++ == 0) SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    }
    void SleepEnds() override {
        if (waitDepth > 0 && --waitDepth == 0) SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    }
};

// The program's icon from its PNG picture, at the size Windows asks for.
HICON IconFromPng(std::span<const unsigned char> png, int size) {
    if (png.empty()) return nullptr;
    IStream* stream = SHCreateMemStream(png.data(), static_cast<UINT>(png.size()));
    if (!stream) return nullptr;
    HICON icon = nullptr;
    {
        // GDI+ may read from the stream for as long as the picture lives, so this scope must close
        // before the stream is released.
        Gdiplus::Bitmap picture(stream);
        Gdiplus::Bitmap scaled(size, size, PixelFormat32bppARGB);
        {
            Gdiplus::Graphics g(&scaled);
            g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
            g.DrawImage(&picture, 0, 0, size, size);
        }
        // Makes a new icon that the caller has to destroy; if it fails, icon stays null.
        scaled.GetHICON(&icon);
    }
    stream->Release();
    return icon;
}

// Finds the encoder by MIME type; clsid is set only when the result is true. The byte count
// exceeds count times the structure size because the strings the entries point to share the
// buffer, which must therefore outlive the search.
bool PngEncoder(CLSID& clsid) {
    UINT count = 0;
    UINT bytes = 0;
    Gdiplus::GetImageEncodersSize(&count, &bytes);
    if (bytes == 0) return false;
    std::vector<unsigned char> buffer(bytes);
    auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    Gdiplus::GetImageEncoders(count, bytes, encoders);
    for (UINT i = 0; i < count; ++i)
        if (std::wstring(encoders[i].MimeType) == L"image/png") {
            clsid = encoders[i].Clsid;
            return true;
        }
    return false;
}

double MillisecondsSinceLaunch() {
    if (const std::optional<double> noted = ui::MillisecondsSinceNotedLaunch()) return *noted;
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const auto ticks = [](const FILETIME& t) {
        return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    // File times count units of 100 ns, so 2,500,000 ticks divided by 1e4 are 250 ms.
    return static_cast<double>(ticks(now) - ticks(created)) / 1e4;
}

// Owns what the process needs for its windows: the GDI+ session, the icons, the wait cursor's
// observer and a message-only window that wakes the message loop for posted actions. The hooks it
// installs point back at this object, so it must outlive their use.
class Win32Toolkit final : public ui::Toolkit {
  public:
    Win32Toolkit(int&, char**, const ui::ApplicationInfo& info) {
        Gdiplus::GdiplusStartupInput input;
        // Must precede IconFromPng, which decodes and scales with GDI+.
        Gdiplus::GdiplusStartup(&gdiplus_, &input, nullptr);
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES |
                                                           ICC_DATE_CLASSES | ICC_TREEVIEW_CLASSES |
                                                           ICC_BAR_CLASSES};
        InitCommonControlsEx(&controls);

        WNDCLASSEXW posted{};
        posted.cbSize = sizeof posted;
        posted.lpfnWndProc = &Win32Toolkit::PostedProcedure;
        posted.hInstance = GetModuleHandleW(nullptr);
        posted.lpszClassName = kPostClass;
        RegisterClassExW(&posted);
        postWindow_ = CreateWindowExW(0, kPostClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
        // A window the operator could see: none can be made where no window system is.
        HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                     GetModuleHandleW(nullptr), nullptr);
        if (!postWindow_ || !probe)
            ui::NoWindowSystem(info, "no window system to show the windows on");
        DestroyWindow(probe);
        // Set only after creation, so messages sent while the window was being made find no
        // toolkit; PostedProcedure checks for that.
        SetWindowLongPtrW(postWindow_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

        icons[0] = IconFromPng(info.icon, GetSystemMetrics(SM_CXICON));
        icons[1] = IconFromPng(info.icon, GetSystemMetrics(SM_CXSMICON));
        ui::SetApplicationTitle(info.title);
        SetMessageBoxBody(ShowWin32MessageBox);
        SetSleepObserver(&cursor_);
        ui::SetToolkit(this);
    }

    ~Win32Toolkit() override {
        // Takes the toolkit and its hooks out of reach before anything they use goes away; GDI+
        // shuts down last. Actions still queued are dropped without being run.
        ui::SetToolkit(nullptr);
        SetMessageBoxBody({});
        SetSleepObserver(nullptr);
        DestroyWindow(postWindow_);
        for (HICON& icon : icons)
            if (icon) {
                DestroyIcon(icon);
                icon = nullptr;
            }
        Gdiplus::GdiplusShutdown(gdiplus_);
    }

    std::unique_ptr<ui::FormPeer> BuildForm(const ui::FormDesign& design,
                                            ui::FormEvents& events) override {
        return std::make_unique<FormWindow>(design, events);
    }

    // Ends when the main form is no longer visible, after Quit, or when GetMessageW returns 0 for
    // WM_QUIT or -1 for an error. Visibility is tested again only after a message has been
    // dispatched.
    void Run(ui::Form& main) override {
        quit_ = false;
        main.Show();
        MSG msg;
        // Until the main window closes, whatever other window is still open.
        while (!quit_ && main.Visible()) {
            const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
            if (got <= 0) break;
            Dispatch(msg);
        }
    }

    // May be called from another thread: the lock guards the queue, and the action runs on the
    // thread that owns the window. Queue first, then wake, so that the message cannot arrive
    // before its action. One wake-up may run several actions, and later ones then find the queue
    // empty.
    void Post(std::function<void()> action) override {
        {
            const std::lock_guard lock(mutex_);
            posted_.push_back(std::move(action));
        }
        PostMessageW(postWindow_, kPosted, 0, 0);
    }

    void ProcessEvents() override {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // PeekMessageW has removed the quit message, so it is posted again for the
                // enclosing loop, which would otherwise not see it.
                PostQuitMessage(static_cast<int>(msg.wParam));
                break;
            }
            Dispatch(msg);
        }
        RunPosted();
    }

    // The flag stops Run at its next test, and the quit message wakes a GetMessageW that is
    // waiting. PostQuitMessage acts on the calling thread, so another thread has to go through
    // Post.
    void Quit() override {
        quit_ = true;
        PostQuitMessage(0);
    }

    bool SavePicture(ui::Form& form, const std::string& path) override {
        HWND window = HandleOf(form);
        RECT client{};
        GetClientRect(window, &client);
        // A client rectangle starts at (0, 0), so right and bottom are its width and height. If
        // the call fails they stay 0 and nothing is saved.
        const int width = client.right;
        const int height = client.bottom;
        if (width <= 0 || height <= 0) return false;
        // Drawn whole, then copied from the window as it is on the screen.
        SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        RedrawWindow(window, nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        // Handles messages still pending before the copy; this also runs posted actions.
        ProcessEvents();
        HDC screen = GetDC(window);
        HDC memory = CreateCompatibleDC(screen);
        HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
        // The bitmap has to leave the device context before GDI+ reads it and before it can be
        // deleted.
        SelectObject(memory, old);
        bool saved = false;
        {
            // Scoped so that the GDI+ picture is gone before DeleteObject frees the bitmap it was
            // made from.
            Gdiplus::Bitmap picture(bitmap, nullptr);
            CLSID png{};
            saved = PngEncoder(png) &&
                    picture.Save(Wide(path).c_str(), &png, nullptr) == Gdiplus::Ok;
        }
        DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(window, screen);
        return saved;
    }

    void ReportFirstPaint(ui::Form& form) override {
        auto* peer = dynamic_cast<FormWindow*>(&form.Peer());
        if (!peer) return;
        // Posting from the paint callback lets the paint finish first; the figures are then
        // printed from the queue and the program quits.
        peer->OnFirstPaint([this] {
            Post([this] {
                PrintStartup();
                Quit();
            });
        });
    }

  private:
    static LRESULT CALLBACK PostedProcedure(HWND window, UINT message, WPARAM w, LPARAM l) {
        if (message == kPosted) {
            if (auto* self = reinterpret_cast<Win32Toolkit*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
                self->RunPosted();
            return 0;
        }
        return DefWindowProcW(window, message, w, l);
    }

    // Each action leaves the queue before it runs, so a nested ProcessEvents cannot run it twice.
    // The lock is released by then, so an action may call Post itself; what it adds runs in this
    // same pass.
    void RunPosted() {
        for (;;) {
            std::function<void()> action;
            {
                const std::lock_guard lock(mutex_);
                if (posted_.empty()) return;
                action = std::move(posted_.front());
                posted_.pop_front();
            }
            ui::RunGuarded(action);
        }
    }

    ULONG_PTR gdiplus_ = 0;
    HWND postWindow_ = nullptr;
    WaitCursor cursor_;
    std::mutex mutex_;
    std::deque<std::function<void()>> posted_;
    bool quit_ = false;
};

}  // namespace

void PrintStartup() {
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    std::printf("startup_ms=%.1f\npeak_rss_kb=%lu\n", MillisecondsSinceLaunch(),
                static_cast<unsigned long>(memory.PeakWorkingSetSize / 1024));
    // Pushes the figures out at once, even where standard output is a buffered pipe.
    std::fflush(stdout);
}

HICON ProgramIcon(bool small) {
    return icons[small ? 1 : 0];
}

bool WaitCursorShown() {
    return waitDepth > 0;
}

}  // namespace platform::win32

// The constructor registers the toolkit and the destructor withdraws it, so the caller must keep
// the returned pointer for as long as forms are in use. argc and argv are left as they were.
std::unique_ptr<ui::Toolkit> ui::StartToolkit(int& argc, char** argv, const ui::ApplicationInfo& info) {
    return std::make_unique<platform::win32::Win32Toolkit>(argc, argv, info);
}

// The constructor ignores the command line, so there are no options to describe.
std::string ui::ToolkitOptionsHelp() {
    return {};
}
