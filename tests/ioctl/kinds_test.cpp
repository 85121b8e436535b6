// The IoctlIDs whose channel kinds have no class yet (analog inputs, the K-line protocols) are
// dispatched by ProtocolID. A CAN channel whose ProtocolID reads as one of them stands in here.
#include "ioctl_fixture.h"

#include "pt_chan_normal.h"

namespace {

// Overwriting protocolId on the live channel is enough, because the dispatch reads it at the time
// of the call. The firmware still has a CAN channel, which is why frames can be watched and
// answered on the bus.
class Kinds : public IoctlTest {
protected:
    void SetUp() override
    {
        IoctlTest::SetUp();
        open();
        channel = connect(CAN);
        // A plain pointer that does not keep the channel alive: it is good only while the channel
        // stays connected.
        standIn = dynamic_cast<cPassThruChannelNormal*>(quarnDLL.find_channel(channel).get());
        ASSERT_NE(standIn, nullptr);
    }

    void TearDown() override
    {
        // The real ProtocolID is put back before the base class closes the device, so that closing
        // deals with the kind of channel that was opened. standIn is null when SetUp stopped
        // early.
        if (standIn)
            standIn->protocolId = CAN;
        IoctlTest::TearDown();
    }

    uint32_t channel = 0;
    cPassThruChannelNormal* standIn = nullptr;
};

} // namespace

TEST_F(Kinds, AnAnalogChannelClearsOnlyItsReceiveQueue)
{
    standIn->protocolId = ANALOG_IN_1;
    const sOutcome refused{ERR_INVALID_IOCTL_ID, "This IoctlID is invalid for ANALOG_IN_1"};
    EXPECT_EQ(ioctl(channel, CLEAR_TX_BUFFER, nullptr, nullptr), refused);
    EXPECT_EQ(ioctl(channel, CLEAR_PERIODIC_MSGS, nullptr, nullptr), refused);
    EXPECT_EQ(ioctl(channel, CLEAR_MSG_FILTERS, &channel, nullptr), refused) << "the kind before the pointers";
    EXPECT_EQ(ioctl(channel, CLEAR_RX_BUFFER, nullptr, nullptr), (sOutcome{STATUS_NOERROR, kNoError}));
}

TEST_F(Kinds, RepeatMessagesOfAKLineChannel)
{
    standIn->protocolId = ISO9141;
    REPEAT_MSG_SETUP setup{};
    setup.Condition = REPEAT_MESSAGE_UNTIL_MATCH;
    setup.RepeatMsgData[0] = can_msg(0x7DF, counting(2, 0x01));
    setup.RepeatMsgData[1] = can_msg(0x7E8); // pattern
    setup.RepeatMsgData[2] = can_msg(0x7FF); // mask
    uint32_t MsgID = 0;
    // The two values just outside the allowed range. 65536 would also turn into 0 if it were cut
    // to 16 bits before the check.
    for (uint32_t interval : {4u, 65536u}) {
        setup.TimeInterval = interval;
        EXPECT_EQ(ioctl(channel, START_REPEAT_MESSAGE, &setup, nullptr),
                  (sOutcome{ERR_INVALID_TIME_INTERVAL,
                            "TimeInterval (" + std::to_string(interval) + ") must be between 5 and 65535"}));
    }
    setup.TimeInterval = 10;
    EXPECT_EQ(ioctl(channel, START_REPEAT_MESSAGE, &setup, nullptr), (sOutcome{ERR_NULL_PARAMETER, "Parameter pOutput cannot be NULL"}));
    ASSERT_EQ(ioctl(channel, START_REPEAT_MESSAGE, &setup, &MsgID), (sOutcome{STATUS_NOERROR, kNoError}));
    EXPECT_NE(MsgID, 0u);
    // The second frame is the proof: one alone could be the first sending.
    ASSERT_TRUE(firmware->wait_bus_frames({}, 2, 2s)) << "the message is repeated";

    uint32_t running = 7;
    EXPECT_EQ(ioctl(channel, QUERY_REPEAT_MESSAGE, &MsgID, &running), (sOutcome{STATUS_NOERROR, kNoError}));
    EXPECT_EQ(running, 1u);
    // The answer it waits for ends it.
    firmware->peer_send("6/14", 0x7E8, {0x41, 0x00});
    // Polled, because the peer's frame takes effect in its own time. Its ID 0x7E8 under the mask
    // 0x7FF equals the pattern, so the repeat ends.
    EXPECT_TRUE(eventually([&] {
        return ioctl(channel, QUERY_REPEAT_MESSAGE, &MsgID, &running).code == STATUS_NOERROR && running == 0;
    }));

    // A repeat that ended by itself keeps its MsgID: the query still answers and the stop still
    // succeeds. After the stop the ID is invalid.
    EXPECT_EQ(ioctl(channel, STOP_REPEAT_MESSAGE, &MsgID, nullptr), (sOutcome{STATUS_NOERROR, kNoError}));
    EXPECT_EQ(ioctl(channel, QUERY_REPEAT_MESSAGE, &MsgID, &running),
              (sOutcome{ERR_INVALID_MSG_ID, "Invalid MsgID: " + std::to_string(MsgID)}));
}
