// An opened interface on the firmware model, for driving PassThruIoctl end to end: the simulator
// on a fresh root, the model of the test's configuration behind it, and helpers for the calls.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fw_firmware.h"
#include "j2534.h"
#include "pt_dll.h"
#include "sim_link.h"
#include "temp_root.h"
#include "vf_simulator.h"

using namespace std::chrono_literals;

inline std::string last_error()
{
    char text[80];
    EXPECT_EQ(PassThruGetLastError(text), STATUS_NOERROR);
    return text;
}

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

// The debug log of the calls made while it lives. Only for calls that wait for no firmware
// answer: the reader threads write to the same stream.
class cCapturedLog {
public:
    cCapturedLog() : before(quarnDLL.logStream), wasEnabled(quarnDLL.debugEnabled)
    {
        quarnDLL.logStream = &text;
        quarnDLL.debugEnabled = true;
    }
    ~cCapturedLog()
    {
        quarnDLL.debugEnabled = wasEnabled;
        quarnDLL.logStream = before;
    }
    std::string str() const { return text.str(); }

private:
    std::ostringstream text;
    std::ostream* before;
    bool wasEnabled;
};

class IoctlTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv(sim_link::kRootVariable, root.path.c_str(), 1); }

    void TearDown() override
    {
        if (deviceId != 0) {
            EXPECT_EQ(PassThruClose(deviceId), STATUS_NOERROR) << last_error();
        }
        stop();
    }

    // A new interface of the given make-up, opened; the one before goes first.
    void open(const sFirmwareConfig& config = {})
    {
        if (deviceId != 0) {
            ASSERT_EQ(PassThruClose(deviceId), STATUS_NOERROR) << last_error();
        }
        deviceId = 0;
        stop();
        sim = std::make_unique<cVfSimulator>(link_config(config, root.path));
        firmware = std::make_shared<cFirmware>(*sim, config);
        sim->set_model(firmware);
        ASSERT_EQ(PassThruOpen(nullptr, &deviceId), STATUS_NOERROR) << last_error();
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

    // The value the firmware keeps for a parameter of the resource at `address`.
    std::optional<uint32_t> firmware_param(const quarn_address& address, uint32_t param) const
    {
        return firmware->param(cQuarnAddress(address), param);
    }

    cTempRoot root;
    std::unique_ptr<cVfSimulator> sim;
    std::shared_ptr<cFirmware> firmware;
    uint32_t deviceId = 0;

private:
    void stop()
    {
        if (firmware)
            firmware->stop();
        sim.reset();
        firmware.reset();
    }
};
