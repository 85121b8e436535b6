// The interface as the channel tests need it: the simulator with the firmware model, whose
// channel requests (open, wake, release, close, sleep, table entries) are answered by script
// rules, and a device opened through the exported functions.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "can_msg.h"
#include "clock_sync.h"
#include "fw_config.h"
#include "fw_firmware.h"
#include "fw_frames.h"
#include "interface_fixture.h"
#include "j2534.h"
#include "last_error.h"
#include "open_devices.h"
#include "pt_chan_can.h"
#include "pt_device.h"
#include "pt_dll.h"
#include "sim_link.h"
#include "temp_root.h"
#include "vf_simulator.h"
#include "wire_frames.h"

using namespace std::chrono_literals;

// The channel requests the tests expect a firmware to accept.
constexpr uint16_t kChannelCommands[] = {cOpenChannel,    cCloseChannel,       cWakeOpenChannel,
                                         cWakeChannelRelease, cSleepChannel, cTableRemoveEntry,
                                         cTableClear,     cIoctl};

class ChannelTest : public InterfaceTest {
public:

    // `scripted`: the channel requests are answered by script rules rather than the firmware
    // model's channels, so that a test can tell them apart and refuse each.
    void start(const sFirmwareConfig& config = {}, bool scripted = true)
    {
        firmware = &start_interface(config);
        if (!scripted)
            return;
        for (uint16_t command : kChannelCommands)
            answer(command, std::nullopt, response_frame({}, eSuccess));
        answer(cTableAddEntry, std::nullopt, encoded(kTableHandleReplySize, [](uint8_t* frame) {
                   return encode_table_handle_reply(frame, {}, eSuccess, kHandle);
               }));
    }

    // Starts the interface and opens the device on it.
    uint32_t open(const sFirmwareConfig& config = {}, bool scripted = true)
    {
        start(config, scripted);
        uint32_t id = 0;
        EXPECT_EQ(PassThruOpen("", &id), STATUS_NOERROR) << last_error();
        device = quarnDLL.find_device(id).get();
        EXPECT_TRUE(clock_sync_logged(*sim, id));
        sim->log().clear();
        return id;
    }

    void answer(uint16_t command, std::optional<quarn_address> to, const sim_bytes_t& frame, int times = -1)
    {
        sim->script().add(answer_rule(command, to, frame, times));
    }

    void refuse(uint16_t command, quarn_address to, uint32_t retval, int times = -1)
    {
        answer(command, to, response_frame({}, retval), times);
    }

    // A frame from a resource under its header, as the firmware sends it on the main link.
    void send_from(cQuarnAddress from, uint16_t command, const sim_bytes_t& frame, uint16_t major = 0,
                   uint16_t minor = 0)
    {
        sim->send_frame(eSimLink::main, resource_frame(eSimLink::main, from, command, major, minor, frame));
    }

    // A whole frame as the firmware sends it on the main link.
    void send_frame(const sim_bytes_t& frame) { sim->send_frame(eSimLink::main, frame); }

    // The frames the host sent with this command.
    std::vector<sHostFrame> sent(uint16_t command) const
    {
        std::vector<sHostFrame> found;
        for (const sHostFrame& frame : sim->log().frames())
            if (frame.command() == command)
                found.push_back(frame);
        return found;
    }

    static constexpr uint32_t kHandle = 0x4711;

    cFirmware* firmware = nullptr;
    cPassThruDevice* device = nullptr;
};

// Takes what a channel's receive queue holds, waiting up to the timeout for `count` messages.
inline std::vector<PASSTHRU_MSG> received(cPassThruChannel& channel, size_t count,
                                          unsigned long timeoutMs = 2000)
{
    std::vector<PASSTHRU_MSG> msgs(count == 0 ? 1 : count);
    const size_t got = channel.messageBuf.data_obtain(msgs.data(), count == 0 ? 1 : count, count == 0 ? 0 : timeoutMs);
    msgs.resize(got);
    return msgs;
}

inline bool same_address(const quarn_address& a, const quarn_address& b) { return cQuarnAddress(a) == cQuarnAddress(b); }
