// Modbus RTU frames as the display and its masters exchange them: the CRC, request builders and
// reply checks, each working on a buffer its caller hands over. Nothing here keeps state
// between calls or knows of a port, the register image or the link settings.
//
// (The namespace is `modbus`, not `link`: <unistd.h> declares a function link(), and a
// namespace of that name cannot live beside it in one translation unit.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/Serial.h"

namespace modbus {

// The functions the display knows, and one it answers that the windows never ask for.
enum Function : std::uint8_t {
    kReadHoldingRegisters = 3,
    kWriteMultipleRegisters = 16,
    kReportSlaveId = 17,
};
// Set in the function byte of an exception reply.
inline constexpr std::uint8_t kExceptionFlag = 0x80;

enum ExceptionCode : std::uint8_t {
    kIllegalFunction = 1,
    kIllegalDataAddress = 2,
    kIllegalDataValue = 3,
    kSlaveDeviceFailure = 4,
};

// The frame buffers of both ends hold 300 bytes; every builder keeps within that.
inline constexpr int kFrameBufferSize = 300;
// Address, function, start, quantity, CRC.
inline constexpr int kReadRequestLength = 8;
// A write request is this long plus its values: address, function, start, quantity, byte
// count, CRC.
inline constexpr int kWriteRequestOverhead = 9;
// The display acknowledges a write with address, function, start, quantity and CRC.
inline constexpr int kWriteReplyLength = 8;
// Address, function with kExceptionFlag, exception code, CRC.
inline constexpr int kExceptionReplyLength = 5;

// CRC-16/MODBUS of positions 0..last, the byte sent first in the high half.
std::uint16_t Crc16(const std::uint8_t* bytes, int last);
// Position of the last byte of a complete read reply of count registers of that type (the
// reply's length less one): 4 + count x the type's width (1, 2 or 4; 0 for an unknown type).
int ExpectedReplyLength(int count, int type);
// The Modbus name of an exception code: "illegal function", "illegal data address", "illegal
// data value", "slave device failure", "acknowledge", "slave device busy", "memory parity
// error", "gateway path unavailable", "gateway target device failed to respond"; else
// "exception".
const char* ExceptionName(int code);

// The line of a framing code (0 8n1, 1 8n2, 2 8e1, 3 8o1) at a speed; for an unknown code the
// settings leave parity and stop bits as the device has them.
platform::SerialSettings SettingsForFraming(int framing, std::uint32_t baud);
// Whether a whole frame (4 bytes or more) ends with the CRC of what comes before it.
bool GoodCrc(std::span<const std::uint8_t> frame);

// Bits one character takes: start, 8 data, stop, and parity or a second stop bit (10 for 8n1,
// else 11).
int BitsPerChar(int framing);
// Microseconds that n bytes take on the line, rounded up; 0 at a speed of 0.
std::int64_t LineTimeUs(int framing, std::uint32_t baud, std::size_t bytes);

// The silence that ends a frame on the line, and that a master keeps before its next request:
// 3.5 character times, and a fixed 1750 us above 19200 bit/s (where 3.5 characters would ask
// more of a UART's timer than the line needs); 0 at a speed of 0.
std::int64_t FrameSilenceUs(int framing, std::uint32_t baud);

// Values a write request of registers `width` bytes wide (2 or 4) carries at most when it is
// built into `capacity` bytes (never more than kFrameBufferSize).
int MaxWriteValues(int width, std::size_t capacity = kFrameBufferSize);

// A function 3 request into frame; its length (8), or 0 when frame is shorter.
int BuildReadRequest(std::span<std::uint8_t> frame, std::uint8_t address, int first, int count);
// A function 16 request of values into frame, each `width` bytes (2: the low 16 bits of each
// value; 4: the whole pattern, as from 7500, where a quantity of N means N four-byte values).
// The quantity is the number of values, cut to what fits (MaxWriteValues); the frame's length.
int BuildWriteRequest(std::span<std::uint8_t> frame, std::uint8_t address, int first,
                      std::span<const std::uint32_t> values, int width);
// The request frames on their own, for showing what would be sent: the write's width follows
// from its first register (4 from 7500, else 2).
std::vector<std::uint8_t> ReadRequestFrame(std::uint8_t address, int first, int count);
std::vector<std::uint8_t> WriteRequestFrame(std::uint8_t address, int first,
                                            std::span<const std::uint32_t> values);

// What arrived, classified: the function (3, 16 or 17) for a good reply; minus the exception
// code for an exception to function 3 or 16; 0 for a wrong address, a wrong CRC or fewer than
// 3 bytes; -1 for any other function. Reads nothing beyond the bytes given.
int CheckReply(std::span<const std::uint8_t> reply, std::uint8_t address);

// Where the answer to `request` (a function 3 or 16 request as built here) lies in what came
// off the line: the first complete frame with a good CRC from the request's address that is
// either the reply this request asks for (a read's reply carries exactly its count of values;
// a write's acknowledgement repeats its start and quantity) or an exception to its function.
// Bytes in front of it (noise, our own echo, a late reply or exception to another request,
// another device's frame) are passed over. Reads nothing beyond the bytes given.
struct ReplyMatch {
    bool found = false;
    std::size_t offset = 0;
    std::size_t length = 0;
    int exceptionCode = 0;  // an exception reply: its code; 0 for the reply itself
};
ReplyMatch FindReply(std::span<const std::uint8_t> received,
                     std::span<const std::uint8_t> request);
// The length of the whole reply a request asks for (5 + the data for a read, 8 for a write);
// 0 for a request this link does not build.
int ReplyLengthFor(std::span<const std::uint8_t> request);

// The values of a read reply, `width` bytes each (2 or 4), into values: the reply must end
// with a good CRC exactly at lastIndex, and lastIndex must lie within what arrived; else -1.
// Only values inside the reply's data are taken: a byte count larger than the data, or than
// values can hold, is clipped. The number of values taken.
int TakeReadValues(std::span<const std::uint8_t> reply, int lastIndex, int width,
                   std::span<std::uint32_t> values);

}  // namespace modbus
