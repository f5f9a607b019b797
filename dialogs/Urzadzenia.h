// The slave devices window: how the display, itself a Modbus master on a line of its own,
// polls up to ten slave devices. The settings of that line (device::blocks::kMasterLine) and
// the ten slave records (blocks::kSlaveDevices) are read from the display, edited one slave
// at a time through the tree, checked, and written back.
#pragma once

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <array>
#include <cstdint>

#include "device/UrzadzeniaEncoding.h"
#include "platform/qt/Widgets.h"

class TForm8 : public platform::qt::Form {
  public:
    TForm8();

    // "Configuración comunicaciones": the display's own master line.
    QGroupBox* GroupBox1;
    QLabel* Label1;
    QComboBox* ComboBox1;  // framing "8n1" .. "8o1"
    QLabel* Label2;
    QComboBox* ComboBox2;  // the line's ten speeds
    QLabel* Label3;
    QLineEdit* Edit1;  // reply time-out in milliseconds
    QPlainTextEdit* Memo1;
    platform::qt::SpeedButton* SpeedButton1;  // "Leer configuración"
    platform::qt::SpeedButton* SpeedButton2;  // "Enviar configuración"

    // "Configurar esclavos": the tree of ten slaves and the fields of the selected one.
    QGroupBox* GroupBox2;
    QTreeWidget* TreeView1;
    QLabel* Label4;
    QLineEdit* Edit2;  // address
    QLabel* Label5;
    QLineEdit* Edit3;  // base register
    QLabel* Label6;
    QLineEdit* Edit4;  // register count
    QLabel* Label7;
    QComboBox* ComboBox3;  // register type
    QLabel* Label8;
    QLabel* Label9;
    QLineEdit* Edit5;  // period in seconds
    QLabel* Label11;
    QComboBox* ComboBox4;  // read command "03", "04"
    QLabel* Label10;       // whether the selected slave is polled

    // Enabled only around the wait of each read request; its tick marks the read failed.
    QTimer* Timer1;

    // The slave whose record the fields show, -1 until the first selection.
    std::int32_t currentSlave = -1;
    bool slaveReadFailed = false;

    void FormCreate();
    // node: the newly selected tree node (it carries its slave index).
    void TreeView1Change(QTreeWidgetItem* node);
    void SpeedButton1Click();  // read the configuration
    void SpeedButton2Click();  // send the configuration
    void Timer1Timer();

    // The slave fields -> the record of slave index. False (after its message) when a field
    // does not convert; a record out of range is reported but counts as done.
    bool StoreSlaveFields(std::uint8_t index);
    // The record of slave index -> the fields; for an index outside 0..9 the fields are
    // emptied and disabled.
    void ShowSlave(std::int32_t index);
    void ShowBusSettings();
    // Framing and speed are always taken over; the time-out only when it is 100..6099 ms.
    bool StoreBusSettings();
    // Both blocks from the display into the image; false when the port cannot be opened or
    // a reply is too short.
    bool ReadSlaveConfiguration();

  protected:
    void FormShow() override;

  private:
    // The slave fields, one per field of the record.
    struct FieldEdit {
        QLineEdit* edit;
        device::slaves::SlaveField field;
        const char* message;  // when its text does not convert
    };
    struct FieldList {
        QComboBox* list;
        device::slaves::SlaveField field;
    };
    std::array<FieldEdit, 4> fieldEdits_;
    std::array<FieldList, 2> fieldLists_;
};

extern TForm8* Form8;
