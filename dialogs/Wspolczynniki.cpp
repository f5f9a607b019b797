#include "dialogs/Wspolczynniki.h"

#include "device/Registers.h"
#include "device/WspolczynnikiEncoding.h"
#include "dialogs/Common.h"
#include "link/Modbus.h"

using namespace device;

TForm9* Form9 = nullptr;

namespace {

constexpr int kFieldWidth = 89;
// Each input's a and b, in this order, are the two registers of its block.
constexpr RegisterBlock kInputI = blocks::kCoefficientsI;
constexpr RegisterBlock kInputII = blocks::kCoefficientsII;
constexpr std::uint32_t kReadWaitMs = 500;
constexpr std::uint32_t kWriteWaitMs = 500;  // each of the two writes

// Character heights of the window's fonts, in pixels.
constexpr int kTextHeight = dialogs::kSmallFontPixels;
constexpr int kHeadingHeight = 21;

void TransmissionError() {
    dialogs::ErrorBox("Transmision error");
}

void CoefficientError() {
    dialogs::ErrorBox("Error of the recalibration coefficient");
}

// Each input a column: its heading, its two points in groups (indicated and expected value
// under each other), and its function; the two buttons side by side under both columns. The
// window's font is the small one, the headings a large one.
ui::FormDesign Design() {
    using namespace ui::design;
    const auto point = [](const char* group, const char* caption, const char* xLabel, const char* x,
                          const char* yLabel, const char* y) {
        std::vector<ui::Cell> rows;
        dialogs::AddFieldRows(rows,
                              {{Label(xLabel, "Indicated value"), Edit(x, "Edit1")},
                               {Label(yLabel, "Expected value"), Edit(y, "Edit1")}},
                              kFieldWidth);
        return GroupBox(group, caption, Grid(std::move(rows)));
    };
    const ui::Font heading = dialogs::WindowFont(kHeadingHeight);
    ui::Node columns[2][4] = {
        {Label("Label5", "Input I").WithFont(heading),
         point("GroupBox1", "Point I", "Label1", "Edit1", "Label2", "Edit2"),
         point("GroupBox2", "Point II", "Label3", "Edit3", "Label4", "Edit4"),
         Label("Label11", "Function: y(x) = ax+b")},
        {Label("Label10", "Input II").WithFont(heading),
         point("GroupBox3", "Point I", "Label6", "Edit5", "Label7", "Edit6"),
         point("GroupBox4", "Point II", "Label8", "Edit7", "Label9", "Edit8"),
         Label("Label12", "Function: y(x) = ax+b")},
    };
    std::vector<ui::Cell> grid;
    for (int column = 0; column < 2; ++column)
        for (int row = 0; row < 4; ++row)
            grid.push_back(At(row, column, std::move(columns[column][row])));
    grid.push_back(At(4, 0,
                      Row({SpeedButton("SpeedButton1", "Read out", ui::Glyph::Read).Expand(),
                           SpeedButton("SpeedButton2", "Write", ui::Glyph::Send).Expand()}),
                      1, 2));
    return {
        .name = "Form9",
        .caption = "Recalibration coefficient",
        .font = dialogs::WindowFont(kTextHeight),
        .content = Grid(std::move(grid)),
        .tabOrder = {"Edit1", "Edit2", "Edit3", "Edit4", "Edit5", "Edit6", "Edit7", "Edit8"},
    };
}

}  // namespace

TForm9::TForm9() : Form(Design()) {
    Label5 = Find<ui::Label>("Label5");
    Label10 = Find<ui::Label>("Label10");
    GroupBox1 = Find<ui::GroupBox>("GroupBox1");
    GroupBox2 = Find<ui::GroupBox>("GroupBox2");
    GroupBox3 = Find<ui::GroupBox>("GroupBox3");
    GroupBox4 = Find<ui::GroupBox>("GroupBox4");
    Label1 = Find<ui::Label>("Label1");
    Label2 = Find<ui::Label>("Label2");
    Label3 = Find<ui::Label>("Label3");
    Label4 = Find<ui::Label>("Label4");
    Label6 = Find<ui::Label>("Label6");
    Label7 = Find<ui::Label>("Label7");
    Label8 = Find<ui::Label>("Label8");
    Label9 = Find<ui::Label>("Label9");
    Edit1 = Find<ui::Edit>("Edit1");
    Edit2 = Find<ui::Edit>("Edit2");
    Edit3 = Find<ui::Edit>("Edit3");
    Edit4 = Find<ui::Edit>("Edit4");
    Edit5 = Find<ui::Edit>("Edit5");
    Edit6 = Find<ui::Edit>("Edit6");
    Edit7 = Find<ui::Edit>("Edit7");
    Edit8 = Find<ui::Edit>("Edit8");
    Label11 = Find<ui::Label>("Label11");
    Label12 = Find<ui::Label>("Label12");
    SpeedButton1 = Find<ui::SpeedButton>("SpeedButton1");
    SpeedButton2 = Find<ui::SpeedButton>("SpeedButton2");

    ui::Bind(SpeedButton1->OnClick, this, &TForm9::SpeedButton1Click);
    ui::Bind(SpeedButton2->OnClick, this, &TForm9::SpeedButton2Click);
}

std::array<TForm9::Input, 2> TForm9::Inputs() const {
    return {{{Edit1, Edit2, Edit3, Edit4, Label11, kInputI.start, kInputI.start + 1},
             {Edit5, Edit6, Edit7, Edit8, Label12, kInputII.start, kInputII.start + 1}}};
}

void TForm9::FormShow() {
    ShowCoefficients();
}

void TForm9::ShowCoefficients() {
    for (const Input& input : Inputs()) {
        const Coefficients line{registerImage.FloatAt(input.aRegister),
                                registerImage.FloatAt(input.bRegister)};
        input.x1->SetText(PointText(kIndicatedLow));
        input.y1->SetText(PointText(ExpectedValue(line, kIndicatedLow)));
        input.x2->SetText(PointText(kIndicatedHigh));
        input.y2->SetText(PointText(ExpectedValue(line, kIndicatedHigh)));
        input.function->SetText(FunctionText(line));
    }
}

bool TForm9::ComputeCoefficients() {
    for (const Input& input : Inputs()) {
        float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        if (!ReadPoint(input.x1->Text(), x1) || !ReadPoint(input.x2->Text(), x2) ||
            !ReadPoint(input.y1->Text(), y1) || !ReadPoint(input.y2->Text(), y2)) {
            // An input computed before stays in the image.
            CoefficientError();
            return false;
        }
        const std::optional<Coefficients> line = LineThrough(x1, y1, x2, y2);
        if (!line) {
            // This input keeps its coefficients; the other is still computed and both are sent.
            CoefficientError();
            continue;
        }
        registerImage.SetFloat(input.aRegister, line->a);
        registerImage.SetFloat(input.bRegister, line->b);
    }
    return true;
}

void TForm9::WriteCoefficients() {
    if (!ComputeCoefficients()) return;
    if (!OpenIfClosed()) return;
    // Each request is judged by its own acknowledgement (what is still queued from the first
    // goes before the second is sent); one message for both.
    bool failed = false;
    for (const RegisterBlock& block : {kInputI, kInputII}) {
        if (!SendAndWait(BuildBlockWrite(block.start, block.count), kWriteWaitMs)) return;
        if (!WriteReplyArrived()) failed = true;
    }
    if (failed) TransmissionError();
}

void TForm9::SpeedButton1Click() {
    if (!OpenIfClosed()) return;
    const RegisterBlock& block = blocks::kCoefficients;
    if (!SendAndWait(BuildBlockRead(block.start, block.count), kReadWaitMs)) return;
    // A reply that fails its check is told as a missing one; the fields keep what they show.
    if (!ReadReplyArrived(block.count, block.type) ||
        !StoreReadReply(block.start, block.count, block.type)) {
        TransmissionError();
        return;
    }
    ShowCoefficients();
}

void TForm9::SpeedButton2Click() {
    WriteCoefficients();
}
