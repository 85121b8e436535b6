// Messages end to end on the firmware model's virtual bus: two CAN channels of one interface on
// one bus, with a test peer on it. What one channel writes the other reads through its filters;
// periodic messages appear at their interval; writes larger than the transmit queue complete.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "can_msg.h"
#include "fw_config.h"
#include "fw_firmware.h"
#include "fw_frames.h"
#include "interface_fixture.h"
#include "j2534.h"
#include "last_error.h"
#include "pt_chan_normal.h"
#include "pt_dll.h"
#include "sim_link.h"
#include "temp_root.h"
#include "vf_simulator.h"

using namespace std::chrono_literals;

namespace {

constexpr char kBus[] = "vehicle";

uint32_t id_of(const PASSTHRU_MSG& msg)
{
    return uint32_t{msg.Data[0]} << 24 | uint32_t{msg.Data[1]} << 16 | uint32_t{msg.Data[2]} << 8 | msg.Data[3];
}

class Bus : public InterfaceTest {
public:
    void SetUp() override
    {
        InterfaceTest::SetUp();
        firmware = &start_interface();
        firmware->wire({6, 14}, kBus);
        firmware->wire({3, 11}, kBus);
        ASSERT_EQ(PassThruOpen("", &deviceId), STATUS_NOERROR) << last_error();
        ASSERT_EQ(PassThruConnect(deviceId, CAN, 0, 500000, &sender), STATUS_NOERROR) << last_error();
        ASSERT_EQ(PassThruConnect(deviceId, CAN_CH2, 0, 500000, &receiver), STATUS_NOERROR) << last_error();
        senderAddress = dynamic_cast<cPassThruChannelNormal*>(quarnDLL.find_channel(sender).get())->address;
    }

    uint32_t filter(uint32_t type, uint32_t mask, uint32_t pattern)
    {
        const PASSTHRU_MSG maskMsg = can_msg(mask, {}, CAN_CH2);
        const PASSTHRU_MSG patternMsg = can_msg(pattern, {}, CAN_CH2);
        uint32_t id = 0;
        EXPECT_EQ(PassThruStartMsgFilter(receiver, type, &maskMsg, &patternMsg, nullptr, &id), STATUS_NOERROR)
            << last_error();
        return id;
    }

    // What arrives within the timeout, up to `max` messages.
    std::vector<PASSTHRU_MSG> read(uint32_t channel, uint32_t max, uint32_t timeout)
    {
        std::vector<PASSTHRU_MSG> msgs(max);
        uint32_t n = max;
        PassThruReadMsgs(channel, msgs.data(), &n, timeout);
        msgs.resize(n);
        return msgs;
    }

    cFirmware* firmware = nullptr;
    uint32_t deviceId = 0;
    uint32_t sender = 0;
    uint32_t receiver = 0;
    cQuarnAddress senderAddress;
};

} // namespace

TEST_F(Bus, WhatOneChannelWritesTheOtherReadsThroughItsPassFilter)
{
    filter(PASS_FILTER, 0x7FF, 0x123);
    std::vector<PASSTHRU_MSG> out;
    for (uint8_t i = 0; i < 3; ++i)
        out.push_back(can_msg(0x123, {i, 0x55, 0xAA}, CAN));
    out.push_back(can_msg(0x456, {0xEE}, CAN));
    uint32_t n = static_cast<uint32_t>(out.size());
    ASSERT_EQ(PassThruWriteMsgs(sender, out.data(), &n, 100), STATUS_NOERROR) << last_error();
    EXPECT_EQ(n, 4u);

    const std::vector<sBusFrame> frames = firmware->bus_frames(kBus);
    ASSERT_EQ(frames.size(), 4u);
    const std::vector<PASSTHRU_MSG> in = read(receiver, 4, 500);
    ASSERT_EQ(in.size(), 3u);
    for (size_t i = 0; i < in.size(); ++i) {
        EXPECT_EQ(frames[i].message, sim_bytes_t(out[i].Data, out[i].Data + out[i].DataSize));
        EXPECT_EQ(in[i].ProtocolID, static_cast<uint32_t>(CAN_CH2));
        EXPECT_EQ(in[i].RxStatus, 0u);
        EXPECT_TRUE(std::equal(out[i].Data, out[i].Data + out[i].DataSize, in[i].Data, in[i].Data + in[i].DataSize));
    }
}

TEST_F(Bus, BlockFilterKeepsOutWhatThePassFilterLetsIn)
{
    filter(PASS_FILTER, 0x700, 0x100);
    const uint32_t blocked = filter(BLOCK_FILTER, 0x7FF, 0x123);
    for (uint32_t id : {0x122u, 0x123u, 0x124u, 0x223u})
        firmware->peer_send(kBus, id, {0x01, 0x02});
    std::vector<PASSTHRU_MSG> in = read(receiver, 3, 500);
    ASSERT_EQ(in.size(), 2u);
    EXPECT_EQ(id_of(in[0]), 0x122u);
    EXPECT_EQ(id_of(in[1]), 0x124u);

    ASSERT_EQ(PassThruStopMsgFilter(receiver, blocked), STATUS_NOERROR) << last_error();
    firmware->peer_send(kBus, 0x123, {0x03});
    in = read(receiver, 1, 500);
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(id_of(in[0]), 0x123u);
}

TEST_F(Bus, PeriodicMessagesRunUntilStopped)
{
    filter(PASS_FILTER, 0x7FF, 0x321);
    const PASSTHRU_MSG periodic = can_msg(0x321, {0xA0, 0xA1}, CAN);
    uint32_t msgId = 0;
    ASSERT_EQ(PassThruStartPeriodicMsg(sender, &periodic, &msgId, 20), STATUS_NOERROR) << last_error();
    ASSERT_TRUE(firmware->wait_bus_frames(kBus, 5, 2s));
    ASSERT_EQ(PassThruStopPeriodicMsg(sender, msgId), STATUS_NOERROR) << last_error();
    const size_t sent = firmware->bus_frames(kBus).size();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(firmware->bus_frames(kBus).size(), sent);

    const std::vector<PASSTHRU_MSG> in = read(receiver, 100, 0);
    EXPECT_EQ(in.size(), sent);
    for (const PASSTHRU_MSG& msg : in)
        EXPECT_TRUE(std::equal(msg.Data, msg.Data + msg.DataSize, periodic.Data, periodic.Data + periodic.DataSize));

    // Ten at a time on one channel, with unique firmware entries.
    std::vector<uint32_t> ids;
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(PassThruStartPeriodicMsg(sender, &periodic, &msgId, 1000), STATUS_NOERROR) << last_error();
        ids.push_back(msgId);
    }
    EXPECT_EQ(PassThruStartPeriodicMsg(sender, &periodic, &msgId, 1000), ERR_EXCEEDED_LIMIT);
    EXPECT_EQ(last_error(), "Only 10 periodics are permitted total");
    for (uint32_t id : ids)
        EXPECT_EQ(PassThruStopPeriodicMsg(sender, id), STATUS_NOERROR) << last_error();
}

// The transmit queue holds 8: the write hands over the rest as the bus makes room.
TEST_F(Bus, WriteLargerThanTheTransmitQueue)
{
    firmware->set_tx_capacity(senderAddress, 8);
    std::vector<PASSTHRU_MSG> out;
    for (uint32_t i = 0; i < 100; ++i)
        out.push_back(can_msg(0x100 + i, {static_cast<uint8_t>(i)}, CAN));
    uint32_t n = 100;
    sim->log().clear();
    ASSERT_EQ(PassThruWriteMsgs(sender, out.data(), &n, 2000), STATUS_NOERROR) << last_error();
    EXPECT_EQ(n, 100u);
    const std::vector<sBusFrame> frames = firmware->bus_frames(kBus);
    ASSERT_EQ(frames.size(), 100u);
    for (uint32_t i = 0; i < 100; ++i)
        EXPECT_EQ(frames[i].id(), 0x100 + i);
    // Before the first refusal the write may send everything; after it, about what the queue has
    // room for (a slow host overestimates the room by a few), so that no record is sent again and
    // again while the queue drains: at least 192 records, and far from the 1201 of re-sending.
    const std::vector<sHostFrame> sent = sim->log().frames();
    const auto records = std::count_if(sent.begin(), sent.end(),
                                       [](const sHostFrame& frame) { return frame.command() == cOutboundData; });
    EXPECT_LE(records, 300);

    // Without a timeout only what the queue took counts.
    firmware->clear_bus_log();
    n = 100;
    EXPECT_EQ(PassThruWriteMsgs(sender, out.data(), &n, 0), ERR_BUFFER_FULL);
    EXPECT_EQ(last_error(), "Only queued " + std::to_string(n) + " of 100 messages");
    EXPECT_TRUE(firmware->wait_bus_frames(kBus, n, 2s));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(firmware->bus_frames(kBus).size(), n);
}

// Many rounds of waiting for room, each handing over what the queue can take: a round whose room
// was made while it handed over goes straight on to the next.
TEST_F(Bus, WriteOfManyQueuesFullCompletes)
{
    std::vector<PASSTHRU_MSG> out;
    for (uint32_t i = 0; i < 2500; ++i)
        out.push_back(can_msg(0x200 + (i & 0xFF), {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)}, CAN));
    uint32_t n = 2500;
    ASSERT_EQ(PassThruWriteMsgs(sender, out.data(), &n, 20000), STATUS_NOERROR) << last_error();
    EXPECT_EQ(n, 2500u);
    const std::vector<sBusFrame> frames = firmware->bus_frames(kBus);
    ASSERT_EQ(frames.size(), 2500u);
    for (uint32_t i = 0; i < 2500; ++i)
        ASSERT_EQ(frames[i].id(), 0x200 + (i & 0xFF)) << "frame " << i;
}
