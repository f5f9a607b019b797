// A form realised with Qt: its window (a QDialog, or a QWidget for the main window), its
// controls and timers built from the form's description, placed by Qt's own layouts (a grid is
// a QGridLayout, a column a QVBoxLayout, a row a QHBoxLayout), the tab order set and the fonts
// given.
#pragma once

#include <QWidget>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/ui/Design.h"
#include "platform/ui/Form.h"

namespace platform::qt {

class DropDown;

class QtFormPeer final : public ui::FormPeer {
  public:
    QtFormPeer(const ui::FormDesign& design, ui::FormEvents& events);
    ~QtFormPeer() override;

    std::string Caption() const override;
    void Show() override;
    void Hide() override;
    void Close() override;
    void ShowModal() override;
    bool Visible() const override;
    bool Modal() const override;
    ui::Component* Find(std::string_view name) const override;
    std::vector<ui::Component*> Components() const override;

    QWidget* Window() const { return window_; }

  private:
    void Place(const ui::Node& box, QWidget* owner, ui::Control* group, QLayout* into, int row,
               int column, int rowSpan, int columnSpan);
    QLayout* BuildBox(const ui::Node& box, QWidget* owner, ui::Control* group, bool onOwner);
    QWidget* BuildControl(const ui::Node& node, QWidget* owner, ui::Control* group);
    // Before the window is first shown: the fonts of a line height, the lists' widths.
    void FirstShow();

    QWidget* window_ = nullptr;
    std::vector<std::unique_ptr<ui::Component>> components_;
    // Labels whose font is the largest that fits a line height: looked for on the first show,
    // since each size measured loads a font and most windows are seldom opened.
    std::vector<std::pair<QWidget*, int>> lineHeightFonts_;
    std::vector<DropDown*> lists_;
};

}  // namespace platform::qt
