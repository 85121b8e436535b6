// An opened interface on the firmware model, for driving PassThruIoctl end to end: the simulator
// on a fresh root, the model of the test's configuration behind it, and helpers for the calls.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "can_msg.h"
#include "clock_sync.h"
#include "eventually.h"
#include "fw_firmware.h"
#include "interface_fixture.h"
#include "j2534.h"
#include "last_error.h"
#include "pt_chan_normal.h"
#include "pt_dll.h"
#include "sim_link.h"
#include "temp_root.h"
#include "vf_simulator.h"
#include "wire_frames.h"

using namespace std::chrono_literals;

// A call's status and the last-error text it left.
struct sOutcome {
    int32_t code;
    std::string text;

    friend bool operator==(const sOutcome& a, const sOutcome& b) { return a.code == b.code && a.text == b.text; }
    friend std::ostream& operator<<(std::ostream& os, const sOutcome& o)
    {
        return os << o.code << " '" << o.text << "'";
    }
};

inline sOutcome outcome_of(int32_t code) { return {code, last_error()}; }

constexpr char kNoError[] = "No error in __FUNCTION__()";

inline sOutcome ioctl(uint32_t id, uint32_t IoctlID, const void* in, void* out)
{
    return outcome_of(PassThruIoctl(id, IoctlID, in, out));
}

class IoctlTest : public InterfaceTest {
protected:
    void TearDown() override
    {
        if (deviceId != 0) {
            EXPECT_EQ(PassThruClose(deviceId), STATUS_NOERROR) << last_error();
        }
        InterfaceTest::TearDown();
    }

    // A new interface of the given make-up, opened; the one before goes first.
    void open(const sFirmwareConfig& config = {})
    {
        if (deviceId != 0) {
            ASSERT_EQ(PassThruClose(deviceId), STATUS_NOERROR) << last_error();
        }
        deviceId = 0;
        firmware = &start_interface(config);
        ASSERT_EQ(PassThruOpen(nullptr, &deviceId), STATUS_NOERROR) << last_error();
        ASSERT_TRUE(clock_sync_logged(*sim, deviceId));
    }

    uint32_t connect(uint32_t ProtocolID, uint32_t rate = 500000, uint32_t flags = 0)
    {
        uint32_t channel = 0;
        EXPECT_EQ(PassThruConnect(deviceId, ProtocolID, flags, rate, &channel), STATUS_NOERROR) << last_error();
        return channel;
    }

    sOutcome set_config(uint32_t channel, std::vector<SCONFIG> entries)
    {
        SCONFIG_LIST list{static_cast<uint32_t>(entries.size()), entries.data()};
        return ioctl(channel, SET_CONFIG, &list, nullptr);
    }

    sOutcome get_config(uint32_t channel, std::vector<SCONFIG>& entries)
    {
        SCONFIG_LIST list{static_cast<uint32_t>(entries.size()), entries.data()};
        return ioctl(channel, GET_CONFIG, &list, nullptr);
    }

    // The firmware resource of a channel.
    cQuarnAddress address_of(uint32_t channel)
    {
        auto* normal = dynamic_cast<cPassThruChannelNormal*>(quarnDLL.find_channel(channel).get());
        EXPECT_NE(normal, nullptr);
        return normal ? cQuarnAddress(normal->address) : cQuarnAddress();
    }

    // A round trip on the main link: when it returns, the reader has handed every frame the
    // firmware sent before to its channel.
    void sync()
    {
        char fw[80], dll[80], api[80];
        ASSERT_EQ(PassThruReadVersion(deviceId, fw, dll, api), STATUS_NOERROR) << last_error();
    }

    // Up to `count` messages the channel has received, waiting at most `timeout` for them.
    std::vector<PASSTHRU_MSG> read(uint32_t channel, uint32_t count, uint32_t timeout)
    {
        std::vector<PASSTHRU_MSG> msgs(count);
        uint32_t n = count;
        const int32_t code = PassThruReadMsgs(channel, msgs.data(), &n, timeout);
        EXPECT_TRUE(code == STATUS_NOERROR || code == ERR_BUFFER_EMPTY || code == ERR_TIMEOUT) << last_error();
        msgs.resize(n);
        return msgs;
    }

    cFirmware* firmware = nullptr;
    uint32_t deviceId = 0;
};
