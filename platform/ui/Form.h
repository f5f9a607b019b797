// The base of every window: a form built by the current toolkit from its description
// (Design.h), its controls and timers found by designer name, shown modally or not, hidden on
// closing. FormShow and FormClose run guarded on every show and close.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Controls.h"
#include "platform/ui/Design.h"

namespace ui {

// What a form's peer tells the form it belongs to.
class FormEvents {
  public:
    // The form has just been shown (after the toolkit placed it), each time.
    virtual void Shown() = 0;
    // The form is being closed, by Close or by its close box; it is hidden after.
    virtual void Closing() = 0;

  protected:
    ~FormEvents() = default;
};

// A toolkit's side of one form: its window and the native controls in it.
class FormPeer {
  public:
    virtual ~FormPeer() = default;
    virtual std::string Caption() const = 0;
    // Shows the form without a modal loop; one already shown stays as it is.
    virtual void Show() = 0;
    // Hides it without closing: FormClose does not run.
    virtual void Hide() = 0;
    // Closes it as its close box does: Closing, then hidden; a modal run ends.
    virtual void Close() = 0;
    // Shows it and runs a modal loop until it closes; the other windows take no input meanwhile.
    virtual void ShowModal() = 0;
    virtual bool Visible() const = 0;
    // Whether it is shown by ShowModal now.
    virtual bool Modal() const = 0;
    // Its control or timer of that designer name; nullptr when it has none.
    virtual Component* Find(std::string_view name) const = 0;
    // Its controls and timers in the order they were created.
    virtual std::vector<Component*> Components() const = 0;
};

class Form : private FormEvents {
  public:
    // Builds the form, hidden, with the current toolkit (Toolkit.h).
    explicit Form(const FormDesign& design);
    virtual ~Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    const std::string& Name() const { return name_; }
    std::string Caption() const { return peer_->Caption(); }
    Frame FrameKind() const { return frame_; }
    bool HasCloseBox() const { return frame_ != Frame::Borderless; }

    void Show() { peer_->Show(); }
    void Hide() { peer_->Hide(); }
    void Close() { peer_->Close(); }
    // Shows the form modally and returns when it is closed.
    void ShowModal() { peer_->ShowModal(); }
    bool Visible() const { return peer_->Visible(); }
    bool Modal() const { return peer_->Modal(); }

    Component* FindComponent(std::string_view name) const { return peer_->Find(name); }
    std::vector<Component*> Components() const { return peer_->Components(); }
    // The control or timer of that name and kind. A window asks only for what its description
    // holds, so one that is missing or of another kind is a fault of the program: it throws
    // std::logic_error.
    template <typename T>
    T* Find(std::string_view name) const {
        T* typed = dynamic_cast<T*>(FindComponent(name));
        if (!typed)
            throw std::logic_error(name_ + " has no " + std::string(name) + " of that kind");
        return typed;
    }

    FormPeer& Peer() const { return *peer_; }

  protected:
    virtual void FormShow() {}
    virtual void FormClose() {}

  private:
    void Shown() override;
    void Closing() override;

    std::string name_;
    Frame frame_;
    std::unique_ptr<FormPeer> peer_;
};

}  // namespace ui
