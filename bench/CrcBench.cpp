// The table-driven CRC of the link beside a plain bitwise CRC-16/MODBUS, and the work the tool
// does on the largest reply it asks for (60 registers, 125 bytes): build the frame, check it,
// store it into the register image.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "link/Modbus.h"

namespace {

// The textbook bit loop, as a reference; returns the CRC with the byte sent first high, like
// Crc16.
std::uint16_t BitwiseCrc(const std::uint8_t* bytes, int last) {
    std::uint16_t crc = 0xFFFF;
    for (int i = 0; i <= last; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return static_cast<std::uint16_t>((crc << 8) | (crc >> 8));
}

std::vector<std::uint8_t> Payload(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    std::uint32_t x = 12345;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return bytes;
}

void BM_Crc16Table(benchmark::State& state) {
    const auto bytes = Payload(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            Crc16(bytes.data(), static_cast<int>(bytes.size()) - 1));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Crc16Table)->Arg(8)->Arg(125)->Arg(300);

void BM_Crc16Bitwise(benchmark::State& state) {
    const auto bytes = Payload(static_cast<std::size_t>(state.range(0)));
    if (BitwiseCrc(bytes.data(), static_cast<int>(bytes.size()) - 1) !=
        Crc16(bytes.data(), static_cast<int>(bytes.size()) - 1)) {
        state.SkipWithError("the two CRCs disagree");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(BitwiseCrc(bytes.data(), static_cast<int>(bytes.size()) - 1));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Crc16Bitwise)->Arg(8)->Arg(125)->Arg(300);

// A port that hands back whatever was last put into it, so that the real CheckReply and
// StoreReply run on the frame without a device.
class LoopPort final : public platform::Transport {
  public:
    static inline std::vector<std::uint8_t> pending;
    bool Configure(const platform::SerialSettings&) override { return true; }
    bool SetRts(bool) override { return true; }
    long Write(const std::uint8_t*, std::size_t length) override {
        return static_cast<long>(length);
    }
    bool WaitTransmitted() override { return true; }
    long BytesWaiting() override { return static_cast<long>(pending.size()); }
    long Read(std::uint8_t* data, std::size_t length) override {
        const std::size_t n = std::min(length, pending.size());
        std::copy_n(pending.begin(), n, data);
        pending.erase(pending.begin(), pending.begin() + static_cast<long>(n));
        return static_cast<long>(n);
    }
    bool Purge(bool, bool) override { return true; }
};

// Builds the largest reply the tool asks for (60 registers, 125 bytes), then checks it and
// stores it into the register image as an exchange does once the bytes are there.
void BM_BuildCheckStore125ByteReply(benchmark::State& state) {
    platform::RegisterSerialBackend("loop", [](int) { return std::make_unique<LoopPort>(); });
    setenv("HT527X_COM8", "loop", 1);
    ModbusLink& link = modbusLink();
    if (link.OpenPort(7, 1, 2) != 1) {
        state.SkipWithError("cannot open the loop port");
        return;
    }
    const auto values = Payload(120);
    const int last = ExpectedReplyLength(60, kTypeUnsignedInt);
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(last + 1));
    for (auto _ : state) {
        frame[0] = 1;
        frame[1] = 3;
        frame[2] = 120;
        std::copy(values.begin(), values.end(), frame.begin() + 3);
        const std::uint16_t crc = Crc16(frame.data(), last - 2);
        frame[static_cast<std::size_t>(last - 1)] = static_cast<std::uint8_t>(crc >> 8);
        frame[static_cast<std::size_t>(last)] = static_cast<std::uint8_t>(crc);
        LoopPort::pending = frame;
        if (link.CheckReply(1) != 3 || link.StoreReply(blocks::kSlaveDevices.start, last) != 1) {
            state.SkipWithError("the reply was rejected");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * (last + 1));
    link.ClosePort();
}
BENCHMARK(BM_BuildCheckStore125ByteReply);

}  // namespace
