// The COM port on Windows, where a test can have one: under wine, \\?\unix\dev\ptmx opens a new
// pseudo-terminal's master side as a serial port. Nobody reads its other side, so once that
// side's input is full the driver takes nothing more, as a stalled driver does.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Serial.h"
#include "platform/Transport.h"

namespace {

TEST(ComPortOnWindows, AWriteToADriverThatTakesNoMoreEndsShortInsteadOfWaiting) {
    std::unique_ptr<platform::Transport> port = platform::OpenSerialDevice("\\\\?\\unix\\dev\\ptmx");
    if (!port) GTEST_SKIP() << "no pseudo-terminal to stand in for a stalled port (not under wine)";
    ASSERT_TRUE(port->Configure({.baud = 115200}));
    // A pseudo-terminal's other side holds a few kilobytes; the writes go on until one comes
    // back short, which it can only do if the write is bounded.
    const std::vector<std::uint8_t> frame(256, 0x55);
    long sent = 0;
    long last = 0;
    for (int i = 0; i < 4096 && (last = port->Write(frame.data(), frame.size())) ==
                                    static_cast<long>(frame.size());
         ++i)
        sent += last;
    EXPECT_LT(last, static_cast<long>(frame.size())) << "every write was taken whole: nothing stalled";
    EXPECT_GT(sent, 0);
}

}  // namespace
