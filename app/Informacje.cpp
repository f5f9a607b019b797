#include "app/Informacje.h"

#include <string>

#include "platform/Shell.h"
#include "platform/Version.h"

TForm10* Form10 = nullptr;

std::uint32_t NextTitleColour(std::uint32_t colour) {
    colour = (colour & 0x00FF0000u) ? (colour & 0x0000FFFFu) : (colour | 0x00FF0000u);
    colour = (colour & 0x0000FF00u) ? (colour & 0x00FF00FFu) : (colour | 0x0000FF00u);
    colour = (colour & 0x000000FFu) ? (colour & 0x00FFFF00u) : (colour | 0x000000FFu);
    return colour;
}

namespace {

// A borderless window of fixed size: the title centred across the top, the maker and the link
// under it on the left, the version on the right, and the close button along the bottom. The
// title's and the version's fonts are as large as their line heights allow; the colour timer
// runs from creation on, shown or not.
ui::FormDesign Design() {
    using namespace ui::design;
    ui::Font title, version, link;
    title.lineHeight = TForm10::kTitlePixels;
    version.lineHeight = TForm10::kVersionPixels;
    link.bold = true;
    link.underline = true;
    return {
        .name = "Form10",
        .caption = "Form10",
        .frame = ui::Frame::Borderless,
        .content = Fixed({
            Label("Label2", "RQ5  TS9 Configuration software")
                .WithFont(title)
                .Aligned(ui::Align::Centre)
                .Placed({0, 10, 360, 34}),
            Label("Label4", kMakerLine).Placed({16, 58, 220, 18}),
            LinkLabel("Label5", kMakerAddress).WithFont(link).Placed({16, 78, 220, 18}),
            Label("Label3", std::string("Ver.: ") + platform::kVersion)
                .WithFont(version)
                .Aligned(ui::Align::Right)
                .Placed({236, 62, 108, 24}),
            SpeedButton("SpeedButton1", "Close").Placed({0, 108, 360, 30}),
        }),
        .width = 360,
        .height = 138,
        .timers = {{"Timer1", 200, true}},
    };
}

}  // namespace

TForm10::TForm10() : Form(Design()) {
    Label2 = Find<ui::Label>("Label2");
    Label4 = Find<ui::Label>("Label4");
    Label5 = Find<ui::Label>("Label5");
    Label3 = Find<ui::Label>("Label3");
    SpeedButton1 = Find<ui::SpeedButton>("SpeedButton1");
    Timer1 = Find<ui::Timer>("Timer1");

    Label2->SetFontColour(titleColour_);

    ui::Bind(SpeedButton1->OnClick, this, &TForm10::SpeedButton1Click);
    ui::Bind(Label5->OnClick, this, &TForm10::Label5Click);
    ui::Bind(Timer1->OnTimer, this, &TForm10::Timer1Timer);
}

void TForm10::SpeedButton1Click() {
    Close();
}

void TForm10::Label5Click() {
    platform::OpenWebAddress(kMakerAddress);
}

void TForm10::Timer1Timer() {
    titleColour_ = NextTitleColour(titleColour_);
    Label2->SetFontColour(titleColour_);
}
