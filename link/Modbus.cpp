#include "link/Modbus.h"

#include <algorithm>
#include <span>

#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/Ports.h"

LinkSettings linkSettings;
RegisterImage registerImage;

ModbusLink& modbusLink() {
    static ModbusLink link;
    return link;
}

// ---------------------------------------------------------------------------------------------
// Port

int ModbusLink::OpenPort(std::uint8_t port, std::uint8_t framing, std::uint8_t baudIndex) {
    const int result =
        OpenPortAtSpeed(port, framing, baudTable[baudIndex < baudTable.size() ? baudIndex : 2]);
    if (result == 1) linkSettings.baudIndex = baudIndex;
    return result;
}

int ModbusLink::OpenPortAtSpeed(std::uint8_t port, std::uint8_t framing, std::uint32_t baud) {
    if (portOpen_) ClosePort();
    ReleaseLine();
    // No check of the port list may touch the line while the link opens or holds it.
    const platform::PortName name = platform::ComPort(port);
    line_ = platform::LineOf(name);
    platform::ClaimLine(line_);
    std::unique_ptr<platform::Transport> device = platform::OpenPort(name);
    if (!device) {
        ReleaseLine();
        channel_.Close();
        handle_ = HandleState::Invalid;
        portOpen_ = 0;
        linkSettings.isOpen = 0;
        return -1;
    }
    handle_ = HandleState::Obtained;
    // A port that opens but refuses a setting still counts as open.
    channel_.Open(std::move(device), framing, baud);
    portOpen_ = 1;
    linkSettings.port = port;
    linkSettings.framing = framing;
    linkSettings.isOpen = 1;
    return 1;
}

void ModbusLink::ReleaseLine() {
    if (line_.empty()) return;
    platform::ReleaseLine(line_);
    line_.clear();
}

int ModbusLink::ClosePort() {
    if (handle_ != HandleState::Obtained) return 0;
    channel_.Close();  // nothing to release when it was released already
    ReleaseLine();
    linkSettings.isOpen = 0;
    portOpen_ = 0;
    return 1;
}

long ModbusLink::SendFrame(long length) {
    if (!portOpen_) return 0;
    length = std::clamp<long>(length, 0, kFrameBufferSize);
    return channel_.Send({txBuffer.data(), static_cast<std::size_t>(length)});
}

bool ModbusLink::LostBeforeReply(long length) {
    if (!ThroughGateway() || !channel_.ConnectionLost()) return false;
    const long waiting = PendingBytes();
    const std::uint8_t* received = waiting > 0 ? PeekReceived(static_cast<std::size_t>(waiting)) : nullptr;
    const std::span<const std::uint8_t> heard =
        received ? std::span<const std::uint8_t>(received, static_cast<std::size_t>(waiting))
                 : std::span<const std::uint8_t>();
    return !modbus::FindReply(heard, {txBuffer.data(), static_cast<std::size_t>(length)}).found;
}

long ModbusLink::PendingBytes() {
    return portOpen_ ? channel_.PendingBytes() : 0;
}

const std::uint8_t* ModbusLink::PeekReceived(std::size_t n) {
    return portOpen_ ? channel_.PeekReceived(n) : nullptr;
}

long ModbusLink::ReceiveFrame() {
    if (!portOpen_) return 0;
    const long n = channel_.Receive(rxBuffer);
    // The window judges what it read now: a trace shows it at once, not at the next exchange.
    channel_.WaitEnded();
    // What a device that has gone left behind is read; the port is then opened anew.
    if (DeviceGone()) ClosePort();
    if (n == 0) return 0;
    rxLength = n;
    return n;
}

// ---------------------------------------------------------------------------------------------
// Frames, in the link's own buffers and from and into the register image

int ModbusLink::BuildReadRequest(std::uint8_t address, int first, int count) {
    return modbus::BuildReadRequest(txBuffer, address, first, count);
}

int ModbusLink::BuildWriteRequest(std::uint8_t address, int first, int count, int /*type*/,
                                  const std::uint32_t* area) {
    // The values come from the area that holds first, never from beyond its end: a frame
    // named 4330.. but filled from area4000 would write one block's values over another's.
    const device::Area holding = device::AreaOf(first);
    if (!device::HasSlot(first) || holding == device::Area::A7500 ||
        area != registerImage.AreaSlots(holding))
        return 0;
    const int base = device::AreaFirst(holding);
    const int size = device::AreaSize(holding);

    // Registers the frame names past the area's end go out as 0.
    std::array<std::uint32_t, kFrameBufferSize / 2> values{};
    count = std::clamp(count, 0, modbus::MaxWriteValues(2));
    for (int i = 0; i < count && first - base + i < size; ++i)
        values[static_cast<std::size_t>(i)] = area[first - base + i];
    return modbus::BuildWriteRequest(txBuffer, address, first,
                                     std::span(values).first(static_cast<std::size_t>(count)), 2);
}

int ModbusLink::BuildWriteRequest32(std::uint8_t address, int first, int count) {
    std::array<std::uint32_t, kFrameBufferSize / 4> values{};
    count = std::clamp(count, 0, modbus::MaxWriteValues(4));
    for (int i = 0; i < count; ++i)
        values[static_cast<std::size_t>(i)] = registerImage.Value(first + i);
    return modbus::BuildWriteRequest(txBuffer, address, first,
                                     std::span(values).first(static_cast<std::size_t>(count)), 4);
}

int ModbusLink::CheckReply(std::uint8_t address) {
    const long n = ReceiveFrame();
    return modbus::CheckReply({rxBuffer.data(), static_cast<std::size_t>(n)}, address);
}

int ModbusLink::StoreReply(int first, int lastIndex) {
    std::array<std::uint32_t, kFrameBufferSize / 2> values;
    const int taken = modbus::TakeReadValues({rxBuffer.data(), static_cast<std::size_t>(rxLength)},
                                             lastIndex, RegisterWidth(first), values);
    if (taken < 0) return -1;
    // Values go only into slots of the area the block starts in: the areas are not
    // contiguous, and past an area's end there is no slot.
    for (int i = 0; i < taken; ++i) {
        std::uint32_t* slot = registerImage.SlotPtr(first + i);
        if (!slot) break;
        *slot = values[static_cast<std::size_t>(i)];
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
    const device::Area area = device::AreaOf(start);
    if (area == device::Area::A7500)
        return link.BuildWriteRequest32(linkSettings.deviceAddress, start, count);
    return link.BuildWriteRequest(linkSettings.deviceAddress, start, count, kTypeUnsignedInt,
                                  registerImage.AreaSlots(area));
}

bool SendAndWait(int length, std::uint32_t waitMs) {
    ModbusLink& link = modbusLink();
    if (link.SendFrame(length) == 0 && link.ThroughGateway()) {
        link.ClosePort();
        return false;
    }
    platform::Sleep(waitMs);
    // A device that has gone (an adapter pulled out and perhaps put back) is closed, so that the
    // next action opens it anew; this one goes on and finds no reply, as it always has.
    if (link.DeviceGone() && link.PendingBytes() == 0) link.ClosePort();
    // A connection the gateway dropped during the wait, before the whole reply came, leaves
    // the port as one that cannot be opened: closed without a message (the transport has said
    // once on standard error what became of the connection); the next action connects again.
    if (link.LostBeforeReply(length)) {
        link.ClosePort();
        return false;
    }
    return true;
}

bool ReadReplyArrived(int count, int type) {
    return modbusLink().PendingBytes() >= ExpectedReplyLength(count, type);
}

// A write is taken as answered once this many bytes are there, one short of the whole
// acknowledgement.
constexpr long kAcknowledgementCounted = modbus::kWriteReplyLength - 1;

bool WriteReplyArrived() {
    ModbusLink& link = modbusLink();
    if (link.PendingBytes() < kAcknowledgementCounted) return false;
    // Seven bytes of noise or another device's answer are no acknowledgement; the bytes are
    // looked at where they wait and stay there for whoever reads them.
    const std::uint8_t* first = link.PeekReceived(2);
    return first && first[0] == linkSettings.deviceAddress &&
           first[1] == modbus::kWriteMultipleRegisters;
}

bool StoreReadReply(int start, int count, int type) {
    ModbusLink& link = modbusLink();
    return link.CheckReply(linkSettings.deviceAddress) == modbus::kReadHoldingRegisters &&
           link.StoreReply(start, ExpectedReplyLength(count, type)) == 1;
}

void DiscardReply() {
    modbusLink().ReceiveFrame();
}

ReadOutcome ReadExchange(int start, int count, int type, std::uint32_t waitMs) {
    if (!OpenIfClosed()) return ReadOutcome::PortNotOpen;
    if (!SendAndWait(BuildBlockRead(start, count), waitMs)) return ReadOutcome::PortNotOpen;
    if (!ReadReplyArrived(count, type)) {
        CommunicationError();
        return ReadOutcome::TooFewBytes;
    }
    // A reply the check rejects is no reply: the operator is told as for a missing one, and
    // the controls are not filled from values the display never sent.
    if (!StoreReadReply(start, count, type)) {
        CommunicationError();
        return ReadOutcome::Rejected;
    }
    return ReadOutcome::Stored;
}

WriteOutcome WriteExchange(int start, int count, std::uint32_t waitMs) {
    if (!OpenIfClosed()) return WriteOutcome::PortNotOpen;
    return WriteBlock(start, count, waitMs);
}

WriteOutcome WriteBlock(int start, int count, std::uint32_t waitMs) {
    if (!SendAndWait(BuildBlockWrite(start, count), waitMs)) return WriteOutcome::PortNotOpen;
    const bool answered = WriteReplyArrived();
    if (!answered) CommunicationError();
    DiscardReply();
    return answered ? WriteOutcome::ReplyArrived : WriteOutcome::TooFewBytes;
}
