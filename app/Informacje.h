// The about window: software name, version and maker, the maker's web link, and a title
// that blinks between cyan and red.
#pragma once

#include <QLabel>
#include <QTimer>
#include <cstdint>

#include "platform/qt/Widgets.h"

// The maker line and web address shown by the window; the link opens the address.
inline constexpr const char* kMakerLine = "Display configuration software";
inline constexpr const char* kMakerAddress = "https://www.example.com";

// One step of the title colour (red bits 0..7, green 8..15, blue 16..23, system-colour
// marker 24..31): from the system window-text colour to cyan, then cyan and red in turn.
std::uint32_t NextTitleColour(std::uint32_t colour);

class TForm10 : public platform::qt::Form {
  public:
    TForm10();

    QLabel* Label2;                           // title
    QLabel* Label4;                           // maker line
    platform::qt::LinkLabel* Label5;          // maker's web address
    QLabel* Label3;                           // version
    platform::qt::SpeedButton* SpeedButton1;  // "Close"
    QTimer* Timer1;

    void SpeedButton1Click();
    void Label5Click();
    void Timer1Timer();

    std::uint32_t TitleColour() const { return titleColour_; }

    // The line heights of the title's and the version's fonts.
    static constexpr int kTitlePixels = 24;
    static constexpr int kVersionPixels = 16;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    std::uint32_t titleColour_ = platform::qt::kSystemWindowText;
    bool fontsSet_ = false;
};

extern TForm10* Form10;
