// The interface as the message tests need it: firmware whose answers to writes each test scripts,
// the channel requests answered by script rules, a device opened and a CAN channel connected on it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "can_msg.h"
#include "eventually.h"
#include "fw_config.h"
#include "fw_frames.h"
#include "interface_fixture.h"
#include "j2534.h"
#include "last_error.h"
#include "pt_chan_normal.h"
#include "pt_device.h"
#include "pt_dll.h"
#include "scripted_writes.h"
#include "sim_link.h"
#include "temp_root.h"
#include "vf_simulator.h"
#include "wire_frames.h"

using namespace std::chrono_literals;

// The channel requests the tests expect the firmware to accept.
constexpr uint16_t kChannelCommands[] = {cOpenChannel,  cCloseChannel,     cWakeOpenChannel, cWakeChannelRelease,
                                         cSleepChannel, cTableRemoveEntry, cTableClear,      cIoctl,
                                         cSetValue};

// The frames with this command.
inline std::vector<sHostFrame> frames_of(std::vector<sHostFrame> frames, uint16_t command)
{
    frames.erase(std::remove_if(frames.begin(), frames.end(),
                                [command](const sHostFrame& frame) { return frame.command() != command; }),
                 frames.end());
    return frames;
}

class MessagesTest : public InterfaceTest {
public:
    void SetUp() override
    {
        InterfaceTest::SetUp();
        start_interface(link_config(config, root.path), [&](cVfSimulator& simulator) {
            firmware = std::make_shared<cScriptedWrites>(simulator, config);
            return firmware;
        });
        for (uint16_t command : kChannelCommands) {
            sim->script().add(answer_rule(command, std::nullopt, response_frame({}, eSuccess)));
        }
        ASSERT_EQ(PassThruOpen("", &deviceId), STATUS_NOERROR) << last_error();
        device = quarnDLL.find_device(deviceId).get();
        ASSERT_EQ(PassThruConnect(deviceId, CAN, 0, 500000, &channelId), STATUS_NOERROR) << last_error();
        channel = dynamic_cast<cPassThruChannelNormal*>(quarnDLL.find_channel(channelId).get());
        ASSERT_NE(channel, nullptr);
        sim->log().clear();
    }


    cQuarnAddress address() const { return channel->address; }

    // Frames from the channel's resource, then a round trip through the same link: when it
    // returns, the reader has handed everything before it to the channel.
    void deliver(const std::vector<sim_bytes_t>& frames, uint16_t command = cInboundData)
    {
        for (const sim_bytes_t& frame : frames)
            sim->send_frame(eSimLink::main, resource_frame(eSimLink::main, address(), command, 0, 0, frame));
        char fw[80], dll[80], api[80];
        ASSERT_EQ(PassThruReadVersion(deviceId, fw, dll, api), STATUS_NOERROR) << last_error();
    }

    // The records the host sent for writes, in order.
    std::vector<sHostFrame> records() const { return frames_of(sim->log().frames(), cOutboundData); }

    sFirmwareConfig config;
    std::shared_ptr<cScriptedWrites> firmware;
    uint32_t deviceId = 0;
    uint32_t channelId = 0;
    cPassThruDevice* device = nullptr;
    cPassThruChannelNormal* channel = nullptr;
};

// The inbound record of a received CAN message.
inline sim_bytes_t inbound(uint32_t id, uint8_t seed, uint32_t rxStatus = 0)
{
    const PASSTHRU_MSG msg = can_msg(id, counting(8, seed));
    return inbound_frame({}, data_record(0, rxStatus, 1000u + seed, data_of(msg)));
}

// The loopback echoes of a channel, in order: read until `expected` have come, however slowly
// (only a hang ends the wait, after 30 s), then any further ones that come within 200 ms.
// Received messages and indications in between are left out.
inline std::vector<PASSTHRU_MSG> read_echoes(uint32_t channelId, size_t expected)
{
    std::vector<PASSTHRU_MSG> echoes;
    const auto take = [&](size_t count, uint32_t timeout) {
        std::vector<PASSTHRU_MSG> msgs(count);
        uint32_t n = static_cast<uint32_t>(count);
        PassThruReadMsgs(channelId, msgs.data(), &n, timeout);
        for (uint32_t i = 0; i < n; ++i)
            if (msgs[i].RxStatus & TX_MSG_TYPE)
                echoes.push_back(msgs[i]);
    };
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (echoes.size() < expected && std::chrono::steady_clock::now() < deadline)
        take(expected - echoes.size(), 100);
    take(2, 200);
    return echoes;
}
