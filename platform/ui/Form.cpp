/*
 * Routes the peer's show and close notices through the guard to the window's overrides.
 */
#include "platform/ui/Form.h"

#include "platform/ui/Guard.h"
#include "platform/ui/Toolkit.h"

namespace ui {

// While BuildForm runs, the derived window does not exist yet.
Form::Form(const FormDesign& design)
    : name_(design.name), frame_(design.frame), peer_(CurrentToolkit().BuildForm(design, *this)) {}

Form::~Form() = default;

void Form::Shown() {
    RunGuarded([this] { FormShow(); });
}

void Form::Closing() {
    RunGuarded([this] { FormClose(); });
}

}  // namespace ui
