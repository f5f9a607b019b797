// The device link: the one serial Modbus RTU master, the operator's link settings, the
// PC-side register image, and the common read and write exchanges of every dialog.
//
// Nothing here throws and nothing here knows of windows: failures are return values, the
// operator is told through platform::MessageBox, and time passes through platform::Sleep.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/Serial.h"

// ---------------------------------------------------------------------------------------------
// Link settings

struct LinkSettings {
    std::uint8_t port = 0;           // 0..7: COM1..COM8
    std::uint8_t framing = 1;        // 0 8n1, 1 8n2, 2 8e1, 3 8o1
    std::uint8_t baudIndex = 2;      // into baudTable
    std::uint8_t isOpen = 0;         // 1 while the port is open
    std::uint8_t deviceAddress = 1;  // 1..247
};

inline constexpr std::array<std::uint32_t, 8> baudTable = {2400,  4800,  9600,  14400,
                                                           19200, 38400, 57600, 115200};

// The process-wide link choice.
extern LinkSettings linkSettings;

// ---------------------------------------------------------------------------------------------
// Register image

// Element type codes of a register ("0 - char" .. "6 - float"); they set its byte width.
enum RegisterType : int {
    kTypeChar = 0,
    kTypeUnsignedChar = 1,
    kTypeInt = 2,
    kTypeUnsignedInt = 3,
    kTypeLong = 4,
    kTypeUnsignedLong = 5,
    kTypeFloat = 6,
};

struct RegisterImage {
    static constexpr int kArea4000First = 4000;
    static constexpr int kArea4300First = 4300;
    static constexpr int kArea7500First = 7500;
    static constexpr int kArea4000Size = 40;   // 4000..4039, 16-bit
    static constexpr int kArea4300Size = 60;   // 4300..4359, 16-bit
    static constexpr int kArea7500Size = 200;  // 7500..7699, 32-bit

    std::array<std::uint32_t, kArea4000Size> area4000{};
    std::array<std::uint32_t, kArea4300Size> area4300{};
    std::array<std::uint32_t, kArea7500Size> area7500{};

    // The slot of register r: below 4300 in area4000, from 4300 to 7499 in area4300, from
    // 7500 in area7500. nullptr for a register with no slot.
    std::uint32_t* SlotPtr(int r);
    // As SlotPtr, for registers the caller knows are mapped; throws std::out_of_range else.
    std::uint32_t& Slot(int r);
    // The slot's value, 0 for a register with no slot.
    std::uint32_t Value(int r) const;

    // A 32-bit slot seen as a float or a signed integer, as the dialogs read it.
    float FloatAt(int r) const;
    void SetFloat(int r, float value);
    std::int32_t IntAt(int r) const { return static_cast<std::int32_t>(Value(r)); }
};

// The process-wide register image.
extern RegisterImage registerImage;

// The register map: every block a dialog reads or writes.
struct RegisterBlock {
    int start;
    int count;
    int type;  // RegisterType the reader passes to ExpectedReplyLength
};
namespace blocks {
inline constexpr RegisterBlock kDeviceSerial{4000, 3, kTypeUnsignedInt};  // address, framing, speed
inline constexpr RegisterBlock kMasterLine{4003, 3, kTypeUnsignedInt};  // time-out, framing, speed
inline constexpr RegisterBlock kDisplayLines{4006, 16, kTypeUnsignedInt};  // four lines x four
inline constexpr RegisterBlock kClock{4022, 3,
                                      kTypeUnsignedInt};  // year, month*100+day, hour*100+minute
inline constexpr RegisterBlock kBrightness{4025, 4, kTypeUnsignedInt};
inline constexpr RegisterBlock kStatus{4029, 2, kTypeUnsignedInt};
inline constexpr RegisterBlock kSlaveDevices{4300, 60, kTypeUnsignedInt};  // ten records of six
inline constexpr RegisterBlock kAlarmValues{7610, 8, kTypeFloat};
inline constexpr RegisterBlock kCoefficients{7643, 6, kTypeFloat};
}  // namespace blocks

// ---------------------------------------------------------------------------------------------
// The serial Modbus RTU master

inline constexpr int kFrameBufferSize = 300;

class ModbusLink {
  public:
    // Platform handle states: none before the first open, invalid after a failed open,
    // obtained after a good one (and still "obtained", though released, after a close).
    enum class HandleState { None, Invalid, Obtained };

    ModbusLink() = default;
    ModbusLink(const ModbusLink&) = delete;
    ModbusLink& operator=(const ModbusLink&) = delete;

    // Port operations. OpenPort: 1 open, -1 cannot be opened. ClosePort: 1 closed (or
    // already released), 0 no handle was ever obtained or the last open failed.
    int OpenPort(std::uint8_t port, std::uint8_t framing, std::uint8_t baudIndex);
    int ClosePort();
    // Sends the first length bytes of txBuffer with RTS raised around them; the number of
    // bytes written, 0 when the port is not open.
    long SendFrame(long length);
    // Reads what is waiting into rxBuffer (at most 300 bytes; the rest of a larger burst is
    // discarded); 0 when nothing was waiting.
    long ReceiveFrame();
    // Received bytes waiting; 0 when the port is not open.
    long PendingBytes();

    // Frames. The CRC of positions 0..last, the byte sent first in the high half.
    static std::uint16_t Crc16(const std::uint8_t* bytes, int last);
    int BuildReadRequest(std::uint8_t address, int first, int count);
    int BuildWriteRequest(std::uint8_t address, int first, int count, int type,
                          const std::uint32_t* area);
    int BuildWriteRequest32(std::uint8_t address, int first, int count);
    static int ExpectedReplyLength(int count, int type);
    // 3, 16 or 17 for a good reply; minus the exception code for an exception to 3 or 16;
    // 0 for a wrong address, a wrong CRC or fewer than 3 bytes; -1 for other functions.
    int CheckReply(std::uint8_t address);
    // 1 stored; -1 when the reply does not end with a good CRC at lastIndex.
    int StoreReply(int first, int lastIndex);

    bool portOpen() const { return portOpen_ != 0; }

    std::array<std::uint8_t, kFrameBufferSize> rxBuffer{};
    std::array<std::uint8_t, kFrameBufferSize> txBuffer{};
    // Bytes the last ReceiveFrame put into rxBuffer.
    long rxLength = 0;

  private:
    HandleState handle_ = HandleState::None;
    std::unique_ptr<platform::SerialPort> port_;
    std::uint8_t portOpen_ = 0;
};

// The one link of the program.
ModbusLink& modbusLink();

// ---------------------------------------------------------------------------------------------
// Exchanges

enum class ReadOutcome { PortNotOpen, TooFewBytes, Rejected, Stored };
enum class WriteOutcome { PortNotOpen, TooFewBytes, ReplyArrived };

// "Error de Comunicaciones", caption "Error", error icon, OK.
void CommunicationError();

// One function 3 read of [start, start+count) into the register image.
ReadOutcome ReadExchange(int start, int count, int type, std::uint32_t waitMs);
// One function 16 write of [start, start+count) from the register image: area4000 below
// 4300, area4300 from 4300, the 32-bit frame from 7500.
WriteOutcome WriteExchange(int start, int count, std::uint32_t waitMs);
