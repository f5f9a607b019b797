#include "platform/ui/Form.h"

#include "platform/ui/Guard.h"
#include "platform/ui/Toolkit.h"

namespace ui {

Form::Form(const FormSpec& spec)
    : name_(spec.name), frame_(spec.frame), peer_(CurrentToolkit().BuildForm(spec, *this)) {}

Form::~Form() = default;

void Form::Shown() {
    RunGuarded([this] { FormShow(); });
}

void Form::Closing() {
    RunGuarded([this] { FormClose(); });
}

}  // namespace ui
