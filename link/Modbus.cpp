#include "link/Modbus.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

#include "platform/Clock.h"
#include "platform/Dialogs.h"

LinkSettings linkSettings;
RegisterImage registerImage;

ModbusLink& modbusLink() {
    static ModbusLink link;
    return link;
}

// ---------------------------------------------------------------------------------------------
// CRC-16/MODBUS, table-driven as the Modbus serial line standard gives it: two byte tables
// and two 8-bit accumulators. The tables are generated at compile time from the reflected
// polynomial A001; entry i is the CRC step of byte i, split into the byte that goes to the
// first accumulator (sent first) and the byte that goes to the second.

namespace {

constexpr std::uint16_t ReflectedStep(std::uint8_t index) {
    std::uint16_t crc = index;
    for (int bit = 0; bit < 8; ++bit)
        crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                        : static_cast<std::uint16_t>(crc >> 1);
    return crc;
}

constexpr std::array<std::uint8_t, 256> MakeTable(bool sentFirst) {
    std::array<std::uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        const std::uint16_t step = ReflectedStep(static_cast<std::uint8_t>(i));
        table[static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>(sentFirst ? (step & 0xFF) : (step >> 8));
    }
    return table;
}

// The standard calls these the high-byte and low-byte tables.
constexpr std::array<std::uint8_t, 256> kCrcHi = MakeTable(true);
constexpr std::array<std::uint8_t, 256> kCrcLo = MakeTable(false);
static_assert(kCrcHi[1] == 0xC1 && kCrcLo[1] == 0xC0 && kCrcHi[2] == 0x81 && kCrcLo[2] == 0xC1 &&
              kCrcLo[255] == 0x40);

}  // namespace

std::uint16_t Crc16(const std::uint8_t* bytes, int last) {
    std::uint8_t hi = 0xFF;
    std::uint8_t lo = 0xFF;
    for (int i = 0; i <= last; ++i) {
        const std::uint8_t index = hi ^ bytes[i];
        hi = lo ^ kCrcHi[index];
        lo = kCrcLo[index];
    }
    return static_cast<std::uint16_t>(hi << 8 | lo);
}

const char* ExceptionName(int code) {
    switch (code) {
        case 1:
            return "illegal function";
        case 2:
            return "illegal data address";
        case 3:
            return "illegal data value";
        case 4:
            return "slave device failure";
        default:
            return "exception";
    }
}

// ---------------------------------------------------------------------------------------------
// Port

namespace {

platform::SerialSettings SettingsFor(std::uint8_t framing, std::uint32_t baud) {
    platform::SerialSettings s;
    s.baud = baud;
    s.setFraming = framing <= 3;  // an unknown framing keeps what the device had
    switch (framing) {
        case 0:
            s.parity = platform::Parity::None;
            s.stopBits = 1;
            break;
        case 1:
            s.parity = platform::Parity::None;
            s.stopBits = 2;
            break;
        case 2:
            s.parity = platform::Parity::Even;
            s.stopBits = 1;
            break;
        case 3:
            s.parity = platform::Parity::Odd;
            s.stopBits = 1;
            break;
        default:
            break;
    }
    return s;
}

}  // namespace

int ModbusLink::OpenPort(std::uint8_t port, std::uint8_t framing, std::uint8_t baudIndex) {
    const int result =
        OpenPortAtSpeed(port, framing, baudTable[baudIndex < baudTable.size() ? baudIndex : 2]);
    if (result == 1) linkSettings.baudIndex = baudIndex;
    return result;
}

int ModbusLink::OpenPortAtSpeed(std::uint8_t port, std::uint8_t framing, std::uint32_t baud) {
    if (portOpen_) ClosePort();
    port_ = platform::OpenSerialPort(port);
    if (!port_) {
        handle_ = HandleState::Invalid;
        portOpen_ = 0;
        linkSettings.isOpen = 0;
        return -1;
    }
    handle_ = HandleState::Obtained;
    // A port that opens but refuses a setting still counts as open.
    port_->Configure(SettingsFor(framing, baud));
    port_->Purge(true, true);
    ForgetReceived();
    portOpen_ = 1;
    linkSettings.port = port;
    linkSettings.framing = framing;
    linkSettings.isOpen = 1;
    return 1;
}

int ModbusLink::ClosePort() {
    if (handle_ != HandleState::Obtained) return 0;
    port_.reset();  // nothing to release when it was released already
    ForgetReceived();
    linkSettings.isOpen = 0;
    portOpen_ = 0;
    return 1;
}

void ModbusLink::ForgetReceived() {
    echo_.clear();
    held_.clear();
}

long ModbusLink::SendFrame(long length) {
    if (!portOpen_ || !port_) return 0;
    length = std::clamp<long>(length, 0, kFrameBufferSize);
    // Whatever is still queued (a late reply, an acknowledgement nobody read) belongs to an
    // earlier request; left there it would be read as part of this request's reply.
    port_->Purge(true, false);
    ForgetReceived();
    port_->SetRts(true);
    long written = port_->Write(txBuffer.data(), static_cast<std::size_t>(length));
    // A device that stops taking bytes fails the frame at its deadline; what it still holds
    // of it must not go out later.
    if (written > 0 && !port_->WaitTransmitted()) written = 0;
    if (written < length) port_->Purge(false, true);
    port_->SetRts(false);
    if (written <= 0) return 0;
    echo_.assign(txBuffer.begin(), txBuffer.begin() + written);
    return written;
}

void ModbusLink::Hold(std::size_t n) {
    while (held_.size() < n) {
        const long waiting = port_->BytesWaiting();
        if (waiting <= 0) return;
        std::uint8_t bytes[kFrameBufferSize];
        const std::size_t want = std::min<std::size_t>(
            {n - held_.size(), static_cast<std::size_t>(waiting), sizeof bytes});
        const long got = port_->Read(bytes, want);
        if (got <= 0) return;
        held_.insert(held_.end(), bytes, bytes + got);
    }
}

void ModbusLink::SkipEcho() {
    if (echo_.empty()) return;
    Hold(echo_.size());
    const std::size_t seen = std::min(held_.size(), echo_.size());
    if (!std::equal(held_.begin(), held_.begin() + static_cast<long>(seen), echo_.begin())) {
        echo_.clear();  // not our request: a reply
        return;
    }
    if (seen < echo_.size()) return;  // so far like our request: look again when more is there
    held_.erase(held_.begin(), held_.begin() + static_cast<long>(seen));
    echo_.clear();
}

long ModbusLink::PendingBytes() {
    if (!portOpen_ || !port_) return 0;
    SkipEcho();
    const long waiting = std::max(port_->BytesWaiting(), 0L);
    return static_cast<long>(held_.size()) + waiting;
}

const std::uint8_t* ModbusLink::PeekReceived(std::size_t n) {
    if (!portOpen_ || !port_) return nullptr;
    SkipEcho();
    Hold(n);
    return held_.size() >= n ? held_.data() : nullptr;
}

long ModbusLink::ReceiveFrame() {
    if (!portOpen_ || !port_) return 0;
    SkipEcho();
    const long waiting = std::max(port_->BytesWaiting(), 0L);
    if (held_.empty() && waiting == 0) return 0;
    long n = static_cast<long>(std::min<std::size_t>(held_.size(), kFrameBufferSize));
    std::copy_n(held_.begin(), n, rxBuffer.begin());
    held_.clear();
    long fromPort = 0;
    if (n < kFrameBufferSize && waiting > 0) {
        fromPort = std::max(
            port_->Read(rxBuffer.data() + n,
                        static_cast<std::size_t>(std::min<long>(waiting, kFrameBufferSize - n))),
            0L);
        n += fromPort;
    }
    if (n == 0) return 0;
    rxLength = n;
    // A burst larger than the buffer cannot be a reply of ours: drop the rest of it.
    std::array<std::uint8_t, 256> scratch;
    for (long rest = waiting - fromPort; rest > 0;) {
        const long got = port_->Read(
            scratch.data(), static_cast<std::size_t>(std::min<long>(rest, scratch.size())));
        if (got <= 0) break;
        rest -= got;
    }
    return n;
}

// ---------------------------------------------------------------------------------------------
// Frames

namespace {

void PutCrc(std::uint8_t* frame, int last) {
    const std::uint16_t crc = ModbusLink::Crc16(frame, last);
    frame[last + 1] = static_cast<std::uint8_t>(crc >> 8);
    frame[last + 2] = static_cast<std::uint8_t>(crc & 0xFF);
}

void PutHeader(std::uint8_t* frame, std::uint8_t address, std::uint8_t function, int first,
               int count) {
    frame[0] = address;
    frame[1] = function;
    frame[2] = static_cast<std::uint8_t>(first >> 8);
    frame[3] = static_cast<std::uint8_t>(first);
    frame[4] = static_cast<std::uint8_t>(count >> 8);
    frame[5] = static_cast<std::uint8_t>(count);
}

}  // namespace

int ModbusLink::BuildReadRequest(std::uint8_t address, int first, int count) {
    PutHeader(txBuffer.data(), address, 3, first, count);
    PutCrc(txBuffer.data(), 5);
    return 8;
}

int ModbusLink::BuildWriteRequest(std::uint8_t address, int first, int count, int /*type*/,
                                  const std::uint32_t* area) {
    // The values come from the area that holds first, never from beyond its end: a frame
    // named 4330.. but filled from area4000 would write one block's values over another's.
    const bool low = first >= kArea4000First && first < kArea4000First + kArea4000Size;
    const bool high = first >= kArea4300First && first < kArea4300First + kArea4300Size;
    const std::uint32_t* holder =
        low ? registerImage.area4000.data() : (high ? registerImage.area4300.data() : nullptr);
    if (!holder || area != holder) return 0;
    const int base = low ? kArea4000First : kArea4300First;
    const int size = low ? kArea4000Size : kArea4300Size;

    count = std::clamp(count, 0, (kFrameBufferSize - 9) / 2);  // the frame must fit the buffer
    std::uint8_t* f = txBuffer.data();
    PutHeader(f, address, 16, first, count);
    f[6] = static_cast<std::uint8_t>(2 * count);
    for (int i = 0; i < count; ++i) {
        const int index = first - base + i;
        const std::uint32_t value = index < size ? area[index] : 0;
        f[7 + 2 * i] = static_cast<std::uint8_t>(value >> 8);
        f[8 + 2 * i] = static_cast<std::uint8_t>(value);
    }
    PutCrc(f, 6 + 2 * count);
    return 9 + 2 * count;
}

int ModbusLink::BuildWriteRequest32(std::uint8_t address, int first, int count) {
    count = std::clamp(count, 0, (kFrameBufferSize - 9) / 4);
    std::uint8_t* f = txBuffer.data();
    PutHeader(f, address, 16, first, count);
    f[6] = static_cast<std::uint8_t>(4 * count);
    for (int i = 0; i < count; ++i) {
        const std::uint32_t value = registerImage.Value(first + i);
        f[7 + 4 * i] = static_cast<std::uint8_t>(value >> 24);
        f[8 + 4 * i] = static_cast<std::uint8_t>(value >> 16);
        f[9 + 4 * i] = static_cast<std::uint8_t>(value >> 8);
        f[10 + 4 * i] = static_cast<std::uint8_t>(value);
    }
    PutCrc(f, 6 + 4 * count);
    return 9 + 4 * count;
}

int ExpectedReplyLength(int count, int type) {
    return 4 + count * device::TypeWidth(type);
}

int ModbusLink::CheckReply(std::uint8_t address) {
    const long n = ReceiveFrame();
    if (n < 3) return 0;
    if (rxBuffer[0] != address) return 0;
    const std::uint16_t crc = Crc16(rxBuffer.data(), static_cast<int>(n - 3));
    if (crc != (rxBuffer[static_cast<std::size_t>(n - 2)] << 8 |
                rxBuffer[static_cast<std::size_t>(n - 1)]))
        return 0;
    switch (rxBuffer[1]) {
        case 3:
            return 3;
        case 16:
            return 16;
        case 17:
            return 17;
        case 0x83:
        case 0x90:
            return -static_cast<int>(rxBuffer[2]);
        default:
            return -1;
    }
}

int ModbusLink::StoreReply(int first, int lastIndex) {
    // The reply must end with a good CRC exactly where a reply of the requested size ends,
    // and that end must lie within what arrived.
    if (lastIndex < 4 || lastIndex >= rxLength) return -1;
    const std::uint16_t crc = Crc16(rxBuffer.data(), lastIndex - 2);
    if (crc != (rxBuffer[static_cast<std::size_t>(lastIndex - 1)] << 8 |
                rxBuffer[static_cast<std::size_t>(lastIndex)]))
        return -1;

    const int byteCount = rxBuffer[2];
    const bool wide = first >= kArea7500First;
    const int width = wide ? 4 : 2;
    // Values are taken only from the data of this reply and only into slots of the area the
    // block starts in: a byte count larger than the reply, or running past the area's end,
    // is clipped.
    int values = std::min(byteCount, lastIndex - 4) / width;
    for (int i = 0; i < values; ++i) {
        std::uint32_t* slot = registerImage.SlotPtr(first + i);
        if (!slot) break;  // the areas are not contiguous: past an area's end there is no slot
        const std::uint8_t* v = rxBuffer.data() + 3 + width * i;
        *slot = wide ? (std::uint32_t{v[0]} << 24 | std::uint32_t{v[1]} << 16 |
                        std::uint32_t{v[2]} << 8 | v[3])
                     : (std::uint32_t{v[0]} << 8 | v[1]);
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Exchanges

void CommunicationError() {
    platform::MessageBox(kCommunicationErrorText, "Error", platform::MsgIcon::Error);
}

bool OpenIfClosed() {
    if (!linkSettings.isOpen)
        modbusLink().OpenPort(linkSettings.port, linkSettings.framing, linkSettings.baudIndex);
    return linkSettings.isOpen != 0;
}

int BuildBlockRead(int start, int count) {
    return modbusLink().BuildReadRequest(linkSettings.deviceAddress, start, count);
}

int BuildBlockWrite(int start, int count) {
    ModbusLink& link = modbusLink();
    if (start >= kArea7500First)
        return link.BuildWriteRequest32(linkSettings.deviceAddress, start, count);
    return link.BuildWriteRequest(
        linkSettings.deviceAddress, start, count, kTypeUnsignedInt,
        start >= kArea4300First ? registerImage.area4300.data() : registerImage.area4000.data());
}

void SendAndWait(int length, std::uint32_t waitMs) {
    modbusLink().SendFrame(length);
    platform::Sleep(waitMs);
}

bool ReadReplyArrived(int count, int type) {
    return modbusLink().PendingBytes() >= ExpectedReplyLength(count, type);
}

bool WriteReplyArrived() {
    ModbusLink& link = modbusLink();
    if (link.PendingBytes() < 7) return false;
    // Seven bytes of noise or another device's answer are no acknowledgement; the bytes are
    // looked at where they wait and stay there for whoever reads them.
    const std::uint8_t* first = link.PeekReceived(2);
    return first && first[0] == linkSettings.deviceAddress && first[1] == 16;
}

bool StoreReadReply(int start, int count, int type) {
    ModbusLink& link = modbusLink();
    return link.CheckReply(linkSettings.deviceAddress) == 3 &&
           link.StoreReply(start, ExpectedReplyLength(count, type)) == 1;
}

void DiscardReply() {
    modbusLink().ReceiveFrame();
}

ReadOutcome ReadExchange(int start, int count, int type, std::uint32_t waitMs) {
    if (!OpenIfClosed()) return ReadOutcome::PortNotOpen;
    SendAndWait(BuildBlockRead(start, count), waitMs);
    if (!ReadReplyArrived(count, type)) {
        CommunicationError();
        return ReadOutcome::TooFewBytes;
    }
    return StoreReadReply(start, count, type) ? ReadOutcome::Stored : ReadOutcome::Rejected;
}

WriteOutcome WriteExchange(int start, int count, std::uint32_t waitMs) {
    if (!OpenIfClosed()) return WriteOutcome::PortNotOpen;
    return WriteBlock(start, count, waitMs);
}

WriteOutcome WriteBlock(int start, int count, std::uint32_t waitMs) {
    SendAndWait(BuildBlockWrite(start, count), waitMs);
    const bool answered = WriteReplyArrived();
    if (!answered) CommunicationError();
    DiscardReply();
    return answered ? WriteOutcome::ReplyArrived : WriteOutcome::TooFewBytes;
}
