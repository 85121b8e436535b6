// The device's readings through PassThruIoctl: the battery voltage and the cable identifier from
// the platform's system files, the time and vendor values from the firmware.
#include "ioctl_fixture.h"

#include <sys/stat.h>

#include "pt_codes.h"
#include "sim_frames.h"

namespace {

// Plants a source, asks for it through the ioctl helper, and compares the returned code, the error
// text and the output value. System files are set or removed through sim; parameters and refusals
// are set through firmware. In the table tests the output variable starts at a value that differs
// from the expected result, so a read that never wrote it shows up.
constexpr char kBatteryFile[] = "/sys/class/hwmon/hwmon0/device/in7_input";
constexpr char kCableIdFile[] = "/sys/devices/platform/mv64xxx_i2c.1/i2c-1/1-0022/MCP23017_CABLE_ID";
// Vendor parameters are planted under this address, so it has to be the one the ioctl reads from.
constexpr quarn_address kDevice{0x00, 0xFE};

using Readings = IoctlTest;

} // namespace

// Parsing stops at the first non-digit and gives 0 when there is none. A number too large for 32
// bits is clamped, not wrapped: 99999999999 gives 0xFFFFFFFF, where wrapping would give
// 1215752191. The long row has 18 zeros, so a 20-byte read ends after "12".
TEST_F(Readings, SystemFilesAreReadAsTheirLeadingDigits)
{
    open();
    struct Case {
        const char* name;
        uint32_t IoctlID;
        const char* path;
        const char* content;
        uint32_t value;
    } cases[] = {
        {"battery", READ_VBATT, kBatteryFile, "12500\n", 12500},
        {"battery, digits then text", READ_VBATT, kBatteryFile, "13800 mV\n", 13800},
        {"battery, no digits", READ_VBATT, kBatteryFile, "n/a\n", 0},
        // Only the first 20 bytes are read; what is beyond them never counts.
        {"battery, digits beyond the read", READ_VBATT, kBatteryFile, "00000000000000000012345\n", 12},
        {"battery, more than 32 bits", READ_VBATT, kBatteryFile, "99999999999\n", 0xFFFFFFFF},
        {"cable", ZR_READ_CABLE_ID, kCableIdFile, "7\n", 7},
        {"cable, empty", ZR_READ_CABLE_ID, kCableIdFile, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim->set_system_file(c.path, c.content);
        // The filler proves that 0 is really written for the rows without digits.
        uint32_t value = 0xDEADBEEF;
        EXPECT_EQ(ioctl(deviceId, c.IoctlID, nullptr, &value), (sOutcome{STATUS_NOERROR, kNoError}));
        EXPECT_EQ(value, c.value);
    }
}

TEST_F(Readings, AFileThatCannotBeReadIsAFailureAndNoValue)
{
    open();
    struct Case {
        const char* name;
        uint32_t IoctlID;
        const char* path;
        bool directory; // opens, but every read fails
        // Missing and unreadable files share one text, so a caller cannot tell the two apart.
        const char* text;
    } cases[] = {
        {"battery missing", READ_VBATT, kBatteryFile, false, "Opening hwmon failed."},
        {"battery unreadable", READ_VBATT, kBatteryFile, true, "Opening hwmon failed."},
        {"cable missing", ZR_READ_CABLE_ID, kCableIdFile, false, "Opening MCP23017_CABLE_ID failed."},
        {"cable unreadable", ZR_READ_CABLE_ID, kCableIdFile, true, "Opening MCP23017_CABLE_ID failed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The path has to be vacant before mkdir, which fails on an existing entry.
        sim->remove_system_file(c.path);
        const std::string native = root.path + c.path;
        if (c.directory) {
            ASSERT_EQ(::mkdir(native.c_str(), 0755), 0);
        }
        uint32_t value = 0xDEADBEEF;
        EXPECT_EQ(ioctl(deviceId, c.IoctlID, nullptr, &value), (sOutcome{ERR_FAILED, c.text}));
        // On failure the output must stay exactly as the caller left it, not become 0.
        EXPECT_EQ(value, 0xDEADBEEF);
        // The directory is taken away again so that it does not outlive its row.
        if (c.directory)
            ::rmdir(native.c_str());
    }
}

TEST_F(Readings, VendorValuesAreTheFirmwaresDeviceParameters)
{
    open();
    struct Case {
        uint32_t IoctlID;
        uint32_t param;
        uint32_t value;
    } cases[] = {
        {ZR_READ_VPP_RAW, paramVppRaw, 0x01234567},
        {ZR_READ_VVEHICLE, paramVVehicle, 11900},
        {ZR_READ_BROWNOUT, paramBrownout, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.IoctlID);
        // Set just before the read, so the expected value can only come from the firmware's
        // parameter.
        firmware->set_param(cQuarnAddress(kDevice), c.param, c.value);
        uint32_t value = 0;
        EXPECT_EQ(ioctl(deviceId, c.IoctlID, nullptr, &value), (sOutcome{STATUS_NOERROR, kNoError}));
        EXPECT_EQ(value, c.value);
    }

    // The firmware's clock is read live.
    const uint32_t before = firmware->now_us();
    uint32_t time = 0;
    EXPECT_EQ(ioctl(deviceId, ZR_READ_TIMESTAMP, nullptr, &time), (sOutcome{STATUS_NOERROR, kNoError}));
    // The reading must lie between two samples of the same clock, taken before and after the call.
    EXPECT_GE(time, before);
    EXPECT_LE(time, firmware->now_us());

    // A value the firmware does not keep is its refusal.
    sAnswerRule refusal;
    // Added only after the table, because it turns the brownout read that returned 3 above into a
    // refusal.
    refusal.command = cGetValue;
    refusal.retval = eNotSupported;
    firmware->add_rule(refusal);
    EXPECT_EQ(ioctl(deviceId, ZR_READ_BROWNOUT, nullptr, &time),
              (sOutcome{ERR_NOT_SUPPORTED, "Parameter 47 not supported by this device"}));
}

TEST_F(Readings, ProgrammingVoltageAndDeviceConfigurationAreRefused)
{
    open();
    uint32_t value = 0;
    EXPECT_EQ(ioctl(deviceId, READ_PROG_VOLTAGE, nullptr, &value),
              (sOutcome{ERR_NOT_SUPPORTED, "This hardware does not support programming voltage"}));
    // Two entries, yet the expected text names DATA_RATE alone: the first entry already ends the
    // call.
    SCONFIG entries[2] = {{DATA_RATE, 500000}, {LOOPBACK, 1}};
    SCONFIG_LIST list{2, entries};
    EXPECT_EQ(ioctl(deviceId, GET_DEVICE_CONFIG, &list, nullptr),
              (sOutcome{ERR_NOT_SUPPORTED, "Invalid parameter 1:DATA_RATE"}));
    EXPECT_EQ(ioctl(deviceId, SET_DEVICE_CONFIG, &list, nullptr),
              (sOutcome{ERR_NOT_SUPPORTED, "Invalid parameter 1:DATA_RATE"}));
    // The list points at this array, so a GET that wrote before refusing would show here.
    EXPECT_EQ(entries[0].Value, 500000u);
}
