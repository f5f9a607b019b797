// The brightness schedule's values without any window.
#include <gtest/gtest.h>

#include "device/JasnoscEncoding.h"
#include "link/Modbus.h"

using namespace device;

namespace {

// Checks that a brightness is accepted from 0 to 100, both ends included, and that the two start
// times sit in the third and last registers of the brightness block.
TEST(BrightnessEncoding, ZeroToAHundred) {
    EXPECT_TRUE(BrightnessAcceptable(0));
    EXPECT_TRUE(BrightnessAcceptable(100));
    EXPECT_FALSE(BrightnessAcceptable(-1));
    EXPECT_FALSE(BrightnessAcceptable(101));
    EXPECT_EQ(kDayStart, blocks::kBrightness.start + 2);
    EXPECT_EQ(kNightStart, blocks::kBrightness.start + blocks::kBrightness.count - 1);
}

}  // namespace
