// The debug lines of PassThruIoctl. The device here has no links and no reader threads, so the
// test's stream is written by the calls alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "fw_board_report.h"
#include "j2534.h"
#include "pt_device.h"
#include "pt_dll.h"
#include "pt_wire.h"
#include "sim_link.h"
#include "sim_root.h"
#include "temp_root.h"
#include "unowned.h"

namespace {

constexpr uint32_t kDeviceId = 7;

class Log : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv(sim_link::kRootVariable, root.path.c_str(), 1);
        for (const sSystemFile& file : kSystemFiles)
            write_root_file(root.path, file.path, file.value);
        const sim_bytes_t report = board_report_frame({}, sFirmwareConfig{});
        device.topologyList =
            quarn_read_board_report(&device, report.data(), report.size(), eLinNode::none, nullptr).topologyList;
        device.state.setDeviceStateConnected();
        quarnDLL.add_device(kDeviceId, unowned(device));
        before = quarnDLL.logStream;
        quarnDLL.logStream = &text;
        quarnDLL.debugEnabled = true;
    }

    void TearDown() override
    {
        quarnDLL.debugEnabled = false;
        quarnDLL.logStream = before;
        quarnDLL.remove_device(kDeviceId);
    }

    // The lines written since the last call.
    std::string lines()
    {
        const std::string written = text.str();
        text.str({});
        return written;
    }

    // Declared before device, so the file tree outlives it: members are destroyed in reverse
    // order.
    cTempRoot root;
    cPassThruDevice device{kDeviceId, cPassThruDevice::DEVICE_MODE_DEFAULT, "/dev/vf4"};
    std::ostringstream text;
    std::ostream* before = nullptr;
};

} // namespace

TEST_F(Log, EntryLineAndTheReadingsInTheirUnits)
{
    write_root_file(root.path, "/sys/class/hwmon/hwmon0/device/in7_input", "12500\n");
    uint32_t value = 0;
    ASSERT_EQ(PassThruIoctl(kDeviceId, READ_VBATT, nullptr, &value), STATUS_NOERROR);
    // The expected pointers go through a stream too, because the printed form of a pointer, null
    // included, differs between standard libraries. The file's 12500 is in millivolts, hence the
    // 12.5 V.
    std::ostringstream entry;
    entry << "** PTIoctl(7, 3:READ_VBATT, " << static_cast<const void*>(nullptr) << ", "
          << static_cast<const void*>(&value) << ")\n";
    EXPECT_EQ(lines(), entry.str() + "   Voltage 12.500000 V\n");

    ASSERT_EQ(PassThruIoctl(kDeviceId, ZR_READ_CABLE_ID, nullptr, &value), STATUS_NOERROR);
    const std::string cable = lines();
    EXPECT_NE(cable.find("\n   Cable ID = 00000003\n"), std::string::npos) << cable;
}

// Parameter IDs are logged in decimal and values as eight hex digits: 0x7777 shows as 30583, and a
// resolution of 100 as 00000064. The searches stop at the opening quote, so the text after it is
// not fixed here.
TEST_F(Log, InformationAnswersEntryByEntry)
{
    SPARAM entries[2] = {{CAN_SUPPORTED, 0, 0}, {0x7777, 5, 0}};
    SPARAM_LIST list{2, entries};
    ASSERT_EQ(PassThruIoctl(kDeviceId, GET_DEVICE_INFO, nullptr, &list), STATUS_NOERROR);
    const std::string info = lines();
    EXPECT_NE(info.find("\n   [1/2] 6:CAN_SUPPORTED = {00000701, true} '"), std::string::npos) << info;
    EXPECT_NE(info.find("\n   [2/2] 30583:"), std::string::npos) << info;
    EXPECT_NE(info.find(" = {00000005, false} '"), std::string::npos) << info;

    uint32_t ProtocolID = CAN;
    SPARAM resolution{TIMESTAMP_RESOLUTION, 0, 0};
    SPARAM_LIST one{1, &resolution};
    ASSERT_EQ(PassThruIoctl(kDeviceId, GET_PROTOCOL_INFO, &ProtocolID, &one), STATUS_NOERROR);
    const std::string protocol = lines();
    EXPECT_NE(protocol.find("\n   For ProtocolID 5\n   [1/1] 27:TIMESTAMP_RESOLUTION = {00000064, true} '"),
              std::string::npos)
        << protocol;
}

TEST_F(Log, AFailureEndsWithItsReturningLine)
{
    EXPECT_EQ(PassThruIoctl(kDeviceId, FAST_INIT, nullptr, nullptr), ERR_INVALID_IOCTL_ID);
    const std::string failed = lines();
    EXPECT_NE(failed.find("\n   Returning 15 'IoctlID 5:FAST_INIT unrecognized'\n"), std::string::npos) << failed;

    // lines() above emptied the text, so the last check sees just the two calls below: one that
    // would log a reading and one that would log a Returning line.
    quarnDLL.debugEnabled = false;
    uint32_t value = 0;
    EXPECT_EQ(PassThruIoctl(kDeviceId, READ_VBATT, nullptr, &value), STATUS_NOERROR);
    EXPECT_EQ(PassThruIoctl(kDeviceId, FAST_INIT, nullptr, nullptr), ERR_INVALID_IOCTL_ID);
    EXPECT_EQ(lines(), "") << "nothing is written while debugging is off";
}
