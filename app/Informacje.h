// The about window: software name, version and maker, the maker's web link, and a title
// that blinks between cyan and red.
#pragma once

#include <cstdint>

#include "platform/ui/Form.h"

// The maker line and web address shown by the window; the link opens the address.
inline constexpr const char* kMakerLine = "Display configuration software";
inline constexpr const char* kMakerAddress = "https://www.example.com";

// One step of the title colour (red bits 0..7, green 8..15, blue 16..23, system-colour
// marker 24..31): from the system window-text colour to cyan, then cyan and red in turn.
std::uint32_t NextTitleColour(std::uint32_t colour);

class TForm10 : public ui::Form {
  public:
    TForm10();

    ui::Label* Label2;              // title
    ui::Label* Label4;              // maker line
    ui::Label* Label5;              // maker's web address
    ui::Label* Label3;              // version
    ui::SpeedButton* SpeedButton1;  // "Close"
    ui::Timer* Timer1;

    void SpeedButton1Click();
    void Label5Click();
    void Timer1Timer();

    std::uint32_t TitleColour() const { return titleColour_; }

    // The line heights of the title's and the version's fonts.
    static constexpr int kTitlePixels = 24;
    static constexpr int kVersionPixels = 16;

  private:
    std::uint32_t titleColour_ = ui::kSystemWindowText;
};

extern TForm10* Form10;
