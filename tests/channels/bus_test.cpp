// CAN channels on the firmware model's virtual buses: pass and block filters decide what reaches
// the receive queue of what a peer sends, and a periodic message goes out at its interval.
#include "channel_fixture.h"

#include "pt_export.h"

namespace {

constexpr char kBus[] = "6/14";

// The identifier is in the first four data bytes, highest first: 00 00 01 23 gives 0x123. The
// first byte is widened before its shift, as a shift by 24 could overflow an int.
uint32_t id_of(const PASSTHRU_MSG& msg)
{
    return static_cast<uint32_t>(msg.Data[0]) << 24 | msg.Data[1] << 16 | msg.Data[2] << 8 | msg.Data[3];
}

// Opens a device and connects one CAN channel at 500000 for each test. A fatal failure here keeps
// the test body from running with a null channel.
struct Bus : ChannelTest {
    void SetUp() override
    {
        ChannelTest::SetUp();
        deviceId = open({}, false);
        ASSERT_EQ(PassThruConnect(deviceId, CAN, 0, 500000, &channelId), STATUS_NOERROR) << last_error();
        channel = dynamic_cast<cHSCAN*>(quarnDLL.find_channel(channelId).get());
        ASSERT_NE(channel, nullptr);
    }
    uint32_t deviceId = 0;
    uint32_t channelId = 0;
    cHSCAN* channel = nullptr;
};

} // namespace

TEST_F(Bus, PassAndBlockFiltersChooseWhatThePeerSendsReaches)
{
    // An identifier matches when its masked bits equal the pattern. Under 0x7F0, 0x123, 0x124 and
    // 0x12F all become 0x120, while 0x456 becomes 0x450 and is dropped. The block filter compares
    // all eleven bits, so it removes 0x124 alone, although the pass filter accepts it.
    const PASSTHRU_MSG passMask = can_msg(0x7F0, {});
    const PASSTHRU_MSG passPattern = can_msg(0x120, {});
    const PASSTHRU_MSG blockMask = can_msg(0x7FF, {});
    const PASSTHRU_MSG blockPattern = can_msg(0x124, {});
    uint32_t pass = 0;
    uint32_t block = 0;
    ASSERT_EQ(PassThruStartMsgFilter(channelId, PASS_FILTER, &passMask, &passPattern, nullptr, &pass), STATUS_NOERROR)
        << last_error();
    ASSERT_EQ(PassThruStartMsgFilter(channelId, BLOCK_FILTER, &blockMask, &blockPattern, nullptr, &block),
              STATUS_NOERROR)
        << last_error();

    for (uint32_t id : {0x123u, 0x124u, 0x456u, 0x12Fu})
        firmware->peer_send(kBus, id, {0xDE, 0xAD});
    // Asks for three messages though two are due, so one let through by mistake would be counted.
    const std::vector<PASSTHRU_MSG> msgs = received(*channel, 3, 500);
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(id_of(msgs[0]), 0x123u);
    EXPECT_EQ(id_of(msgs[1]), 0x12Fu);
    // Four identifier bytes and two of payload, which puts the last payload byte at index 5.
    EXPECT_EQ(msgs[0].DataSize, 6u);
    EXPECT_EQ(msgs[0].Data[5], 0xAD);
    EXPECT_EQ(msgs[0].ProtocolID, uint32_t(CAN));

    // Without its pass filter nothing passes.
    ASSERT_EQ(PassThruStopMsgFilter(channelId, pass), STATUS_NOERROR) << last_error();
    firmware->peer_send(kBus, 0x123, {});
    EXPECT_TRUE(received(*channel, 1, 200).empty());
}

TEST_F(Bus, PeriodicMessageGoesOutAtItsIntervalUntilStopped)
{
    // Set before the periodic message starts, so that its transmissions are echoed from the first
    // one.
    ASSERT_EQ(export_frame(entry_line("loopback"), [&] { channel->quarn_setvalue(e_ioctl_config(LOOPBACK), 1); }),
              STATUS_NOERROR);
    const PASSTHRU_MSG periodic = can_msg(0x321, {1, 2, 3});
    uint32_t MsgID = 0;
    ASSERT_EQ(PassThruStartPeriodicMsg(channelId, &periodic, &MsgID, 20), STATUS_NOERROR) << last_error();
    // Three frames at 20 ms apart take well under the two seconds allowed.
    ASSERT_TRUE(firmware->wait_bus_frames(kBus, 3, 2s));
    const std::vector<sBusFrame> frames = firmware->bus_frames(kBus);
    for (const sBusFrame& frame : frames) {
        EXPECT_FALSE(frame.fromPeer);
        EXPECT_EQ(frame.id(), 0x321u);
        EXPECT_EQ(frame.payload(), (sim_bytes_t{1, 2, 3}));
    }
    // Each transmission is confirmed with the entry's handle, and echoed with loopback on.
    const std::vector<PASSTHRU_MSG> echoes = received(*channel, 2);
    ASSERT_EQ(echoes.size(), 2u);
    EXPECT_EQ(echoes[0].RxStatus, uint32_t(TX_MSG_TYPE));
    EXPECT_EQ(id_of(echoes[0]), 0x321u);

    ASSERT_EQ(PassThruStopPeriodicMsg(channelId, MsgID), STATUS_NOERROR) << last_error();
    // Lets a frame already on its way arrive before the count is taken. The 100 ms after it span
    // five intervals, in which a message still running would add frames.
    std::this_thread::sleep_for(50ms);
    const size_t after = firmware->bus_frames(kBus).size();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(firmware->bus_frames(kBus).size(), after) << "the periodic message went on after its stop";
}
