/*
 * Builds the windows from one ordered table that pairs each window's creation with its release.
 * CreateForms runs the table forwards and DestroyForms backwards, while the shared list of created
 * windows records how far creation got.
 */
#include "app/Forms.h"

#include "app/Informacje.h"
#include "app/Main.h"
#include "dialogs/Czas.h"
#include "dialogs/Jasnosc.h"
#include "dialogs/Status.h"
#include "dialogs/Uart.h"
#include "dialogs/Urzadzenia.h"
#include "dialogs/Wspolczynniki.h"
#include "dialogs/Wyswietlanie.h"
#include "dialogs/Zmiana.h"

namespace app {

namespace {

// Both functions hold the global pointer by reference: create fills it, and release deletes the
// window and nulls it.
template <typename Window>
CreationStep Step(const char* name, Window*& reference) {
    return CreationStep{
        name,
        [&reference] {
            reference = new Window;
            return static_cast<ui::Form*>(reference);
        },
        [&reference] {
            delete reference;
            reference = nullptr;
        },
    };
}

std::vector<ui::Form*>& Created() {
    static std::vector<ui::Form*> forms;
    return forms;
}

}  // namespace

const std::vector<CreationStep>& CreationSteps() {
    static const std::vector<CreationStep> steps = {
        Step("Form1", Form1), Step("Form2", Form2),   Step("Form3", Form3), Step("Form4", Form4),
        Step("Form5", Form5), Step("Form6", Form6),   Step("Form7", Form7), Step("Form8", Form8),
        Step("Form9", Form9), Step("Form10", Form10),
    };
    return steps;
}

void CreateForms() {
    if (!Created().empty()) return;
    for (const CreationStep& step : CreationSteps()) Created().push_back(step.create());
}

void DestroyForms() {
    const auto& steps = CreationSteps();
    // Entry i of the list belongs to step i. If creating the fourth window threw, the list holds
    // three, and steps 2, 1 and 0 are released.
    for (std::size_t i = Created().size(); i-- > 0;) steps[i].release();
    Created().clear();
}

const std::vector<ui::Form*>& Forms() {
    return Created();
}

}  // namespace app
