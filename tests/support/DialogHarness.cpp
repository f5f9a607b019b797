/*
 * Drives the program's windows in tests through whichever toolkit driver is linked. The free
 * functions take pointers and pass the operator's actions to TheDriver(), while event processing
 * and posted steps go straight to the current toolkit. DialogTest surrounds them with fresh link
 * state, a simulated line and newly created forms, and undoes these when the test ends. Modal
 * dialogs need WithModal, because the call that opens one does not return until the dialog has
 * closed.
 */
#include "tests/support/DialogHarness.h"

#include <cstdlib>
#include <memory>

#include "app/Forms.h"
#include "link/Modbus.h"
#include "platform/Convert.h"
#include "platform/ui/Guard.h"
#include "platform/ui/Toolkit.h"
#include "sim/InProcessLine.h"
#include "tests/support/Environment.h"
#include "tests/support/LinkState.h"

namespace harness {

ui::Component* FindComponent(const ui::Form* form, const char* name) {
    if (!form) throw std::runtime_error(std::string("no window to look for ") + name);
    ui::Component* component = form->FindComponent(name);
    if (!component) {
        // ADD_FAILURE only records the failure and lets execution go on, so the throw is what
        // keeps callers from using a null component.
        ADD_FAILURE() << "no control named " << name << " in " << form->Name();
        throw std::runtime_error(std::string("no control named ") + name);
    }
    return component;
}

void Click(ui::Control* control) {
    TheDriver().Click(*control);
}

void Type(ui::Control* edit, const std::string& text) {
    TheDriver().Type(*edit, text);
}

void Select(ui::ComboBox* list, int index) {
    TheDriver().Select(*list, index);
}

void ClickNode(ui::TreeView* tree, int index) {
    TheDriver().ClickNode(*tree, index);
}

std::vector<std::string> TabOrder(const ui::Form* form) {
    return TheDriver().TabOrder(*form);
}

std::vector<std::string> PressTab(int count) {
    std::vector<std::string> visited;
    for (int i = 0; i < count; ++i) visited.push_back(TheDriver().PressTab());
    return visited;
}

std::string PressKey(Key key) {
    return TheDriver().PressKey(key);
}

std::string Focused() {
    return TheDriver().Focused();
}

DroppedList DropDown(ui::ComboBox* list) {
    return TheDriver().DropDown(*list);
}

void Activate(ui::Form* form) {
    TheDriver().Activate(*form);
}

std::string ChosenText(const ui::ComboBox* list) {
    const int index = list->ItemIndex();
    return index >= 0 ? list->ItemText(index) : std::string();
}

void ProcessEvents() {
    ui::CurrentToolkit().ProcessEvents();
}

void WithModal(const std::function<void()>& open,
               const std::function<void(ui::Form* dialog)>& inside) {
    // What the posted steps share with this call. They may run after it has returned (a
    // dialog that never came up leaves them queued): then they find it over and do nothing, so
    // a check never acts in a later modal loop.
    struct State {
        bool over = false;
        bool ran = false;
        ui::Form* dialog = nullptr;
    };
    // Held by value in both posted steps, so the flags outlive this call; inside is captured by
    // reference and may be touched only while over is false.
    const auto state = std::make_shared<State>();
    ui::Toolkit& toolkit = ui::CurrentToolkit();
    // Queued before open() runs, since open() blocks: the dialog's own modal loop is what delivers
    // this step.
    toolkit.Post([state, &inside, &toolkit] {
        if (state->over) return;
        state->dialog = TheDriver().ActiveModal();
        if (!state->dialog) return;
        state->ran = true;
        inside(state->dialog);
        // Checks on a later turn of the event loop, once inside has returned. Testing over first
        // keeps it from touching the dialog after open() has returned.
        toolkit.Post([state] {
            if (state->over || !state->dialog->Visible()) return;
            ADD_FAILURE() << state->dialog->Name() << " stayed open";
            state->dialog->Close();
        });
    });
    open();
    state->over = true;
    if (!state->ran) ADD_FAILURE() << "no modal dialog came up";
}

namespace {
void ResetLink() {
    testsupport::ResetLinkState();
    platform::formatSettings() = platform::FormatSettings{};
}
}  // namespace

// The clock and display members already exist when this body runs. Link state, line and port
// mapping are set before CreateForms, so creation handlers see them.
DialogTest::DialogTest() {
    ui::SetApplicationTitle("HT-52-7x");
    ResetLink();
    sim::InstallInProcessLine(display);
    testsupport::SetEnv("HT527X_COM1", "sim");
    app::DestroyForms();
    app::CreateForms();
}

std::vector<std::string> DialogTest::BoxTexts() const {
    std::vector<std::string> texts;
    for (const platform::MessageBoxCall& box : boxes.Boxes()) texts.push_back(box.text);
    return texts;
}

void DialogTest::NoSerialPort() {
    testsupport::SetEnv("HT527X_COM1", "/nonexistent/ht527x-no-port");
}

void DialogTest::ElapseTimer(ui::Timer* timer) {
    if (!timer->Enabled()) {
        ADD_FAILURE() << timer->Name() << " is not armed";
        return;
    }
    // The interval is in milliseconds and the clock in microseconds: 250 becomes 250000. Widening
    // to 64 bits first keeps long intervals from overflowing.
    clock.AdvanceUs(std::int64_t{timer->Interval()} * 1000);
    TheDriver().Tick(*timer);
}

// Windows go first, while the link and line still stand; the line is removed before the display
// member it was given is destroyed.
DialogTest::~DialogTest() {
    app::DestroyForms();
    ResetLink();
    testsupport::UnsetEnv("HT527X_COM1");
    sim::RemoveInProcessLine();
}

}  // namespace harness
