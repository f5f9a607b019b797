#include "platform/Gateway.h"

#include "platform/Clock.h"
#include "platform/Process.h"
#include "platform/Socket.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

namespace {

constexpr const char* kRtuScheme = "tcp://";
constexpr const char* kModbusTcpScheme = "mbtcp://";
constexpr const char* kRfc2217Scheme = "rfc2217://";

bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

bool IsHostCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
}

bool IsIpv6Character(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
}

// CRC-16/MODBUS of a frame, the byte sent first in the low half. The link core has the
// table-driven one; this layer sits below it and needs it only to take the CRC off and put it
// back on at the Modbus TCP boundary.
std::uint16_t FrameCrc(const std::uint8_t* data, std::size_t length) {
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Never destroyed: a check on a thread of its own may still be connecting as the program ends.
std::function<bool()>& StopCheck() {
    static auto* stop = new std::function<bool()>;
    return *stop;
}

thread_local std::function<bool()> threadStopCheck;

bool Stopping() {
    return (StopCheck() && StopCheck()()) || (threadStopCheck && threadStopCheck());
}

// How often a wait looks at the stop check.
constexpr std::int64_t kLookMs = 20;

enum class Waited { Ready, TimedOut, Stopped, Failed };

// Waits up to the deadline for the socket to be readable (or writable), looking at the stop
// check as it goes.
Waited WaitFor(net::Socket socket, bool writable, std::int64_t deadlineMs) {
    for (;;) {
        if (Stopping()) return Waited::Stopped;
        const std::int64_t left = deadlineMs - NowMs();
        if (left <= 0) return Waited::TimedOut;
        switch (net::WaitFor(socket, writable, static_cast<int>(std::min(left, kLookMs)))) {
            case net::Readiness::Ready:
                return Waited::Ready;
            case net::Readiness::Failed:
                return Waited::Failed;
            case net::Readiness::NotYet:
                break;
        }
    }
}

// The addresses of a host: an address as written at once, a name looked up on a thread of its
// own so that the lookup too ends at the deadline or a stop (the thread, left behind, drops
// what it finds). False with the reason in `why`.
bool Resolve(const GatewayAddress& address, std::int64_t deadlineMs,
             std::vector<net::Address>& found, std::string& why) {
    const net::LookupResult numeric = net::Lookup(address.host, address.port, true, found, why);
    if (numeric != net::LookupResult::NotNumeric) return numeric == net::LookupResult::Found;
    struct Lookup {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        net::LookupResult result = net::LookupResult::Failed;
        std::vector<net::Address> found;
        std::string error;
    };
    const auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, host = address.host, port = address.port] {
        std::vector<net::Address> addresses;
        std::string error;
        const net::LookupResult result = net::Lookup(host, port, false, addresses, error);
        const std::lock_guard lock(lookup->mutex);
        lookup->result = result;
        lookup->found = std::move(addresses);
        lookup->error = std::move(error);
        lookup->finished = true;
        lookup->done.notify_one();
    }).detach();
    std::unique_lock lock(lookup->mutex);
    while (!lookup->finished) {
        const std::int64_t left = deadlineMs - NowMs();
        if (left <= 0) {
            why = "the name " + address.host + " was not found within " +
                  std::to_string(kConnectTimeoutMs / 1000) + " s";
            return false;
        }
        if (Stopping()) {
            why = "stopped";
            return false;
        }
        lookup->done.wait_for(lock, std::chrono::milliseconds(std::min(left, kLookMs)));
    }
    found = std::move(lookup->found);
    why = lookup->error;
    return lookup->result == net::LookupResult::Found;
}

// A connected, non-blocking socket with TCP_NODELAY, tried address by address within
// kConnectTimeoutMs in all; kNoSocket with `why` filled in when none connects (a time-out as
// ETIMEDOUT, any other reason in words).
net::Socket Connect(const GatewayAddress& address, PortCheck& why) {
    why.state = PortState::Unreachable;
    const std::int64_t deadline = NowMs() + kConnectTimeoutMs;
    std::vector<net::Address> found;
    if (!Resolve(address, deadline, found, why.detail)) return net::kNoSocket;
    net::Socket socket = net::kNoSocket;
    for (const net::Address& a : found) {
        bool pending = false;
        std::string failure;
        socket = net::StartConnect(a, pending, failure);
        if (socket != net::kNoSocket && pending) {
            const Waited waited = WaitFor(socket, true, deadline);
            if (waited == Waited::Ready)
                failure = net::ConnectOutcome(socket);
            else if (waited == Waited::TimedOut)
                why.error = ETIMEDOUT;
            else if (waited == Waited::Stopped)
                failure = "stopped";
            else
                failure = "the connection cannot be watched";
            if (waited != Waited::Ready || !failure.empty()) {
                net::Close(socket);
                socket = net::kNoSocket;
            }
        }
        if (socket != net::kNoSocket) break;
        why.detail = failure;
        if (why.error == ETIMEDOUT || failure == "stopped") break;
    }
    if (socket == net::kNoSocket) return net::kNoSocket;
    // Without it the kernel holds a short request back for the previous one's acknowledgement,
    // about 30 ms through a bridge: enough to make a scan name the wrong line.
    net::SetNoDelay(socket);
    why.state = PortState::Ready;
    why.error = 0;
    why.detail.clear();
    return socket;
}

// Modbus TCP's header: transaction id, protocol id, length of what follows, unit id.
constexpr std::size_t kMbapLength = 7;
// The longest PDU Modbus allows, with the unit id the header's length counts as well.
constexpr std::size_t kMostFollowing = 254;
// Received bytes kept for the link at most; a peer that floods is cut back to this.
constexpr std::size_t kMostHeld = 64 * 1024;

class GatewayTransport final : public Transport {
  public:
    GatewayTransport(GatewayAddress address, std::string target, net::Socket socket)
        : address_(std::move(address)), target_(std::move(target)), fd_(socket) {}
    ~GatewayTransport() override { net::Close(fd_); }

    TransportCapabilities Capabilities() const override {
        return {address_.protocol == GatewayProtocol::Rfc2217, false, false, true};
    }

    // Over RFC 2217 the server's line is set and each value checked against its answer; the
    // other gateways keep their own line.
    bool Configure(const SerialSettings& settings) override {
        if (address_.protocol != GatewayProtocol::Rfc2217) return true;
        settings_ = settings;
        configured_ = true;
        configureFailure_.clear();
        if (fd_ == net::kNoSocket && !Reconnect()) {
            configureFailure_ = writeFailure_;
            return false;
        }
        if (!ApplyLine()) {
            std::fprintf(stderr, "%s: %s: %s\n", ProgramName().c_str(), target_.c_str(),
                         configureFailure_.c_str());
            return false;
        }
        return true;
    }
    std::string ConfigureFailure() const override { return configureFailure_; }

    // Telnet and the COM-PORT-OPTION on a new connection: false, with the reason, when the
    // server does not take binary transmission both ways or the option.
    bool Negotiate(std::string& why) {
        if (address_.protocol != GatewayProtocol::Rfc2217) return true;
        telnet_ = Telnet{};
        std::vector<std::uint8_t> ask;
        for (const auto& [verb, option] : {std::pair{kWill, kBinary}, {kDo, kBinary}, {kWill, kSga},
                                          {kDo, kSga}, {kWill, kComPort}}) {
            ask.insert(ask.end(), {kIac, verb, option});
            telnet_.Asked(verb, option);
        }
        if (!SendAll(ask)) {
            why = writeFailure_;
            return false;
        }
        const std::int64_t deadline = NowMs() + kNegotiateMs;
        for (;;) {
            Pump();
            if (!telnet_.refusal.empty()) {
                why = telnet_.refusal;
                return false;
            }
            if (fd_ == net::kNoSocket) {
                why = "the serial server closed the connection while it was set up";
                return false;
            }
            if (telnet_.Ready()) return true;
            if (WaitFor(fd_, false, deadline) != Waited::Ready) {
                why = "the serial server did not take the COM-PORT-OPTION and binary "
                      "transmission within " + std::to_string(kNegotiateMs / 1000) + " s";
                return false;
            }
        }
    }
    bool SetRts(bool) override { return true; }
    bool WaitTransmitted() override { return fd_ != net::kNoSocket; }

    long Write(const std::uint8_t* data, std::size_t length) override {
        writeFailure_.clear();
        fault_.clear();
        // Pump first: a close that has come already is seen before the request goes.
        Pump();
        const bool fresh = fd_ == net::kNoSocket;
        if (fresh && !Reconnect()) return -1;
        std::vector<std::uint8_t> bytes;
        if (address_.protocol == GatewayProtocol::RtuOverTcp) {
            bytes.assign(data, data + length);
        } else if (address_.protocol == GatewayProtocol::Rfc2217) {
            // Telnet data: 0xFF (IAC) goes out twice.
            for (std::size_t i = 0; i < length; ++i) {
                bytes.push_back(data[i]);
                if (data[i] == kIac) bytes.push_back(kIac);
            }
        } else {
            // An RTU frame: address, PDU, CRC (low byte first). Only a whole one can go out.
            if (length < 4 || length - 2 > kMostFollowing ||
                FrameCrc(data, length - 2) !=
                    (data[length - 2] | static_cast<std::uint16_t>(data[length - 1] << 8))) {
                writeFailure_ = "no whole Modbus RTU frame to pass on as Modbus TCP";
                return -1;
            }
            ++transaction_;
            unit_ = data[0];
            const std::size_t following = length - 2;  // unit id and PDU
            bytes = {static_cast<std::uint8_t>(transaction_ >> 8),
                     static_cast<std::uint8_t>(transaction_),
                     0,
                     0,
                     static_cast<std::uint8_t>(following >> 8),
                     static_cast<std::uint8_t>(following)};
            bytes.insert(bytes.end(), data, data + length - 2);
            awaiting_ = true;
        }
        // A connection the gateway closed meanwhile takes nothing: once more on a new one.
        if (!SendAll(bytes) && (fresh || !Reconnect() || !SendAll(bytes))) return -1;
        if (tap_ && address_.protocol == GatewayProtocol::ModbusTcp)
            tap_(true, bytes, std::span<const std::uint8_t>(data, length), "");
        return static_cast<long>(length);
    }

    std::string WriteFailure() const override { return writeFailure_; }
    std::int64_t LastHeardUs() override {
        Pump();
        return lastHeardUs_;
    }
    std::string ReplyFault() override {
        Pump();
        return fault_;
    }
    bool SetWireTap(WireTap tap) override {
        tap_ = std::move(tap);
        return address_.protocol == GatewayProtocol::ModbusTcp;
    }
    void SetAnyReplyUnit(bool on) override { anyUnit_ = on; }

    long BytesWaiting() override {
        Pump();
        return static_cast<long>(held_.size());
    }

    bool ConnectionLost() override {
        Pump();
        return fd_ == net::kNoSocket;
    }

    long Read(std::uint8_t* data, std::size_t length) override {
        Pump();
        const std::size_t n = std::min(length, held_.size());
        std::copy_n(held_.begin(), n, data);
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(n));
        return static_cast<long>(n);
    }

    bool Purge(bool input, bool output) override {
        if (input) {
            Pump();
            // Over Modbus TCP a header half read stays: the stream must stay in step.
            held_.clear();
            awaiting_ = false;
        }
        // An RFC 2217 server empties its own buffers too: 1 what it received from the line, 2
        // what it has still to send there. Its answer is taken out of the stream.
        if (address_.protocol == GatewayProtocol::Rfc2217 && fd_ != net::kNoSocket && (input || output))
            SendAll(Subnegotiation(kPurgeData, {static_cast<std::uint8_t>(input && output ? 3 : input ? 1 : 2)}));
        return true;
    }

  private:
    bool Reconnect() {
        PortCheck why;
        why.device = target_;
        fd_ = Connect(address_, why);
        if (fd_ != net::kNoSocket) {
            inbound_.clear();
            std::string refused;
            if (!Negotiate(refused)) {
                writeFailure_ = refused;
                net::Close(fd_);
                fd_ = net::kNoSocket;
                std::fprintf(stderr, "%s: %s: %s\n", ProgramName().c_str(),
                             target_.c_str(), writeFailure_.c_str());
                return false;
            }
            // The line as it was set before the connection dropped.
            if (configured_ && !ApplyLine()) {
                writeFailure_ = configureFailure_;
                std::fprintf(stderr, "%s: %s: %s\n", ProgramName().c_str(),
                             target_.c_str(), writeFailure_.c_str());
                return false;
            }
            return true;
        }
        writeFailure_ = DescribePortCheck(why);
        std::fprintf(stderr, "%s: %s: %s\n", ProgramName().c_str(), target_.c_str(),
                     writeFailure_.c_str());
        return false;
    }

    void Drop(const std::string& reason) {
        if (fd_ == net::kNoSocket) return;
        net::Close(fd_);
        fd_ = net::kNoSocket;
        awaiting_ = false;
        std::fprintf(stderr, "%s: connection to %s dropped: %s; the next exchange connects again\n",
                     ProgramName().c_str(), address_.Where().c_str(), reason.c_str());
    }

    bool SendAll(const std::vector<std::uint8_t>& bytes) {
        const std::int64_t deadline = NowMs() + kConnectTimeoutMs;
        for (std::size_t sent = 0; sent < bytes.size();) {
            std::size_t moved = 0;
            std::string failure;
            const net::Io io =
                net::Send(fd_, bytes.data() + sent, bytes.size() - sent, moved, failure);
            if (io == net::Io::Done) {
                sent += moved;
                continue;
            }
            if (io == net::Io::WouldBlock && WaitFor(fd_, true, deadline) == Waited::Ready)
                continue;
            const std::string reason =
                io == net::Io::WouldBlock ? "the gateway takes no more data" : failure;
            Drop(reason);
            writeFailure_ = "the connection to " + address_.Where() + " dropped: " + reason;
            return false;
        }
        return true;
    }

    // Acknowledges what comes at once rather than after the kernel's delay (up to 40 ms): a
    // server that holds a small segment back until the one before it is acknowledged (Nagle's
    // rule, as ser2net does after an option's answer) would otherwise keep the reply that long.
    // Linux turns it off again by itself, so it is set after every receipt.
    void QuickAck() { net::QuickAck(fd_); }

    // Takes whatever the connection has delivered, never waiting.
    void Pump() {
        while (fd_ != net::kNoSocket) {
            std::uint8_t buffer[1024];
            std::size_t n = 0;
            std::string failure;
            const net::Io io = net::Receive(fd_, buffer, sizeof buffer, n, failure);
            if (io == net::Io::Done) {
                lastHeardUs_ = MonotonicUs();
                QuickAck();
                if (address_.protocol == GatewayProtocol::RtuOverTcp)
                    held_.insert(held_.end(), buffer, buffer + n);
                else if (address_.protocol == GatewayProtocol::Rfc2217)
                    TakeTelnet(buffer, n);
                else
                    TakeAdus(buffer, n);
                continue;
            }
            if (io == net::Io::WouldBlock) break;
            Drop(io == net::Io::Closed ? "closed by the gateway" : failure);
        }
        if (held_.size() > kMostHeld)
            held_.erase(held_.begin(), held_.end() - static_cast<std::ptrdiff_t>(kMostHeld));
    }

    // Cuts Modbus TCP replies out of the stream; the one answering the request awaited comes up
    // as an RTU frame (unit id as address, CRC computed), anything else (an earlier request's,
    // another protocol's, another unit's) is thrown away and, while a reply is awaited, named.
    void TakeAdus(const std::uint8_t* data, std::size_t length) {
        inbound_.insert(inbound_.end(), data, data + length);
        while (inbound_.size() >= kMbapLength) {
            const std::size_t following = (std::size_t{inbound_[4]} << 8) | inbound_[5];
            if (following < 2 || following > kMostFollowing) {
                const std::string trouble = "MBAP length " + std::to_string(following);
                if (awaiting_) fault_ = trouble;
                if (tap_) tap_(false, inbound_, {}, trouble);
                Drop("what came is no Modbus TCP (" + trouble + ")");
                inbound_.clear();
                return;
            }
            if (inbound_.size() < 6 + following) return;
            const std::span<const std::uint8_t> adu(inbound_.data(), 6 + following);
            const std::uint16_t transaction =
                static_cast<std::uint16_t>((inbound_[0] << 8) | inbound_[1]);
            const int protocol = (inbound_[2] << 8) | inbound_[3];
            const int unit = inbound_[6];
            // The reply in RTU form: the unit id as address, the PDU, the CRC.
            const auto aduEnd = inbound_.begin() + 6 + static_cast<std::ptrdiff_t>(following);
            std::vector<std::uint8_t> rtu(inbound_.begin() + 6, aduEnd);
            std::string trouble;
            if (!awaiting_)
                trouble = "late reply";
            else if (protocol != 0)
                trouble = "reply with protocol id " + std::to_string(protocol) + ", not 0";
            else if (transaction != transaction_)
                trouble = "reply with transaction id " + std::to_string(transaction) + ", not " +
                          std::to_string(transaction_);
            else if (unit != unit_ && !(anyUnit_ && (unit == 0 || unit == 255)))
                trouble = "reply from unit " + std::to_string(unit) + ", not " +
                          std::to_string(unit_);
            if (trouble.empty()) {
                rtu[0] = unit_;
                const std::uint16_t crc = FrameCrc(rtu.data(), rtu.size());
                rtu.push_back(static_cast<std::uint8_t>(crc & 0xFF));
                rtu.push_back(static_cast<std::uint8_t>(crc >> 8));
                held_.insert(held_.end(), rtu.begin(), rtu.end());
                awaiting_ = false;
            } else {
                if (awaiting_) fault_ = trouble;
                const std::uint16_t crc = FrameCrc(rtu.data(), rtu.size());
                rtu.push_back(static_cast<std::uint8_t>(crc & 0xFF));
                rtu.push_back(static_cast<std::uint8_t>(crc >> 8));
            }
            if (tap_) tap_(false, adu, rtu, trouble);
            inbound_.erase(inbound_.begin(), aduEnd);
        }
    }

    // Telnet (RFC 854) with the options this client speaks: BINARY (0) and SUPPRESS-GO-AHEAD
    // (3) both ways, COM-PORT-OPTION (44, RFC 2217) from our side.
    static constexpr std::uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251,
                                  kSb = 250, kSe = 240;
    static constexpr std::uint8_t kBinary = 0, kSga = 3, kComPort = 44;
    // How long a serial server may take to agree on the options: one that serves a single
    // client starts on a new connection only once it has let the last one go (the example
    // server of python3-serial takes up to 3 s).
    static constexpr std::int64_t kNegotiateMs = 5000;
    // COM-PORT-OPTION commands from the client; the server answers each with 100 more.
    static constexpr std::uint8_t kSetBaudRate = 1, kSetDataSize = 2, kSetParity = 3,
                                  kSetStopSize = 4, kPurgeData = 12, kServerAnswer = 100;

    struct Telnet {
        enum class State { Data, Iac, Option, Sub, SubIac };
        State state = State::Data;
        std::uint8_t verb = 0;
        std::vector<std::uint8_t> sub;
        // Per option: we do it (local), the server does it (remote); what we asked for and
        // have not been answered.
        bool local[256] = {};
        bool remote[256] = {};
        bool askedLocal[256] = {};
        bool askedRemote[256] = {};
        std::string refusal;
        // The server's answers to the COM-PORT-OPTION commands, by command.
        std::map<int, std::vector<std::uint8_t>> answers;

        void Asked(std::uint8_t verb, std::uint8_t option) {
            (verb == kWill ? askedLocal : askedRemote)[option] = true;
        }
        bool Ready() const {
            return local[kBinary] && remote[kBinary] && local[kComPort];
        }
    };

    static bool Wanted(std::uint8_t option, bool local) {
        return option == kBinary || option == kSga || (local && option == kComPort);
    }

    static std::vector<std::uint8_t> Subnegotiation(std::uint8_t command,
                                                    const std::vector<std::uint8_t>& value) {
        std::vector<std::uint8_t> bytes = {kIac, kSb, kComPort, command};
        for (std::uint8_t b : value) {
            bytes.push_back(b);
            if (b == kIac) bytes.push_back(kIac);
        }
        bytes.insert(bytes.end(), {kIac, kSe});
        return bytes;
    }

    // One option verb from the server, answered as RFC 1143 would: a request that changes
    // nothing is not answered again, so that no loop can start.
    void TakeOption(std::uint8_t verb, std::uint8_t option) {
        std::vector<std::uint8_t> reply;
        const char* names[] = {"binary transmission", "", "", "suppress-go-ahead"};
        const std::string name = option == kComPort ? "the COM-PORT-OPTION"
                                 : option < 4 && *names[option] ? names[option]
                                                                : "option " + std::to_string(option);
        switch (verb) {
            case kWill:  // the server offers to do it
                if (Wanted(option, false)) {
                    if (!telnet_.remote[option] && !telnet_.askedRemote[option])
                        reply = {kIac, kDo, option};
                    telnet_.remote[option] = true;
                } else {
                    reply = {kIac, kDont, option};
                }
                telnet_.askedRemote[option] = false;
                break;
            case kWont:
                if (option == kBinary) telnet_.refusal = "the serial server refuses to send binary";
                if (telnet_.remote[option]) reply = {kIac, kDont, option};
                telnet_.remote[option] = false;
                telnet_.askedRemote[option] = false;
                break;
            case kDo:  // the server asks us to do it
                if (Wanted(option, true)) {
                    if (!telnet_.local[option] && !telnet_.askedLocal[option])
                        reply = {kIac, kWill, option};
                    telnet_.local[option] = true;
                } else {
                    reply = {kIac, kWont, option};
                }
                telnet_.askedLocal[option] = false;
                break;
            case kDont:
                if (option == kBinary || option == kComPort)
                    telnet_.refusal = "the serial server refuses " + name;
                if (telnet_.local[option]) reply = {kIac, kWont, option};
                telnet_.local[option] = false;
                telnet_.askedLocal[option] = false;
                break;
        }
        if (!reply.empty()) SendAll(reply);
    }

    // Takes the Telnet stream apart, even across segments: data for the link (0xFF 0xFF is one
    // 0xFF), option verbs answered, the server's COM-PORT-OPTION answers kept.
    void TakeTelnet(const std::uint8_t* data, std::size_t length) {
        using State = Telnet::State;
        for (std::size_t i = 0; i < length; ++i) {
            const std::uint8_t b = data[i];
            switch (telnet_.state) {
                case State::Data:
                    if (b == kIac)
                        telnet_.state = State::Iac;
                    else
                        held_.push_back(b);
                    break;
                case State::Iac:
                    if (b == kIac) {
                        held_.push_back(kIac);
                        telnet_.state = State::Data;
                    } else if (b >= kWill && b <= kDont) {
                        telnet_.verb = b;
                        telnet_.state = State::Option;
                    } else if (b == kSb) {
                        telnet_.sub.clear();
                        telnet_.state = State::Sub;
                    } else {
                        telnet_.state = State::Data;  // NOP, GA and the like: nothing to do
                    }
                    break;
                case State::Option:
                    telnet_.state = State::Data;
                    TakeOption(telnet_.verb, b);
                    break;
                case State::Sub:
                    if (b == kIac)
                        telnet_.state = State::SubIac;
                    else if (telnet_.sub.size() < 64)
                        telnet_.sub.push_back(b);
                    break;
                case State::SubIac:
                    if (b == kIac) {
                        if (telnet_.sub.size() < 64) telnet_.sub.push_back(kIac);
                        telnet_.state = State::Sub;
                        break;
                    }
                    telnet_.state = State::Data;
                    if (telnet_.sub.size() >= 2 && telnet_.sub[0] == kComPort &&
                        telnet_.sub[1] > kServerAnswer)
                        telnet_.answers[telnet_.sub[1] - kServerAnswer] =
                            std::vector<std::uint8_t>(telnet_.sub.begin() + 2, telnet_.sub.end());
                    break;
            }
        }
    }

    // Sets the server's line to settings_ and checks every answer; false with the reason in
    // configureFailure_.
    bool ApplyLine() {
        const SerialSettings& s = settings_;
        const std::uint32_t baud = s.baud;
        std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> asked = {
            {kSetBaudRate,
             {static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
              static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)}}};
        if (s.setFraming) {
            const std::uint8_t parity = s.parity == Parity::None ? 1 : s.parity == Parity::Odd ? 2 : 3;
            asked.push_back({kSetDataSize, {8}});
            asked.push_back({kSetParity, {parity}});
            asked.push_back({kSetStopSize, {static_cast<std::uint8_t>(s.stopBits == 2 ? 2 : 1)}});
        }
        std::vector<std::uint8_t> bytes;
        for (const auto& [command, value] : asked) {
            telnet_.answers.erase(command);
            const std::vector<std::uint8_t> one = Subnegotiation(command, value);
            bytes.insert(bytes.end(), one.begin(), one.end());
        }
        if (!SendAll(bytes)) {
            configureFailure_ = writeFailure_;
            return false;
        }
        const std::int64_t deadline = NowMs() + kConnectTimeoutMs;
        for (const auto& [command, value] : asked) {
            while (!telnet_.answers.count(command)) {
                Pump();
                if (telnet_.answers.count(command)) break;
                if (fd_ == net::kNoSocket || WaitFor(fd_, false, deadline) != Waited::Ready) {
                    configureFailure_ = "the serial server did not confirm " +
                                        SettingName(command) + " within " +
                                        std::to_string(kConnectTimeoutMs / 1000) + " s";
                    return false;
                }
            }
            if (telnet_.answers[command] != value) {
                configureFailure_ = "the serial server set " +
                                    SettingText(command, telnet_.answers[command]) + ", not " +
                                    SettingText(command, value);
                return false;
            }
        }
        return true;
    }

    static std::string SettingName(std::uint8_t command) {
        switch (command) {
            case kSetBaudRate:
                return "the speed";
            case kSetDataSize:
                return "the data size";
            case kSetParity:
                return "the parity";
            default:
                return "the stop bits";
        }
    }

    // "9600 bit/s", "8 data bits", "odd parity", "2 stop bits", as a value reads.
    static std::string SettingText(std::uint8_t command, const std::vector<std::uint8_t>& value) {
        std::uint32_t n = 0;
        for (std::uint8_t b : value) n = (n << 8) | b;
        switch (command) {
            case kSetBaudRate:
                return std::to_string(n) + " bit/s";
            case kSetDataSize:
                return std::to_string(n) + " data bits";
            case kSetParity: {
                static const char* const kParities[] = {"no parity asked", "no parity",
                                                        "odd parity", "even parity",
                                                        "mark parity", "space parity"};
                return n < 6 ? kParities[n] : "parity " + std::to_string(n);
            }
            default:
                return n == 1 ? "1 stop bit" : n == 2 ? "2 stop bits" : n == 3 ? "1.5 stop bits"
                                                                          : "stop size " + std::to_string(n);
        }
    }

    GatewayAddress address_;
    std::string target_;
    net::Socket fd_;
    Telnet telnet_;
    SerialSettings settings_;
    bool configured_ = false;  // settings_ were given and are applied to every new connection
    std::string configureFailure_;
    std::uint16_t transaction_ = 0;
    std::uint8_t unit_ = 0;  // of the request awaiting its reply
    bool awaiting_ = false;
    bool anyUnit_ = false;
    std::int64_t lastHeardUs_ = 0;
    std::string writeFailure_;
    std::string fault_;
    WireTap tap_;
    std::vector<std::uint8_t> inbound_;  // Modbus TCP bytes not yet a whole reply
    std::vector<std::uint8_t> held_;     // RTU bytes for the link
};


}  // namespace

std::string GatewayAddress::Where() const {
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + " port " + std::to_string(port);
}

bool IsGatewayTarget(const std::string& target) {
    return StartsWith(target, kRtuScheme) || StartsWith(target, kModbusTcpScheme) ||
           StartsWith(target, kRfc2217Scheme);
}

std::optional<GatewayAddress> ParseGateway(const std::string& target, std::string* why) {
    GatewayAddress address;
    std::string rest;
    if (StartsWith(target, kRtuScheme)) {
        rest = target.substr(std::strlen(kRtuScheme));
    } else if (StartsWith(target, kModbusTcpScheme)) {
        address.protocol = GatewayProtocol::ModbusTcp;
        rest = target.substr(std::strlen(kModbusTcpScheme));
    } else if (StartsWith(target, kRfc2217Scheme)) {
        address.protocol = GatewayProtocol::Rfc2217;
        rest = target.substr(std::strlen(kRfc2217Scheme));
    } else {
        if (why) *why = "a gateway is tcp://HOST:PORT, mbtcp://HOST:PORT or rfc2217://HOST:PORT";
        return std::nullopt;
    }
    const std::string form = address.protocol == GatewayProtocol::ModbusTcp ? "mbtcp://HOST:PORT"
                             : address.protocol == GatewayProtocol::Rfc2217
                                 ? "rfc2217://HOST:PORT"
                                 : "tcp://HOST:PORT";
    const auto refuse = [&](const std::string& problem) {
        if (why) *why = form + ": " + problem + ", not '" + target + "'";
        return std::nullopt;
    };
    std::size_t colon;
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':')
            return refuse("an IPv6 address is written in brackets, then :PORT");
        address.host = rest.substr(1, close - 1);
        if (address.host.empty() ||
            !std::all_of(address.host.begin(), address.host.end(), IsIpv6Character))
            return refuse("no IPv6 address in the brackets");
        colon = close + 1;
    } else {
        colon = rest.rfind(':');
        if (colon == std::string::npos) return refuse("the port is missing");
        address.host = rest.substr(0, colon);
        if (address.host.empty() || address.host.size() > 253 ||
            !std::all_of(address.host.begin(), address.host.end(), IsHostCharacter) ||
            address.host.front() == '-' || address.host.front() == '.')
            return refuse("HOST is a name or an address (letters, digits, '-' and '.')");
    }
    const std::string port = rest.substr(colon + 1);
    if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c));
        }))
        return refuse("PORT is a number 1 .. 65535");
    const long number = std::stol(port);
    if (number < 1 || number > 65535) return refuse("PORT is a number 1 .. 65535");
    address.port = static_cast<std::uint16_t>(number);
    return address;
}

std::unique_ptr<Transport> OpenGateway(const std::string& target, PortCheck* why) {
    PortCheck check;
    check.device = target;
    std::unique_ptr<Transport> opened;
    const std::optional<GatewayAddress> address = ParseGateway(target, &check.detail);
    if (!address) {
        check.state = PortState::NoDevice;
    } else {
        if (const net::Socket socket = Connect(*address, check); socket != net::kNoSocket) {
            auto gateway = std::make_unique<GatewayTransport>(*address, target, socket);
            std::string refused;
            if (gateway->Negotiate(refused)) {
                opened = std::move(gateway);
            } else {
                check.state = PortState::Unreachable;
                check.detail = refused;
            }
        }
    }
    if (why) *why = check;
    return opened;
}

void SetGatewayStopCheck(std::function<bool()> stop) {
    StopCheck() = std::move(stop);
}

void SetThreadGatewayStopCheck(std::function<bool()> stop) {
    threadStopCheck = std::move(stop);
}

PortCheck CheckGateway(const std::string& target) {
    PortCheck check;
    OpenGateway(target, &check);
    return check;
}

}  // namespace platform
