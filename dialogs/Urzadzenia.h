// The slave devices window: how the display, itself a Modbus master on a line of its own,
// polls up to ten slave devices. The settings of that line (device::blocks::kMasterLine) and
// the ten slave records (blocks::kSlaveDevices) are read from the display, edited one slave
// at a time through the tree, checked, and written back.
#pragma once

#include <array>
#include <cstdint>

#include "device/UrzadzeniaEncoding.h"
#include "platform/ui/Form.h"

class TForm8 : public ui::Form {
  public:
    TForm8();

    // "Configuración comunicaciones": the display's own master line.
    ui::GroupBox* GroupBox1;
    ui::Label* Label1;
    ui::ComboBox* ComboBox1;  // framing "8n1" .. "8o1"
    ui::Label* Label2;
    ui::ComboBox* ComboBox2;  // the line's ten speeds
    ui::Label* Label3;
    ui::Edit* Edit1;  // reply time-out in milliseconds
    ui::Memo* Memo1;
    ui::SpeedButton* SpeedButton1;  // "Leer configuración"
    ui::SpeedButton* SpeedButton2;  // "Enviar configuración"

    // "Configurar esclavos": the tree of ten slaves and the fields of the selected one.
    ui::GroupBox* GroupBox2;
    ui::TreeView* TreeView1;
    ui::Label* Label4;
    ui::Edit* Edit2;  // address
    ui::Label* Label5;
    ui::Edit* Edit3;  // base register
    ui::Label* Label6;
    ui::Edit* Edit4;  // register count
    ui::Label* Label7;
    ui::ComboBox* ComboBox3;  // register type
    ui::Label* Label8;
    ui::Label* Label9;
    ui::Edit* Edit5;  // period in seconds
    ui::Label* Label11;
    ui::ComboBox* ComboBox4;  // read command "03", "04"
    ui::Label* Label10;       // whether the selected slave is polled

    // Enabled only around the wait of each read request; its tick marks the read failed.
    ui::Timer* Timer1;

    // The slave whose record the fields show, -1 until the first selection.
    std::int32_t currentSlave = -1;
    bool slaveReadFailed = false;

    void FormCreate();
    // node: the newly selected tree node, the index of its slave.
    void TreeView1Change(int node);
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
        ui::Edit* edit;
        device::slaves::SlaveField field;
        const char* message;  // when its text does not convert
    };
    struct FieldList {
        ui::ComboBox* list;
        device::slaves::SlaveField field;
    };
    std::array<FieldEdit, 4> fieldEdits_;
    std::array<FieldList, 2> fieldLists_;
};

extern TForm8* Form8;
