#include "platform/qt/FormPeer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QWindow>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

#include "platform/qt/Controls.h"
#include "platform/qt/Native.h"
#include "platform/qt/Widgets.h"

namespace platform::qt {

namespace {

constexpr Qt::WindowFlags kMainWindowFlags =
    Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
    Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
constexpr Qt::WindowFlags kFixedDialogFlags =
    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
    Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;

bool IsDefault(const ui::Font& font) {
    return font.family.empty() && font.pixels == 0 && font.lineHeight == 0 && font.percent == 100 &&
           !font.bold && !font.underline;
}

// The font a description asks for, from the font the widget has now. A line height is left to
// the first show (FontOfHeight).
void GiveFont(QWidget* widget, const ui::Font& wanted) {
    if (IsDefault(wanted) || wanted.lineHeight > 0) return;
    QFont font = wanted.family.empty() ? widget->font() : QFont(ToQt(wanted.family));
    if (wanted.pixels > 0)
        font.setPixelSize(wanted.pixels);
    else if (wanted.percent != 100)
        font.setPointSizeF(font.pointSizeF() * wanted.percent / 100.0);
    if (wanted.bold) font.setBold(true);
    if (wanted.underline) font.setUnderline(true);
    widget->setFont(font);
}

// A font whose lines are `pixels` high, ascent and descent together: the largest pixel size
// whose lines fit. Every size measured loads a font, so the search starts where the height at
// `pixels` points (lines grow in proportion to the size) and measures two or three sizes rather
// than every size on the way down.
QFont FontOfHeight(int pixels) {
    QFont font;
    const auto heightAt = [&font](int size) {
        font.setPixelSize(size);
        return QFontMetrics(font).height();
    };
    int size = std::clamp(pixels * pixels / std::max(1, heightAt(pixels)), 1, pixels);
    while (size > 1 && heightAt(size) > pixels) --size;
    while (size < pixels && heightAt(size + 1) <= pixels) ++size;
    font.setPixelSize(size);
    return font;
}

QWidget* MakeWindow(const ui::FormDesign& design, ui::FormEvents& events,
                    std::function<void()> firstShow) {
    QWidget* window = nullptr;
    if (design.frame == ui::Frame::MainWindow) {
        // Its close box ends the program: Escape must not.
        window = new FormWindow<QWidget>(events, std::move(firstShow), false);
        window->setWindowFlags(kMainWindowFlags);
    } else {
        window = new FormWindow<QDialog>(events, std::move(firstShow),
                                         design.frame != ui::Frame::Borderless);
        window->setWindowFlags(design.frame == ui::Frame::Borderless
                                   ? Qt::Dialog | Qt::FramelessWindowHint
                                   : kFixedDialogFlags);
    }
    window->setObjectName(ToQt(design.name));
    window->setWindowTitle(ToQt(design.caption));
    return window;
}

}  // namespace

QtFormPeer::QtFormPeer(const ui::FormDesign& design, ui::FormEvents& events) {
    window_ = MakeWindow(design, events, [this] { FirstShow(); });
    GiveFont(window_, design.font);
    if (design.content.kind == ui::Kind::Fixed) {
        window_->setFixedSize(design.width, design.height);
        for (const ui::Cell& cell : design.content.cells) {
            QWidget* widget = BuildControl(cell.node, window_, nullptr);
            const ui::Rect& r = cell.node.place;
            widget->setGeometry(r.left, r.top, r.width, r.height);
        }
    } else {
        QLayout* layout = BuildBox(design.content, window_, nullptr, true);
        // Every form is as large as its layout asks for, and not resizable.
        layout->setSizeConstraint(QLayout::SetFixedSize);
    }
    for (const ui::TimerDesign& timer : design.timers)
        components_.push_back(MakeTimer(timer, window_));
    // The fields in the order the design gives, then the buttons and links in their order.
    std::vector<QWidget*> chain;
    for (const std::string& name : design.tabOrder) {
        ui::Component* component = Find(name);
        auto* control = dynamic_cast<ui::Control*>(component);
        if (!control) throw std::logic_error(design.name + ": no control " + name + " to tab to");
        chain.push_back(NativeOf(*control));
    }
    for (const auto& component : components_) {
        QObject* native = NativeObjectOf(*component);
        if (dynamic_cast<SpeedButton*>(native) || dynamic_cast<LinkLabel*>(native))
            chain.push_back(static_cast<QWidget*>(native));
    }
    for (std::size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

QtFormPeer::~QtFormPeer() {
    // The window's own part of the form is gone by now: a widget that signals while it is torn
    // down must reach no handler.
    for (const auto& component : components_)
        if (QObject* native = NativeObjectOf(*component)) native->blockSignals(true);
    delete window_;
    components_.clear();
}

QWidget* QtFormPeer::BuildControl(const ui::Node& node, QWidget* owner, ui::Control* group) {
    std::unique_ptr<ui::Control> control = MakeControl(node, owner);
    control->SetParent(group);
    QWidget* widget = NativeOf(*control);
    GiveFont(widget, node.font);
    if (node.font.lineHeight > 0) lineHeightFonts_.emplace_back(widget, node.font.lineHeight);
    if (auto* list = dynamic_cast<DropDown*>(widget)) {
        if (node.width > 0) list->SetLeastWidth(node.width);
        lists_.push_back(list);
    } else if (node.width > 0) {
        widget->setFixedWidth(node.width);
    }
    if (node.expand) widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    ui::Control* raw = control.get();
    components_.push_back(std::move(control));
    if (node.kind == ui::Kind::GroupBox && !node.cells.empty())
        BuildBox(node.cells.front().node, widget, raw, true);
    return widget;
}

QLayout* QtFormPeer::BuildBox(const ui::Node& box, QWidget* owner, ui::Control* group,
                              bool onOwner) {
    QWidget* installOn = onOwner ? owner : nullptr;
    QLayout* layout = nullptr;
    QGridLayout* grid = nullptr;
    switch (box.kind) {
        case ui::Kind::Grid:
            layout = grid = new QGridLayout(installOn);
            break;
        case ui::Kind::Column:
            layout = new QVBoxLayout(installOn);
            break;
        case ui::Kind::Row:
            layout = new QHBoxLayout(installOn);
            break;
        default:
            throw std::logic_error("a layout must be a grid, a column or a row");
    }
    if (box.tight) {
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    std::vector<std::pair<QWidget*, int>> sameWidth;  // with each one's least height
    for (const ui::Cell& cell : box.cells) {
        if (cell.node.kind == ui::Kind::Stretch) {
            if (auto* line = qobject_cast<QBoxLayout*>(layout)) line->addStretch(1);
            continue;
        }
        if (ui::IsBox(cell.node.kind)) {
            QLayout* inner = BuildBox(cell.node, owner, group, false);
            if (grid)
                grid->addLayout(inner, cell.row, cell.column, cell.rowSpan, cell.columnSpan);
            else
                static_cast<QBoxLayout*>(layout)->addLayout(inner);
            continue;
        }
        QWidget* widget = BuildControl(cell.node, owner, group);
        if (grid)
            grid->addWidget(widget, cell.row, cell.column, cell.rowSpan, cell.columnSpan);
        else
            layout->addWidget(widget);
        if (box.sameWidth) sameWidth.emplace_back(widget, cell.node.minHeight);
    }
    if (grid)
        for (int row : box.stretchRows) grid->setRowStretch(row, 1);
    if (!sameWidth.empty()) {
        int width = 0;
        for (auto [widget, least] : sameWidth) width = std::max(width, widget->sizeHint().width());
        for (auto [widget, least] : sameWidth)
            widget->setFixedSize(width, std::max(widget->sizeHint().height(), least));
    }
    return layout;
}

void QtFormPeer::FirstShow() {
    for (auto [widget, pixels] : lineHeightFonts_) widget->setFont(FontOfHeight(pixels));
    lineHeightFonts_.clear();
    for (DropDown* list : lists_) list->FitWidth();
}

std::string QtFormPeer::Caption() const {
    return FromQt(window_->windowTitle());
}

void QtFormPeer::Show() {
    window_->show();
}

void QtFormPeer::Hide() {
    window_->hide();
}

void QtFormPeer::Close() {
    window_->close();
}

namespace {

// The window a modal one belongs to: the active one that opened it, else the main window.
QWidget* OwnerFor(QWidget* dialog) {
    QWidget* active = QApplication::activeWindow();
    if (active && active != dialog && active->isVisible()) return active;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (dynamic_cast<FormWindow<QWidget>*>(top) && top->isVisible()) return top;
    return nullptr;
}

}  // namespace

void QtFormPeer::ShowModal() {
    auto* dialog = qobject_cast<QDialog*>(window_);
    if (!dialog) {
        window_->show();  // the main window is never modal
        return;
    }
    // A transient of its owner, so that a window manager keeps it with the window that waits for
    // it, rather than offer to minimise it alone. The widget keeps no parent: the form owns it.
    if (QWidget* owner = OwnerFor(dialog)) {
        dialog->winId();
        owner->winId();
        if (dialog->windowHandle() && owner->windowHandle())
            dialog->windowHandle()->setTransientParent(owner->windowHandle());
    }
    dialog->exec();
}

bool QtFormPeer::Visible() const {
    return window_->isVisible();
}

bool QtFormPeer::Modal() const {
    return window_->isModal();
}

ui::Component* QtFormPeer::Find(std::string_view name) const {
    for (const auto& component : components_)
        if (component->Name() == name) return component.get();
    return nullptr;
}

std::vector<ui::Component*> QtFormPeer::Components() const {
    std::vector<ui::Component*> all;
    for (const auto& component : components_) all.push_back(component.get());
    return all;
}

QWidget* NativeOf(const ui::Form& form) {
    const auto* peer = dynamic_cast<const QtFormPeer*>(&form.Peer());
    return peer ? peer->Window() : nullptr;
}

}  // namespace platform::qt
