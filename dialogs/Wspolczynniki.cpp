#include "dialogs/Wspolczynniki.h"

#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>

#include "device/Registers.h"
#include "device/WspolczynnikiEncoding.h"
#include "dialogs/Common.h"
#include "link/Modbus.h"
#include "platform/qt/Guard.h"

using namespace device;

using platform::qt::Bind;
using platform::qt::FromQt;
using platform::qt::Glyph;
using platform::qt::SpeedButton;
using platform::qt::ToQt;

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

}  // namespace

TForm9::TForm9() : Form("Form9") {
    setFont(dialogs::WindowFont(kTextHeight));
    const auto heading = [this](const char* name, const char* caption) {
        QLabel* label = dialogs::Label(name, caption, this);
        label->setFont(dialogs::WindowFont(kHeadingHeight));
        return label;
    };
    const auto group = [this](const char* name, const char* caption, QLabel* xLabel, QLineEdit* x,
                              QLabel* yLabel, QLineEdit* y) {
        auto* box = new QGroupBox(caption, this);
        box->setObjectName(name);
        dialogs::AddFieldRows(new QGridLayout(box), {{xLabel, x}, {yLabel, y}}, kFieldWidth);
        return box;
    };
    const auto edit = [this](const char* name) { return dialogs::EditField(name, "Edit1", this); };
    const auto label = [this](const char* name, const char* caption) {
        return dialogs::Label(name, caption, this);
    };

    Label5 = heading("Label5", "Input I");
    Label10 = heading("Label10", "Input II");
    Label1 = label("Label1", "Indicated value");
    Label2 = label("Label2", "Expected value");
    Label3 = label("Label3", "Indicated value");
    Label4 = label("Label4", "Expected value");
    Label6 = label("Label6", "Indicated value");
    Label7 = label("Label7", "Expected value");
    Label8 = label("Label8", "Indicated value");
    Label9 = label("Label9", "Expected value");
    Edit1 = edit("Edit1");
    Edit2 = edit("Edit2");
    Edit3 = edit("Edit3");
    Edit4 = edit("Edit4");
    Edit5 = edit("Edit5");
    Edit6 = edit("Edit6");
    Edit7 = edit("Edit7");
    Edit8 = edit("Edit8");
    GroupBox1 = group("GroupBox1", "Point I", Label1, Edit1, Label2, Edit2);
    GroupBox2 = group("GroupBox2", "Point II", Label3, Edit3, Label4, Edit4);
    GroupBox3 = group("GroupBox3", "Point I", Label6, Edit5, Label7, Edit6);
    GroupBox4 = group("GroupBox4", "Point II", Label8, Edit7, Label9, Edit8);
    Label11 = label("Label11", "Function: y(x) = ax+b");
    Label12 = label("Label12", "Function: y(x) = ax+b");
    SpeedButton1 = new SpeedButton("SpeedButton1", "Read out", Glyph::Read, this);
    SpeedButton2 = new SpeedButton("SpeedButton2", "Write", Glyph::Send, this);

    auto* grid = new QGridLayout(this);
    QWidget* const columns[2][4] = {{Label5, GroupBox1, GroupBox2, Label11},
                                    {Label10, GroupBox3, GroupBox4, Label12}};
    for (int column = 0; column < 2; ++column)
        for (int row = 0; row < 4; ++row) grid->addWidget(columns[column][row], row, column);
    auto* buttons = new QHBoxLayout;
    for (SpeedButton* button : {SpeedButton1, SpeedButton2}) {
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        buttons->addWidget(button);
    }
    grid->addLayout(buttons, 4, 0, 1, 2);
    dialogs::TabOrder({Edit1, Edit2, Edit3, Edit4, Edit5, Edit6, Edit7, Edit8});
    dialogs::FixedDialogFrame(this, "Recalibration coefficient");

    Bind(SpeedButton1, &QToolButton::clicked, this, &TForm9::SpeedButton1Click);
    Bind(SpeedButton2, &QToolButton::clicked, this, &TForm9::SpeedButton2Click);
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
        input.x1->setText(ToQt(PointText(kIndicatedLow)));
        input.y1->setText(ToQt(PointText(ExpectedValue(line, kIndicatedLow))));
        input.x2->setText(ToQt(PointText(kIndicatedHigh)));
        input.y2->setText(ToQt(PointText(ExpectedValue(line, kIndicatedHigh))));
        input.function->setText(ToQt(FunctionText(line)));
    }
}

bool TForm9::ComputeCoefficients() {
    for (const Input& input : Inputs()) {
        float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        if (!ReadPoint(FromQt(input.x1->text()), x1) || !ReadPoint(FromQt(input.x2->text()), x2) ||
            !ReadPoint(FromQt(input.y1->text()), y1) || !ReadPoint(FromQt(input.y2->text()), y2)) {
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
    if (!ReadReplyArrived(block.count, block.type)) {
        TransmissionError();
        return;
    }
    // A reply that fails its check stores nothing; the fields show the image all the same.
    StoreReadReply(block.start, block.count, block.type);
    ShowCoefficients();
}

void TForm9::SpeedButton2Click() {
    WriteCoefficients();
}
