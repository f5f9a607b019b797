// A toolkit that draws nothing: every control keeps its state in memory and every event is
// fired by the test itself. With it the windows are built and run with no toolkit library
// linked at all, which is what the control interface promises them.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ui/Toolkit.h"

namespace testsupport {

class InertToolkit final : public ui::Toolkit {
  public:
    // Makes itself the current toolkit for its lifetime.
    InertToolkit();
    ~InertToolkit() override;

    // Checks the description as any toolkit must take it (unique designer names, a tab order of
    // controls it has) and throws std::logic_error where it is wrong.
    std::unique_ptr<ui::FormPeer> BuildForm(const ui::FormDesign& design,
                                            ui::FormEvents& events) override;
    // Shows main; there is no loop to run.
    void Run(ui::Form& main) override;
    // Runs action at once on the thread that made the toolkit; from another thread, it is kept
    // for the next ProcessEvents.
    void Post(std::function<void()> action) override;
    void ProcessEvents() override;
    void Quit() override {}
    bool SavePicture(ui::Form&, const std::string&) override { return false; }
    void ReportFirstPaint(ui::Form&) override {}

  private:
    std::thread::id owner_ = std::this_thread::get_id();
    std::mutex mutex_;
    std::vector<std::function<void()>> posted_;
};

}  // namespace testsupport
