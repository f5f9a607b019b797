#include "app/Informacje.h"

#include <QFont>
#include <QFontMetrics>
#include <algorithm>

#include "platform/Shell.h"
#include "platform/Version.h"
#include "platform/qt/Guard.h"

using platform::qt::Bind;

TForm10* Form10 = nullptr;

std::uint32_t NextTitleColour(std::uint32_t colour) {
    colour = (colour & 0x00FF0000u) ? (colour & 0x0000FFFFu) : (colour | 0x00FF0000u);
    colour = (colour & 0x0000FF00u) ? (colour & 0x00FF00FFu) : (colour | 0x0000FF00u);
    colour = (colour & 0x000000FFu) ? (colour & 0x00FFFF00u) : (colour | 0x000000FFu);
    return colour;
}

namespace {
// A font whose lines are `pixels` high, ascent and descent together, as the window's label
// fonts are given: the largest pixel size whose lines fit. Every size measured loads a font, so
// the search starts where the height at `pixels` points (lines grow in proportion to the size)
// and measures two or three sizes rather than every size on the way down.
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
}  // namespace

TForm10::TForm10() : Form("Form10") {
    setWindowTitle("Form10");
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(360, 138);

    Label2 = new QLabel("RQ5  TS9 Configuration software", this);
    Label2->setObjectName("Label2");
    Label2->setAlignment(Qt::AlignCenter);
    Label2->setGeometry(0, 10, 360, 34);

    Label4 = new QLabel(kMakerLine, this);
    Label4->setObjectName("Label4");
    Label4->setGeometry(16, 58, 220, 18);

    Label5 = new platform::qt::LinkLabel("Label5", kMakerAddress, this);
    QFont linkFont = Label5->font();
    linkFont.setBold(true);
    linkFont.setUnderline(true);
    Label5->setFont(linkFont);
    Label5->setCursor(Qt::PointingHandCursor);
    Label5->setGeometry(16, 78, 220, 18);

    Label3 = new QLabel(QString("Ver.: ") + platform::kVersion, this);
    Label3->setObjectName("Label3");
    Label3->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label3->setGeometry(236, 62, 108, 24);

    SpeedButton1 = new platform::qt::SpeedButton("SpeedButton1", "Close", this);
    SpeedButton1->setGeometry(0, 108, 360, 30);

    platform::qt::SetTextColour(Label2, titleColour_);

    // The colour runs from creation on, shown or not.
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(200);

    Bind(SpeedButton1, &QToolButton::clicked, this, &TForm10::SpeedButton1Click);
    Bind(Label5, &platform::qt::LinkLabel::clicked, this, &TForm10::Label5Click);
    Bind(Timer1, &QTimer::timeout, this, &TForm10::Timer1Timer);
    Timer1->start();
}

void TForm10::showEvent(QShowEvent* event) {
    // The title's and the version's fonts are looked for when the window is first shown: the
    // window is created at start-up but seldom opened.
    if (!fontsSet_) {
        fontsSet_ = true;
        Label2->setFont(FontOfHeight(kTitlePixels));
        Label3->setFont(FontOfHeight(kVersionPixels));
    }
    Form::showEvent(event);
}

void TForm10::SpeedButton1Click() {
    close();
}

void TForm10::Label5Click() {
    platform::OpenWebAddress(kMakerAddress);
}

void TForm10::Timer1Timer() {
    titleColour_ = NextTitleColour(titleColour_);
    platform::qt::SetTextColour(Label2, titleColour_);
}
