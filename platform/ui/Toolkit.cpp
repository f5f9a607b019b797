#include "platform/ui/Toolkit.h"

#include <stdexcept>

namespace ui {

namespace {
Toolkit* current = nullptr;
}

Toolkit& CurrentToolkit() {
    if (!current) throw std::logic_error("no toolkit to build windows with");
    return *current;
}

void SetToolkit(Toolkit* toolkit) {
    current = toolkit;
}

}  // namespace ui
