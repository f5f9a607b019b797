// The device link: the one serial Modbus RTU master, the operator's link settings, the
// PC-side register image, and the common read and write exchanges of every dialog.
//
// No exchange or frame operation throws and nothing here knows of windows: failures are return
// values, the operator is told through platform::MessageBox, and time passes through
// platform::Sleep. (RegisterImage::Slot throws for a register with no slot: it is for the
// registers of the map, which all have one.)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/Registers.h"
#include "link/Channel.h"
#include "link/Frames.h"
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

// The register image is the display's registers as device/ describes them; the windows keep
// the names they have always used for its pieces.
using device::kArea4000First;
using device::kArea4000Size;
using device::kArea4300First;
using device::kArea4300Size;
using device::kArea7500First;
using device::kArea7500Size;
using device::kTypeChar;
using device::kTypeFloat;
using device::kTypeInt;
using device::kTypeLong;
using device::kTypeUnsignedChar;
using device::kTypeUnsignedInt;
using device::kTypeUnsignedLong;
using device::RegisterBlock;
using device::RegisterType;
using device::RegisterWidth;
namespace blocks = device::blocks;

using RegisterImage = device::Registers;

// The process-wide register image.
extern RegisterImage registerImage;

// ---------------------------------------------------------------------------------------------
// Modbus RTU framing that master and slave share (link/Frames.h), under the names the link
// and the simulated display have always used

using modbus::Crc16;
using modbus::ExceptionName;
using modbus::ExpectedReplyLength;
using modbus::kFrameBufferSize;

// ---------------------------------------------------------------------------------------------
// The serial Modbus RTU master of the windows: the process-wide link over a modbus::Channel,
// its frames in its own buffers, its values in the register image.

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
    // As OpenPort, at a speed given in bit/s (a display's own line also knows 28800 and 76800,
    // which the PC's list lacks); LinkSettings.baudIndex is left as it was.
    int OpenPortAtSpeed(std::uint8_t port, std::uint8_t framing, std::uint32_t baud);
    int ClosePort();
    // Sends the first length bytes of txBuffer with RTS raised around them; the number of
    // bytes written, 0 when the port is not open or the frame did not get out in time.
    long SendFrame(long length);
    // True over a network gateway (a connection that may drop and is made again).
    bool ThroughGateway() const { return portOpen_ && channel_.Capabilities().network; }
    // Over a gateway: its connection went while the reply to the first `length` bytes of
    // txBuffer is not whole among what arrived before.
    bool LostBeforeReply(long length);
    // The open port's device has gone (a USB adapter pulled out, a pty whose other side
    // closed): it must be opened anew once it is back.
    bool DeviceGone() { return portOpen_ && channel_.DeviceGone(); }
    // Reads what is waiting into rxBuffer (at most 300 bytes; the rest of a larger burst is
    // discarded); 0 when nothing was waiting.
    long ReceiveFrame();
    // Received bytes waiting; 0 when the port is not open.
    //
    // Both skip our own transmission: an adapter that hears itself puts the request in front
    // of the reply, and bytes after a request that begin with exactly that request are
    // dropped before they are counted or read.
    long PendingBytes();
    // The first n bytes that have arrived, left waiting; nullptr when fewer are there.
    const std::uint8_t* PeekReceived(std::size_t n);

    // Frames.
    static std::uint16_t Crc16(const std::uint8_t* bytes, int last) { return ::Crc16(bytes, last); }
    int BuildReadRequest(std::uint8_t address, int first, int count);
    // The values are those of the registers the frame names, taken from area, which must be
    // the area that holds first (area4000 below 4300, area4300 from 4300); for any other area
    // nothing is built and the result is 0.
    int BuildWriteRequest(std::uint8_t address, int first, int count, int type,
                          const std::uint32_t* area);
    int BuildWriteRequest32(std::uint8_t address, int first, int count);
    static int ExpectedReplyLength(int count, int type) {
        return ::ExpectedReplyLength(count, type);
    }
    // 3, 16 or 17 for a good reply; minus the exception code for an exception to 3 or 16;
    // 0 for a wrong address, a wrong CRC or fewer than 3 bytes; -1 for other functions.
    int CheckReply(std::uint8_t address);
    // 1 stored; -1 when the reply does not end with a good CRC at lastIndex.
    int StoreReply(int first, int lastIndex);

    bool portOpen() const { return portOpen_ != 0; }
    // Traces every frame the windows exchange from now on (modbus::Channel::SetTrace); the
    // exchanges themselves are the same with or without one.
    void SetTrace(std::shared_ptr<modbus::TraceSink> trace) { channel_.SetTrace(std::move(trace)); }
    // The window leaves the answer to the request just sent unread on purpose: a trace says so
    // when it is dropped, rather than call it late.
    void LeaveUnread() { channel_.LeaveUnread(); }

    std::array<std::uint8_t, kFrameBufferSize> rxBuffer{};
    std::array<std::uint8_t, kFrameBufferSize> txBuffer{};
    // Bytes the last ReceiveFrame put into rxBuffer.
    long rxLength = 0;

  private:
    // Gives up the claim on the line the port reached.
    void ReleaseLine();

    HandleState handle_ = HandleState::None;
    std::string line_;  // the line claimed (platform::ClaimLine) while the port is open
    modbus::Channel channel_;
    std::uint8_t portOpen_ = 0;
};

// The one link of the program.
ModbusLink& modbusLink();

// ---------------------------------------------------------------------------------------------
// Exchanges

inline constexpr const char* kCommunicationErrorText = "Error de Comunicaciones";
// kCommunicationErrorText, caption "Error", error icon, OK.
void CommunicationError();

// The steps every exchange is made of. ReadExchange and WriteExchange compose them; a window
// whose sequence departs from theirs composes the same steps around its own departure.

// Opens the port with the link settings unless it is open; true when it is open.
bool OpenIfClosed();
// The request for a block into txBuffer, addressed to the display; the frame's length. A
// write takes the block's values from the register image: area4000 below 4300, area4300
// from 4300, four bytes a register from 7500.
int BuildBlockRead(int start, int count);
int BuildBlockWrite(int start, int count);
// Sends the request of that length in txBuffer, then sleeps waitMs. A gateway whose connection
// dropped and cannot be made again, or dropped during the wait before the whole reply came, is
// a port that cannot be opened: the port is closed (LinkSettings.isOpen clear, the reason said
// once on standard error) and the result is false; else true. A window that gets false ends
// its action without a message, as when its port cannot be opened. A serial device that has
// gone is closed after the wait when nothing came (the result is true: the window says the
// reply is missing), so that the next action opens it anew.
bool SendAndWait(int length, std::uint32_t waitMs);
// Whether what arrived is long enough to be the read reply of count registers of that type
// (it may lack its last CRC byte; the check then rejects it).
bool ReadReplyArrived(int count, int type);
// Whether what arrived counts as the acknowledgement of a write: at least 7 bytes that begin
// with the display's address and function 16 (the CRC is not looked at).
bool WriteReplyArrived();
// Checks the reply that arrived and stores the values of a read of [start, start+count);
// true when they were stored.
bool StoreReadReply(int start, int count, int type);
// Reads whatever is waiting and drops it.
void DiscardReply();

// A rejected reply (another address, function or length, a bad CRC, an exception) is told to
// the operator as too few bytes are, and the window does what it does after too few bytes.
enum class ReadOutcome { PortNotOpen, TooFewBytes, Rejected, Stored };
enum class WriteOutcome { PortNotOpen, TooFewBytes, ReplyArrived };

// One function 3 read of [start, start+count) into the register image; CommunicationError
// when too few bytes came or the reply was rejected.
ReadOutcome ReadExchange(int start, int count, int type, std::uint32_t waitMs);
// One function 16 write of [start, start+count) from the register image.
WriteOutcome WriteExchange(int start, int count, std::uint32_t waitMs);
// The same write on the port as it is, without opening it: on a closed port nothing goes out,
// no answer comes and the operator is told as for a display that did not answer.
WriteOutcome WriteBlock(int start, int count, std::uint32_t waitMs);
