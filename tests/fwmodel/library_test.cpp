// The library against the firmware model through the simulated device files.
#include <gtest/gtest.h>

#include <cstring>

#include "can_msg.h"
#include "interface_fixture.h"
#include "j2534.h"

using namespace std::chrono_literals;

namespace {

// The base SetUp has to run before start_interface(), and the tests reach the model through iface
// only after both.
class Library : public InterfaceTest {
protected:
    void SetUp() override
    {
        InterfaceTest::SetUp();
        start_interface();
    }
};

TEST_F(Library, OpenReadsTheVersionAndStartsTheLinBoard)
{
    uint32_t device = 0;
    ASSERT_EQ(PassThruOpen(nullptr, &device), 0);
    char firmware[80] = {}, dll[80] = {}, api[80] = {};
    ASSERT_EQ(PassThruReadVersion(device, firmware, dll, api), 0);
    EXPECT_STREQ(firmware, "FW:2.5.3.1");
    cFirmware& fw = iface->fw();
    EXPECT_TRUE(fw.device_open());
    EXPECT_EQ(fw.param(kDeviceAddress, 56), 2000u);
    const sLinBoardView lin = fw.lin_board(eSimLink::usbLIN);
    EXPECT_EQ(lin.state, eLinBoardState::firmware);
    EXPECT_TRUE(lin.open);
    // The clock sync has no answer; the board has it by the time the next request returned.
    EXPECT_TRUE(lin.hostClock.has_value());
    ASSERT_EQ(PassThruClose(device), 0);
    EXPECT_FALSE(fw.device_open());
}

// Both wire() calls name the same bus, which joins the two channels: what the CAN channel sends,
// the CAN_CH2 channel can hear.
TEST_F(Library, WhatOneChannelWritesTheOtherReceives)
{
    cFirmware& fw = iface->fw();
    fw.wire({6, 14}, "vehicle");
    fw.wire({3, 11}, "vehicle");
    uint32_t device = 0, sender = 0, receiver = 0, filter = 0;
    ASSERT_EQ(PassThruOpen(nullptr, &device), 0);
    ASSERT_EQ(PassThruConnect(device, CAN, 0, 500000, &sender), 0);
    ASSERT_EQ(PassThruConnect(device, CAN_CH2, 0, 500000, &receiver), 0);
    PASSTHRU_MSG mask = can_msg(0xFFFFFFFF, {});
    PASSTHRU_MSG pattern = can_msg(0x7E8, {});
    // The filter belongs to the second channel, so both of its messages must carry that channel's
    // protocol and not the one can_msg() gave them.
    mask.ProtocolID = pattern.ProtocolID = CAN_CH2;
    ASSERT_EQ(PassThruStartMsgFilter(receiver, PASS_FILTER, &mask, &pattern, nullptr, &filter), 0);

    // With all mask bits set, the identifier must equal 0x7E8 exactly: the first message passes,
    // the second does not.
    PASSTHRU_MSG out[2] = {can_msg(0x7E8, {1, 2, 3}), can_msg(0x7E0, {4})};
    uint32_t count = 2;
    ASSERT_EQ(PassThruWriteMsgs(sender, out, &count, 500), 0);
    EXPECT_EQ(count, 2u);
    // Both frames must be on the bus before the read. Otherwise a count of 1 could mean that the
    // second frame was late and not that it was filtered.
    ASSERT_TRUE(fw.wait_bus_frames("vehicle", 2, 2s));

    PASSTHRU_MSG in[4] = {};
    // The count goes in as room for four messages and comes back as the number read. The return
    // value is left unchecked, since fewer messages than asked for can arrive within the timeout.
    count = 4;
    PassThruReadMsgs(receiver, in, &count, 100);
    ASSERT_EQ(count, 1u) << "only the filter's identifier passes";
    // The 4 identifier bytes that lead the data of a CAN message plus 3 payload bytes make 7.
    EXPECT_EQ(in[0].DataSize, 7u);
    EXPECT_EQ(std::memcmp(in[0].Data, out[0].Data, 7), 0);
    EXPECT_EQ(PassThruClose(device), 0);
}

} // namespace
