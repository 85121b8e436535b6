// LIN channels on the simulated LIN bus: writes reach the bus and the slave, the slave's answers
// and other nodes' frames come back through PassThruReadMsgs, write confirmations arrive on
// either link, breaks show in sniff mode, and an unplugged adapter wakes a blocked reader.
#include <future>

#include "lin_fixture.h"

namespace {

constexpr uint32_t kEnhanced = 0x00010000;

class LinBus : public LinTest, public ::testing::WithParamInterface<eLinAnswers> {
protected:
    void SetUp() override
    {
        LinTest::SetUp();
        open();
        firmware->set_lin_answers_link(GetParam());
        firmware->wire({1, 0}, "lin");
        firmware->wire({4, 0}, "lin");
    }

    // The frames on the LIN bus.
    std::vector<sim_bytes_t> bus() const
    {
        std::vector<sim_bytes_t> frames;
        for (const sBusFrame& frame : firmware->bus_frames("lin"))
            frames.push_back(frame.message);
        return frames;
    }
};

TEST_P(LinBus, WritesReachTheBusAndTheSlavesAnswerIsRead)
{
    const uint32_t master = connect_lin(0x0100);
    const uint32_t other = connect_lin(0x0400);
    ASSERT_EQ(set_config(master, {{LOOPBACK, 1}}).code, STATUS_NOERROR) << last_error();
    firmware->lin_respond("lin", 0x21, {{0x11, 0x22}, eLinChecksum::enhanced, false});

    // A header and a whole frame, each waited for until the LIN board confirms it. The answers
    // come with bit 15 of their command on the chosen link, while the other one is held back.
    const eSimLink quiet = GetParam() == eLinAnswers::main ? eSimLink::usbLIN : eSimLink::main;
    sim->hold(quiet, true);
    const PASSTHRU_MSG msgs[] = {lin_msg({0x21}), lin_msg({0x30, 0xA0, 0xA1})};
    uint32_t n = 2;
    EXPECT_EQ(PassThruWriteMsgs(master, msgs, &n, 2000), STATUS_NOERROR) << last_error();
    EXPECT_EQ(n, 2u);
    sim->hold(quiet, false);

    // The board completes the frame with the enhanced checksum: 0x30 + 0xA0 + 0xA1 wraps to 0x72.
    const std::vector<sim_bytes_t> expectedBus = {{0x21}, {0x21, 0x11, 0x22, 0xAB}, {0x30, 0xA0, 0xA1, 0x8D}};
    EXPECT_EQ(bus(), expectedBus);

    // The master reads its echoes and the slave's answer; the other node the answer and the frame.
    const std::vector<PASSTHRU_MSG> got = read_all(master, 3);
    ASSERT_EQ(got.size(), 3u);
    size_t answers = 0;
    for (const PASSTHRU_MSG& msg : got) {
        if ((msg.RxStatus & TX_MSG_TYPE) != 0)
            continue;
        ++answers;
        EXPECT_EQ(data_of(msg), sim_bytes_t({0x21, 0x11, 0x22}));
        EXPECT_EQ(msg.RxStatus, kEnhanced);
    }
    EXPECT_EQ(answers, 1u);
    const std::vector<PASSTHRU_MSG> seen = read_all(other, 2);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(data_of(seen[0]), sim_bytes_t({0x21, 0x11, 0x22}));
    EXPECT_EQ(data_of(seen[1]), sim_bytes_t({0x30, 0xA0, 0xA1}));
    EXPECT_EQ(seen[1].RxStatus, kEnhanced);

}

TEST_P(LinBus, BreaksAreMessagesInSniffModeOnly)
{
    const uint32_t plain = connect_lin(0x0100);
    const uint32_t sniff = connect_lin(0x0400, ZR_SNIFF_MODE);
    firmware->lin_break("lin", iMsgRxBreakStart);
    firmware->lin_break("lin", iMsgRxBreakStop);
    firmware->lin_slave_send("lin", 0x3C, {{0x01}, eLinChecksum::classic, false});
    for (uint32_t channel : {plain, sniff}) {
        const std::vector<PASSTHRU_MSG> got = read_all(channel, channel == sniff ? 2 : 1);
        ASSERT_FALSE(got.empty());
        if (channel == sniff) {
            ASSERT_EQ(got.size(), 2u);
            EXPECT_EQ(got[0].RxStatus, static_cast<uint32_t>(RX_BREAK));
            EXPECT_EQ(got[0].DataSize, 0u);
            EXPECT_EQ(got[0].ProtocolID, static_cast<uint32_t>(ZR_LIN_PS));
        }
        EXPECT_EQ(data_of(got.back()), sim_bytes_t({0x3C, 0x01})) << "nothing before the frame but a break";
    }
}

TEST_P(LinBus, UnpluggedAdapterWakesABlockedReadAndTheDeviceOpensAgain)
{
    const uint32_t channel = connect_lin(0x0100);
    auto reader = std::async(std::launch::async, [channel] {
        PASSTHRU_MSG msg{};
        uint32_t n = 1;
        return PassThruReadMsgs(channel, &msg, &n, 60000);
    });
    std::this_thread::sleep_for(50ms);
    sim->cut(eSimLink::usbLIN);
    ASSERT_EQ(reader.wait_for(20s), std::future_status::ready) << "the read was not woken";
    EXPECT_EQ(reader.get(), ERR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(PassThruClose(deviceId), STATUS_NOERROR) << last_error();
    deviceId = 0;
    // The simulator admits the next opener once it has seen the close.
    ASSERT_TRUE(eventually([&] { return PassThruOpen(nullptr, &deviceId) == STATUS_NOERROR; })) << last_error();
    uint32_t again = 0;
    EXPECT_EQ(outcome_of(PassThruConnect(deviceId, ZR_LIN_PS, 0, kRate, &again)),
              (sOutcome{ERR_NOT_SUPPORTED, "There is no hardware present for 268435456:ZR_LIN_PS"}));
    EXPECT_NE(connect(CAN, 500000), 0u);
}

std::string link_name(const ::testing::TestParamInfo<eLinAnswers>& answers)
{
    return answers.param == eLinAnswers::lin ? "lin" : "main";
}

INSTANTIATE_TEST_SUITE_P(Answers, LinBus, ::testing::Values(eLinAnswers::lin, eLinAnswers::main), link_name);

} // namespace
