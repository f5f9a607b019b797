// The program's windows: one instance of each window class, created once at start-up in a
// fixed order and kept until the program ends. Each unit's header declares the global
// reference to its one window (Form1 in Main.h, Form10 in Informacje.h, the dialogs' in
// dialogs/); this is the one list that knows them all.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Form.h"

namespace app {

struct CreationStep {
    const char* name;
    std::function<ui::Form*()> create;
    std::function<void()> release;
};

// The windows in creation order: the main menu first, then the dialogs Form2..Form9, the about
// window last.
const std::vector<CreationStep>& CreationSteps();

// Creates every window once, in order, hidden; a second call does nothing.
void CreateForms();
// Releases the windows, last created first, and clears their references.
void DestroyForms();
// The created windows in creation order.
const std::vector<ui::Form*>& Forms();

}  // namespace app
