// The library, the firmware model and a test ECU with its own ISO 15765-2, as three separately
// written implementations on one virtual bus: segmented writes, diagnostic exchanges in both
// directions with both sides' flow control, and the faults of a peer.
#include "../iso15765/iso_fixture.h"

#include "fw_bus_port.h"
#include "fw_can_bus.h"
#include "iso_ecu.h"
#include "pt_export.h"

namespace {

constexpr uint32_t kTester = 0x7E0;
constexpr uint32_t kEcu = 0x7E8;
constexpr uint8_t kPadValue = 0x55;

struct Exchange : IsoTest {
    void SetUp() override
    {
        IsoTest::SetUp();
        connect(ISO15765);
        port = std::make_unique<cBusPort>(*firmware, root.path + "/bus.sock");
        cIsoEcu::sConfig config;
        config.socketPath = root.path + "/bus.sock";
        config.bus = "6/14";
        ecu = std::make_unique<cIsoEcu>(config);
        ecu->set_handler(diagnostic_answer);
    }
    void TearDown() override
    {
        ecu.reset();
        port.reset();
        IsoTest::TearDown();
    }

    void with_filter(uint32_t TxFlags = ISO15765_FRAME_PAD)
    {
        uint32_t FilterID = 0;
        ASSERT_EQ(fc_filter(kEcu, kTester, FilterID, TxFlags), STATUS_NOERROR) << last_error();
    }

    // The complete messages the channel received (no notices, no confirmations).
    std::vector<PASSTHRU_MSG> answers(size_t count, uint32_t timeoutMs = 5000)
    {
        std::vector<PASSTHRU_MSG> found;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (found.size() < count && std::chrono::steady_clock::now() < until)
            for (const PASSTHRU_MSG& msg : received(*channel, 1, 100))
                if ((msg.RxStatus & (START_OF_MESSAGE | TX_MSG_TYPE)) == 0)
                    found.push_back(msg);
        return found;
    }

    std::vector<cIsoEcu::sSeen> from_tester() const
    {
        std::vector<cIsoEcu::sSeen> frames;
        for (const cIsoEcu::sSeen& frame : ecu->seen())
            if (frame.id == kTester)
                frames.push_back(frame);
        return frames;
    }

    std::unique_ptr<cBusPort> port;
    std::unique_ptr<cIsoEcu> ecu;
};

// A full 8-byte frame's time on the bus at 500 kbit/s, in whole microseconds.
uint32_t full_frame_us()
{
    const auto time = frame_time(can_message(kTester, sim_bytes_t(8)), false, 500000);
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::microseconds>(time).count());
}

cIsoEcu::bytes_t payload_of(const PASSTHRU_MSG& msg, uint32_t head = 4)
{
    return cIsoEcu::bytes_t(msg.Data + head, msg.Data + msg.DataSize);
}

} // namespace

TEST_F(Exchange, SegmentedWriteNeedsAFilterAndGoesOutPacedByTheEcu)
{
    // The ECU takes the request and answers nothing, so that only the request's frames come from the tester.
    ecu->set_handler({});
    const PASSTHRU_MSG request = iso_msg(ISO15765, kTester, counting(70), ISO15765_FRAME_PAD);
    uint32_t n = 1;
    EXPECT_EQ(PassThruWriteMsgs(channelId, &request, &n, 1000), ERR_NO_FLOW_CONTROL);
    EXPECT_EQ(last_error(), "Cannot send segmented message, no matching Flow Control Filter");
    EXPECT_TRUE(sent(cOutboundData).empty());

    with_filter();
    ASSERT_EQ(set_config(ISO15765_PAD_VALUE, kPadValue), STATUS_NOERROR) << last_error();
    ASSERT_EQ(set_config(LOOPBACK, 1), STATUS_NOERROR) << last_error();
    sim->log().clear();
    n = 1;
    ASSERT_EQ(PassThruWriteMsgs(channelId, &request, &n, 3000), STATUS_NOERROR) << last_error();
    EXPECT_EQ(n, 1u);
    const std::vector<sHostFrame> records = sent(cOutboundData);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(cQuarnAddress(records[0].device_address()), cQuarnAddress(channel->iso_address()));

    // FF of 70, then 8 CFs, the ECU's second FC (BS 8), two more CFs, the last one padded.
    ASSERT_TRUE(ecu->requests(1, 3000ms).size() == 1);
    const std::vector<cIsoEcu::sSeen> frames = from_tester();
    ASSERT_EQ(frames.size(), 11u);
    EXPECT_EQ(frames[0].payload[0], 0x10);
    EXPECT_EQ(frames[0].payload[1], 70);
    for (size_t i = 1; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].payload[0], 0x20 | (i & 0x0F));
        EXPECT_EQ(frames[i].payload.size(), 8u);
        // STmin 1 ms from the end of one consecutive frame to the start of the next.
        if (i > 1) {
            EXPECT_GE(frames[i].micros - frames[i - 1].micros, 1000u + full_frame_us());
        }
    }
    EXPECT_EQ(frames.back().payload[7], kPadValue);
    size_t fcs = 0;
    for (const cIsoEcu::bytes_t& frame : ecu->sent())
        fcs += (frame[0] >> 4) == 3 ? 1 : 0;
    EXPECT_EQ(fcs, 2u);
    EXPECT_EQ(ecu->requests()[0], counting(70));

    // The sender's confirmation and its loopback, then the ECU's answer.
    const std::vector<PASSTHRU_MSG> got = received(*channel, 2, 2000);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].RxStatus, uint32_t(TX_MSG_TYPE | TX_INDICATION));
    EXPECT_EQ(got[0].DataSize, 4u);
    EXPECT_EQ(got[1].RxStatus, uint32_t(TX_MSG_TYPE));
    EXPECT_EQ(got[1].DataSize, 74u);
}

TEST_F(Exchange, ConsecutiveFramesFollowEachOtherByTheirBusTimeAndSTmin)
{
    with_filter();
    const struct {
        uint8_t stmin;
        uint32_t gapUs; // the separation time
    } cases[] = {{0x00, 0}, {0xF5, 500}, {0x02, 2000}};
    for (const auto& c : cases) {
        // An ECU that asks for all frames at once (BS 0) with this STmin.
        ecu.reset();
        cIsoEcu::sConfig config;
        config.socketPath = root.path + "/bus.sock";
        config.bus = "6/14";
        config.bs = 0;
        config.stmin = c.stmin;
        ecu = std::make_unique<cIsoEcu>(config);
        const PASSTHRU_MSG request = iso_msg(ISO15765, kTester, counting(300), ISO15765_FRAME_PAD);
        uint32_t n = 1;
        ASSERT_EQ(PassThruWriteMsgs(channelId, &request, &n, 3000), STATUS_NOERROR) << last_error();
        ASSERT_EQ(ecu->requests(1, 3000ms).size(), 1u);
        const std::vector<cIsoEcu::sSeen> frames = from_tester();
        ASSERT_EQ(frames.size(), 1u + 42u); // FF with 6 bytes, 42 CFs with 7
        for (size_t i = 2; i < frames.size(); ++i)
            ASSERT_GE(frames[i].micros - frames[i - 1].micros, c.gapUs + full_frame_us())
                << "STmin " << int(c.stmin) << ", frame " << i;
    }
}

TEST_F(Exchange, DiagnosticRequestsGetTheirAnswersBothWays)
{
    with_filter();
    ASSERT_EQ(set_config(ISO15765_BS, 16), STATUS_NOERROR) << last_error();
    ASSERT_EQ(set_config(ISO15765_STMIN, 0), STATUS_NOERROR) << last_error();

    const PASSTHRU_MSG read = iso_msg(ISO15765, kTester, {0x22, 0xF1, 0x90}, ISO15765_FRAME_PAD);
    uint32_t n = 1;
    ASSERT_EQ(PassThruWriteMsgs(channelId, &read, &n, 2000), STATUS_NOERROR) << last_error();
    std::vector<PASSTHRU_MSG> got = answers(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(payload_of(got[0]), diagnostic_answer({0x22, 0xF1, 0x90}));
    EXPECT_EQ(got[0].DataSize, 66u);

    // The longest messages each way: a write of DataSize 4095 (all a device record carries is
    // 4096 bytes) paced by the ECU (BS 8, STmin 1 ms), its answer and a 4095-byte message of the
    // ECU paced by the library's flow control (BS 16, STmin 0).
    cIsoEcu::bytes_t request = counting(4091, 1);
    request[0] = 0x36;
    const PASSTHRU_MSG transfer = iso_msg(ISO15765, kTester, request, ISO15765_FRAME_PAD);
    n = 1;
    ASSERT_EQ(PassThruWriteMsgs(channelId, &transfer, &n, 20000), STATUS_NOERROR) << last_error();
    got = answers(1, 20000);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].DataSize, 4095u);
    EXPECT_EQ(payload_of(got[0]), diagnostic_answer(request));
    ecu->send(counting(4095, 2));
    got = answers(1, 20000);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].DataSize, 4099u);
    EXPECT_EQ(payload_of(got[0]), counting(4095, 2));
    EXPECT_EQ(got[0].RxStatus, 0u);
    size_t libraryFcs = 0;
    for (const cIsoEcu::sSeen& frame : from_tester())
        if ((frame.payload[0] >> 4) == 3) {
            ++libraryFcs;
            EXPECT_EQ(frame.payload[1], 16);
            EXPECT_EQ(frame.payload[2], 0);
        }
    EXPECT_EQ(libraryFcs, 1u + 37u + 37u); // the 62-byte answer, then 584 and 585 CFs in blocks of 16
}

TEST_F(Exchange, NoFlowControlIsATimeoutForThatMessage)
{
    with_filter();
    ASSERT_EQ(set_config(N_BS_MAX, 200), STATUS_NOERROR) << last_error();
    cIsoEcu::sFaults faults;
    faults.noFlowControlFrom = 2;
    ecu->set_faults(faults);
    ecu->set_handler({});
    const PASSTHRU_MSG msgs[3] = {iso_msg(ISO15765, kTester, counting(20)), iso_msg(ISO15765, kTester, counting(30)),
                                  iso_msg(ISO15765, kTester, counting(40))};
    uint32_t n = 3;
    EXPECT_EQ(PassThruWriteMsgs(channelId, msgs, &n, 3000), ERR_TIMEOUT);
    EXPECT_EQ(last_error(), "Only sent 1 of 3 messages");
    EXPECT_EQ(n, 1u);

    // OVERFLOW ends the transfer at once.
    faults = {};
    faults.overflow = true;
    ecu->set_faults(faults);
    n = 1;
    EXPECT_EQ(PassThruWriteMsgs(channelId, msgs, &n, 3000), ERR_TIMEOUT);
    EXPECT_EQ(n, 0u);

    // WAIT frames hold the transfer until CTS.
    faults = {};
    faults.waitsBeforeCts = 2;
    ecu->set_faults(faults);
    n = 1;
    EXPECT_EQ(PassThruWriteMsgs(channelId, msgs, &n, 3000), STATUS_NOERROR) << last_error();

    PASSTHRU_MSG tooLong = iso_msg(ISO15765, kTester, counting(4093));
    n = 1;
    sim->log().clear();
    EXPECT_EQ(PassThruWriteMsgs(channelId, &tooLong, &n, 1000), ERR_INVALID_MSG);
    EXPECT_TRUE(sent(cOutboundData).empty());
}

TEST_F(Exchange, APeerThatBreaksOffLeavesOnlyTheNotice)
{
    with_filter();
    ASSERT_EQ(set_config(N_CR_MAX, 500), STATUS_NOERROR) << last_error();
    cIsoEcu::sFaults faults;
    faults.stopAfterCfs = 3;
    ecu->set_faults(faults);
    ecu->send(counting(100));
    ASSERT_TRUE(ecu->idle(2000ms));
    faults = {};
    faults.wrongSnAt = 2;
    ecu->set_faults(faults);
    ecu->send(counting(100));
    ASSERT_TRUE(ecu->idle(2000ms));
    ecu->set_faults({});
    ecu->send(counting(50));
    const std::vector<PASSTHRU_MSG> got = received(*channel, 4, 3000);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].RxStatus, uint32_t(START_OF_MESSAGE));
    EXPECT_EQ(got[1].RxStatus, uint32_t(START_OF_MESSAGE));
    EXPECT_EQ(got[2].RxStatus, uint32_t(START_OF_MESSAGE));
    EXPECT_EQ(payload_of(got[3]), counting(50));
}
