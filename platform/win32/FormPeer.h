// A form's window on Win32: a top-level window of the program's own class whose children are
// the form's controls, laid out by the toolkit-neutral layout from the form's description. It
// hands every control the notifications that control sends, runs its own modal loop, and keeps
// the fonts and the tooltips its controls share.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Form.h"
#include "platform/win32/Controls.h"

namespace platform::win32 {

class FormWindow final : public ui::FormPeer {
  public:
    FormWindow(const ui::FormDesign& design, ui::FormEvents& events);
    ~FormWindow() override;

    std::string Caption() const override;
    void Show() override;
    void Hide() override;
    void Close() override;
    void ShowModal() override;
    bool Visible() const override;
    bool Modal() const override { return modal_; }
    ui::Component* Find(std::string_view name) const override;
    std::vector<ui::Component*> Components() const override;

    // Makes the form's window and its controls' windows, laid out, if they are not made yet: when
    // the form is first shown, or first asked for a window.
    void Realize();
    // The form's window; nullptr until it is made.
    HWND Window() const { return window_; }
    bool EscapeCloses() const { return frame_ == ui::Frame::FixedDialog; }
    bool IsMain() const { return frame_ == ui::Frame::MainWindow; }

    // What the controls share.
    HFONT FontFor(const ui::Font& font);
    HFONT FormFont() const { return formFont_; }
    void Register(HWND control, NativeComponent* component) { byHandle_[control] = component; }
    void SetTip(HWND control, const std::string& tip);
    // The tooltip the form has for control; "" for none.
    std::string TipOf(HWND control) const;
    // The form's speed buttons in the order they were made: the arrow keys move among them.
    const std::vector<NativeComponent*>& SpeedButtons() const { return speedButtons_; }
    void AddSpeedButton(NativeComponent* button) { speedButtons_.push_back(button); }
    // The control whose window is handle; nullptr for none of this form's.
    NativeComponent* ComponentOf(HWND handle) const;

    // Runs report once, after the form's first paint.
    void OnFirstPaint(std::function<void()> report) { firstPaint_ = std::move(report); }

    // The form whose window is handle (or holds it); nullptr for none.
    static FormWindow* Of(HWND handle);
    // Every form alive, in the order they were made.
    static const std::vector<FormWindow*>& All();

  private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM w, LPARAM l);
    LRESULT Handle(UINT message, WPARAM w, LPARAM l);
    void LayOut(const ui::FormDesign& design);
    void ArrangeTabOrder(const ui::FormDesign& design);
    void FirstShow();

    ui::FormEvents& events_;
    ui::Frame frame_;
    ui::FormDesign design_;  // kept: the controls' nodes are its own
    HWND window_ = nullptr;
    HWND tips_ = nullptr;
    std::vector<HWND> tools_;  // the controls with a tooltip
    LOGFONTW formLog_{};
    HFONT formFont_ = nullptr;
    std::map<const ui::Node*, ui::Control*> byNode_;
    HWND focus_ = nullptr;                  // the control that had the focus when it was left
    std::vector<HWND> disabled_;            // the windows a modal run disabled
    std::function<void()> firstPaint_;
    std::map<std::string, HFONT> fonts_;
    std::vector<std::unique_ptr<ui::Component>> components_;
    std::map<HWND, NativeComponent*> byHandle_;
    std::vector<NativeComponent*> speedButtons_;
    ui::Size client_{};
    bool modal_ = false;
    bool closed_ = false;
    bool shownOnce_ = false;
};

HWND HandleOf(const ui::Form& form);

}  // namespace platform::win32
