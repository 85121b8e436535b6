/*
 * Tests the platform layer against a simulated link that environment variables select. The first
 * two tests change the environment directly and need no fixture; the SystemFiles tests take their
 * files and device nodes from SimTest and alter them through sim. Reads are judged by both the
 * return value and the text left in the buffer.
 */
#include "pt_platform.h"
#include "sim_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

TEST(Platform, ResponseWaitIsShortenedOnlyByAValidSetting)
{
    // Only "50" is taken. Zero, a negative number, trailing characters and 20000, which exceeds
    // the default, each give 10000, so the setting can shorten the wait but not lengthen it.
    const struct {
        const char* value;
        long expectedMs;
    } cases[] = {{nullptr, 10000}, {"50", 50}, {"0", 10000}, {"-5", 10000}, {"12x", 10000}, {"20000", 10000}};
    for (const auto& c : cases) {
        if (c.value == nullptr)
            unsetenv(sim_link::kResponseWaitVariable);
        else
            setenv(sim_link::kResponseWaitVariable, c.value, 1);
        EXPECT_EQ(pt_platform::response_wait().count(), c.expectedMs) << (c.value ? c.value : "unset");
    }
    EXPECT_EQ(pt_platform::kResponseWait.count(), 10000);
}

TEST(Platform, NothingIsServedWithoutARoot)
{
    unsetenv(sim_link::kRootVariable);
    EXPECT_FALSE(pt_platform::path_exists("/dev/vf4"));
    EXPECT_LT(pt_platform::open_device("/dev/vf4"), 0);
    // The old text makes the later comparison meaningful: a failed read must itself leave an empty
    // string.
    char text[8] = "stale";
    EXPECT_FALSE(pt_platform::read_system_file("/sys/class/hwmon/hwmon0/device/in7_input", text, sizeof text));
    EXPECT_STREQ(text, "");
}

class SystemFiles : public SimTest {};

TEST_F(SystemFiles, AreReadIntoBoundedTerminatedBuffers)
{
    const std::string path = "/sys/kernel/debug/tamo2_rt/Timestamp";
    sim->set_system_file(path, "123456789");
    // Five bytes hold four characters and the terminator, so "123456789" arrives as "1234" and the
    // shortened read still counts as success.
    char small[5];
    memset(small, 'x', sizeof small);
    EXPECT_TRUE(pt_platform::read_system_file(path, small, sizeof small));
    EXPECT_STREQ(small, "1234");

    char whole[32];
    EXPECT_TRUE(pt_platform::read_system_file(path, whole, sizeof whole));
    EXPECT_STREQ(whole, "123456789");

    // An empty file and a missing one both leave "", so only the return value tells them apart.
    sim->set_system_file(path, "");
    EXPECT_TRUE(pt_platform::read_system_file(path, whole, sizeof whole));
    EXPECT_STREQ(whole, "");

    sim->remove_system_file(path);
    EXPECT_FALSE(pt_platform::path_exists(path));
    EXPECT_FALSE(pt_platform::read_system_file(path, whole, sizeof whole)) << "a missing file is no value";
    EXPECT_STREQ(whole, "");
}

TEST_F(SystemFiles, DeviceNodesExistAsConfigured)
{
    EXPECT_TRUE(pt_platform::path_exists("/dev/vf4"));
    EXPECT_TRUE(pt_platform::path_exists("/dev/vf_analog5"));
    EXPECT_TRUE(pt_platform::path_exists("/dev/usbLIN"));
    // One letter more than a node that exists, so matching by prefix would fail here.
    EXPECT_FALSE(pt_platform::path_exists("/dev/usbLINe"));
    EXPECT_TRUE(pt_platform::path_exists("/sys/devices/platform/mv64xxx_i2c.1/i2c-1/1-0022/MCP23017_CABLE_ID"));
}

} // namespace
