/*
 * Turns register reads and writes into RTU frames in a buffer the caller supplies, and finds and
 * decodes the answers in the bytes that come back. Master builds a request here, runs FindReply
 * over its received bytes each time it polls, and passes a matched read reply to TakeReadValues.
 * Builders and checks share one convention: Crc16 returns the byte sent first in the high half, so
 * a CRC is stored and compared like any other high-byte-first word. The line settings and timings
 * that Master waits by are computed here too.
 */
#include "link/Frames.h"

#include <algorithm>
#include <array>

#include "device/Registers.h"

namespace modbus {

// ---------------------------------------------------------------------------------------------
// CRC-16/MODBUS, table-driven as the Modbus serial line standard gives it: two byte tables
// and two 8-bit accumulators. The tables are generated at compile time from the reflected
// polynomial A001; entry i is the CRC step of byte i, split into the byte that goes to the
// first accumulator (sent first) and the byte that goes to the second.

namespace {

// Shifts the byte out one bit at a time, applying the polynomial whenever a 1 drops off the low
// end. Index 1 gives C0C1.
constexpr std::uint16_t ReflectedStep(std::uint8_t index) {
    std::uint16_t crc = index;
    for (int bit = 0; bit < 8; ++bit)
        crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                        : static_cast<std::uint16_t>(crc >> 1);
    return crc;
}

// Keeps one half of each step: the low half goes into the table for the byte sent first, the high
// half into the other.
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
// Stops the build if the polynomial or the split between the halves changes: step 1 is C0C1, so C1
// must be in the first table and C0 in the second.
static_assert(kCrcHi[1] == 0xC1 && kCrcLo[1] == 0xC0 && kCrcHi[2] == 0x81 && kCrcLo[2] == 0xC1 &&
              kCrcLo[255] == 0x40);

}  // namespace

// `last` is an index, not a length: a frame of n bytes passes n - 3 to leave out its own CRC. With
// last = -1 nothing is read and the result is FFFF.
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

// Three header bytes, the data and two CRC bytes, less one because this is a position. Two 2-byte
// registers make a 9-byte reply, so the result is 8.
int ExpectedReplyLength(int count, int type) {
    return 4 + count * device::TypeWidth(type);
}

// Returns string literals, so the caller has nothing to free and may keep the pointer.
const char* ExceptionName(int code) {
    switch (code) {
        case kIllegalFunction:
            return "illegal function";
        case kIllegalDataAddress:
            return "illegal data address";
        case kIllegalDataValue:
            return "illegal data value";
        case kSlaveDeviceFailure:
            return "slave device failure";
        case 5:
            return "acknowledge";
        case 6:
            return "slave device busy";
        case 8:
            return "memory parity error";
        case 10:
            return "gateway path unavailable";
        case 11:
            return "gateway target device failed to respond";
        default:
            return "exception";
    }
}

// ---------------------------------------------------------------------------------------------
// The line

platform::SerialSettings SettingsForFraming(int framing, std::uint32_t baud) {
    platform::SerialSettings s;
    s.baud = baud;
    s.setFraming = framing >= 0 && framing <= 3;  // an unknown framing keeps the device's own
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
        // The speed set above still applies; only parity and stop bits stay at their defaults.
        default:
            break;
    }
    return s;
}

int BitsPerChar(int framing) {
    return framing == 0 ? 10 : 11;
}

std::int64_t LineTimeUs(int framing, std::uint32_t baud, std::size_t bytes) {
    if (baud == 0) return 0;
    // Widened to 64 bits before multiplying, and baud - 1 added to round up. 8 bytes of 8n1 at
    // 9600 take 80000000 / 9600, so 8334 us.
    return (static_cast<std::int64_t>(bytes) * BitsPerChar(framing) * 1000000 + baud - 1) / baud;
}

bool GoodCrc(std::span<const std::uint8_t> frame) {
    if (frame.size() < 4) return false;
    // The CRC covers everything but the last two bytes: for an 8-byte frame positions 0 to 5,
    // compared with bytes 6 and 7.
    const std::uint16_t crc = Crc16(frame.data(), static_cast<int>(frame.size()) - 3);
    return frame[frame.size() - 2] == (crc >> 8) && frame[frame.size() - 1] == (crc & 0xFF);
}

std::int64_t FrameSilenceUs(int framing, std::uint32_t baud) {
    if (baud == 0) return 0;
    if (baud > 19200) return 1750;
    // 3.5 characters is written as 7 halves to stay in integers, hence the doubled baud below the
    // line. 8n1 at 9600 gives 70000000 / 19200, rounded up to 3646 us.
    return (std::int64_t{BitsPerChar(framing)} * 7 * 1000000 + 2 * baud - 1) / (2 * std::int64_t{baud});
}

// ---------------------------------------------------------------------------------------------
// Requests

namespace {

// Puts the CRC of the first `length` bytes behind them.
void PutCrc(std::uint8_t* frame, int length) {
    // The buffer must have room for length + 2 bytes.
    const std::uint16_t crc = Crc16(frame, length - 1);
    frame[length] = static_cast<std::uint8_t>(crc >> 8);
    frame[length + 1] = static_cast<std::uint8_t>(crc & 0xFF);
}

void PutHeader(std::uint8_t* frame, std::uint8_t address, Function function, int first, int count) {
    frame[0] = address;
    frame[1] = function;
    frame[2] = static_cast<std::uint8_t>(first >> 8);
    frame[3] = static_cast<std::uint8_t>(first);
    frame[4] = static_cast<std::uint8_t>(count >> 8);
    frame[5] = static_cast<std::uint8_t>(count);
}

// Reads header fields and CRCs alike, since both have their first byte in the high half.
std::uint16_t WordAt(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
}

}  // namespace

int MaxWriteValues(int width, std::size_t capacity) {
    // The minimum is taken before narrowing to int, so a huge capacity cannot overflow. A full
    // buffer leaves 291 bytes: 145 two-byte or 72 four-byte values.
    const int room = static_cast<int>(std::min<std::size_t>(capacity, kFrameBufferSize));
    return width > 0 ? std::max(room - kWriteRequestOverhead, 0) / width : 0;
}

int BuildReadRequest(std::span<std::uint8_t> frame, std::uint8_t address, int first, int count) {
    if (frame.size() < kReadRequestLength) return 0;
    PutHeader(frame.data(), address, kReadHoldingRegisters, first, count);
    PutCrc(frame.data(), kReadRequestLength - 2);
    return kReadRequestLength;
}

int BuildWriteRequest(std::span<std::uint8_t> frame, std::uint8_t address, int first,
                      std::span<const std::uint32_t> values, int width) {
    if (width != 2 && width != 4) return 0;
    // Guarantees room for the header, byte count and CRC even when no value fits.
    if (frame.size() < static_cast<std::size_t>(kWriteRequestOverhead)) return 0;
    // Surplus values are dropped without an error and the quantity field shows the reduced count.
    // A caller that needs all of them written must check first, as Master::WriteBlock does.
    const int count =
        std::min(static_cast<int>(values.size()), MaxWriteValues(width, frame.size()));
    std::uint8_t* f = frame.data();
    PutHeader(f, address, kWriteMultipleRegisters, first, count);
    f[6] = static_cast<std::uint8_t>(width * count);
    std::uint8_t* out = f + 7;
    for (int i = 0; i < count; ++i) {
        const std::uint32_t value = values[static_cast<std::size_t>(i)];
        if (width == 4) {
            *out++ = static_cast<std::uint8_t>(value >> 24);
            *out++ = static_cast<std::uint8_t>(value >> 16);
        }
        *out++ = static_cast<std::uint8_t>(value >> 8);
        *out++ = static_cast<std::uint8_t>(value);
    }
    // The CRC goes right behind the values, at 7 + width * count.
    PutCrc(f, kWriteRequestOverhead - 2 + width * count);
    return kWriteRequestOverhead + width * count;
}

std::vector<std::uint8_t> ReadRequestFrame(std::uint8_t address, int first, int count) {
    std::vector<std::uint8_t> frame(kReadRequestLength);
    frame.resize(static_cast<std::size_t>(BuildReadRequest(frame, address, first, count)));
    return frame;
}

std::vector<std::uint8_t> WriteRequestFrame(std::uint8_t address, int first,
                                            std::span<const std::uint32_t> values) {
    std::vector<std::uint8_t> frame(kFrameBufferSize);
    // The buffer starts at full size and is cut to the length built; a width the builder refuses
    // leaves it empty.
    frame.resize(static_cast<std::size_t>(
        BuildWriteRequest(frame, address, first, values, device::RegisterWidth(first))));
    return frame;
}

// ---------------------------------------------------------------------------------------------
// Replies

int CheckReply(std::span<const std::uint8_t> reply, std::uint8_t address) {
    const std::size_t n = reply.size();
    // Below 3 bytes the unsigned n - 3 and n - 2 would wrap around.
    if (n < 3) return 0;
    if (reply[0] != address) return 0;
    if (Crc16(reply.data(), static_cast<int>(n - 3)) != WordAt(reply.data() + n - 2)) return 0;
    switch (reply[1]) {
        case kReadHoldingRegisters:
        case kWriteMultipleRegisters:
        case kReportSlaveId:
            return reply[1];
        case kExceptionFlag | kReadHoldingRegisters:
        case kExceptionFlag | kWriteMultipleRegisters:
            return -static_cast<int>(reply[2]);
        default:
            return -1;
    }
}

int ReplyLengthFor(std::span<const std::uint8_t> request) {
    if (request.size() < 6) return 0;
    switch (request[1]) {
        case kReadHoldingRegisters: {
            const int first = WordAt(request.data() + 2);
            // ExpectedReplyLength gives the last position, so one is added to get a length. The
            // width comes from the type of the block at the request's start register.
            return ExpectedReplyLength(WordAt(request.data() + 4), device::BlockType(first)) + 1;
        }
        case kWriteMultipleRegisters:
            return kWriteReplyLength;
        default:
            return 0;
    }
}

ReplyMatch FindReply(std::span<const std::uint8_t> received,
                     std::span<const std::uint8_t> request) {
    // A nonzero length also proves the request has at least 6 bytes, which the comparisons below
    // rely on.
    const int whole = ReplyLengthFor(request);
    if (whole <= 0) return {};
    const std::uint8_t address = request[0];
    const std::uint8_t function = request[1];
    const std::size_t n = received.size();
    // A frame of `length` bytes at `at`, whole, with its CRC at its end.
    const auto sound = [&](std::size_t at, std::size_t length) {
        return at + length <= n &&
               Crc16(received.data() + at, static_cast<int>(length) - 3) ==
                   WordAt(received.data() + at + length - 2);
    };
    // Tries each offset in turn, so a false start costs only one byte. The bound leaves 5 bytes,
    // the shortest answer, readable from f.
    for (std::size_t at = 0; at + kExceptionReplyLength <= n; ++at) {
        const std::uint8_t* f = received.data() + at;
        if (f[0] != address) continue;
        // If the CRC fails here, the next test rejects this offset, because the flagged function
        // byte differs from the plain one.
        if (f[1] == (kExceptionFlag | function) && sound(at, kExceptionReplyLength))
            return {true, at, kExceptionReplyLength, f[2]};
        if (f[1] != function) continue;
        if (function == kReadHoldingRegisters) {
            // 5 bytes of a read reply are not data, so a 9-byte reply must announce 4. This turns
            // away late replies of another size.
            if (f[2] != whole - 5) continue;
        } else if (at + 6 > n || !std::equal(f + 2, f + 6, request.begin() + 2)) {
            continue;
        }
        // An echoed write request gets this far, since its first six bytes equal the
        // acknowledgement's. It then has its byte count and first data byte where the CRC should
        // be, so the CRC test decides.
        if (sound(at, static_cast<std::size_t>(whole)))
            return {true, at, static_cast<std::size_t>(whole), 0};
    }
    // Also the result while a reply is still incomplete; Master::Await calls again as more bytes
    // arrive.
    return {};
}

int TakeReadValues(std::span<const std::uint8_t> reply, int lastIndex, int width,
                   std::span<std::uint32_t> values) {
    // The reply must end with a good CRC exactly where a reply of the requested size ends,
    // and that end must lie within what arrived.
    if (lastIndex < 4 || static_cast<std::size_t>(lastIndex) >= reply.size()) return -1;
    if (Crc16(reply.data(), lastIndex - 2) !=
        WordAt(reply.data() + static_cast<std::size_t>(lastIndex - 1)))
        return -1;
    // Comes after the CRC check, so 0 means a sound reply with an unsupported width and -1 a bad
    // frame.
    if (width != 2 && width != 4) return 0;

    // Values are taken only from the data of this reply: a byte count larger than the reply
    // is clipped.
    const int byteCount = reply[2];
    // lastIndex - 4 is the number of data bytes present. With lastIndex 8, width 2 and a byte
    // count of 200, min(200, 4) / 2 gives 2 values; the division drops a partial value at the end.
    const int count =
        std::min<int>(std::min(byteCount, lastIndex - 4) / width, static_cast<int>(values.size()));
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* v = reply.data() + 3 + width * i;
        values[static_cast<std::size_t>(i)] =
            width == 4 ? (std::uint32_t{v[0]} << 24 | std::uint32_t{v[1]} << 16 |
                          std::uint32_t{v[2]} << 8 | v[3])
                       : (std::uint32_t{v[0]} << 8 | v[1]);
    }
    return count;
}

}  // namespace modbus
