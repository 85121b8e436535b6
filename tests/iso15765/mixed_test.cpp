// CAN_MIXED_FORMAT: what setting it sends, which ProtocolIDs each mode takes, the raw CAN
// duplicates and echoes of all-frames mode, and one write that mixes ISO 15765 and CAN messages;
// periodic messages of both parts under one limit.
#include "iso_fixture.h"

namespace {

// Frames arriving on kPeer are answered on kOwn; the filter below pairs the two, and the ISO 15765
// writes here go out on kOwn.
constexpr uint32_t kPeer = 0x7E8;
constexpr uint32_t kOwn = 0x7E0;
constexpr char kBus[] = "6/14";

using Mixed = IsoTest;

// One logged host frame reduced to what the order test compares; atIso false says only that the
// frame went to some address other than the ISO one.
struct sRequestSeen {
    uint16_t command;
    bool atIso;
    uint32_t word; // the u32 at offset 12
};

} // namespace

TEST_F(Mixed, SettingTheFormatSendsSixRequestsInOrder)
{
    connect();
    EXPECT_EQ(set_config(CAN_MIXED_FORMAT, 3), ERR_INVALID_IOCTL_VALUE);
    sim->log().clear();
    ASSERT_EQ(set_config(CAN_MIXED_FORMAT, CAN_MIXED_FORMAT_ALL_FRAMES), STATUS_NOERROR) << last_error();
    // The table of a clear, the sub-code of an ioctl, the parameter of a value.
    const auto first_field = [](const sHostFrame& frame) -> uint32_t {
        const uint8_t* bytes = frame.bytes.data();
        const size_t size = frame.bytes.size();
        switch (frame.command()) {
        case cTableClear: return decode_table_clear(bytes, size).value_or(0);
        case cIoctl: return decode_ioctl(bytes, size).value_or(0);
        case cSetValue: return decode_set_value(bytes, size).value_or(sSetValue{}).param;
        default: return 0;
        }
    };
    std::vector<sRequestSeen> seen;
    for (const sHostFrame& frame : sim->log().frames())
        if (frame.link == eSimLink::main && frame.has_header())
            seen.push_back({frame.command(), cQuarnAddress(frame.device_address()) == cQuarnAddress(channel->iso_address()),
                            first_field(frame)});
    const std::vector<std::tuple<uint16_t, bool, uint32_t>> expected = {
        {cTableClear, false, 4}, {cTableClear, false, 0}, {cTableClear, false, 1},
        {cIoctl, true, 2},       {cIoctl, true, 3},       {cSetValue, true, paramMixedAllFrames}};
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].command, std::get<0>(expected[i])) << i;
        EXPECT_EQ(seen[i].atIso, std::get<1>(expected[i])) << i;
        EXPECT_EQ(seen[i].word, std::get<2>(expected[i])) << i;
    }
    EXPECT_EQ(firmware->param(channel->iso_address(), paramMixedAllFrames), std::optional<uint32_t>(1));
    sim->log().clear();
    SCONFIG entry{CAN_MIXED_FORMAT, 0};
    SCONFIG_LIST list{1, &entry};
    ASSERT_EQ(PassThruIoctl(channelId, GET_CONFIG, &list, nullptr), STATUS_NOERROR);
    EXPECT_EQ(entry.Value, 2u);
    EXPECT_TRUE(sim->log().frames().empty());
}

// Tries the same raw message before and after the mode is switched on, then sends it between two
// ISO messages in a single write.
TEST_F(Mixed, ProtocolIdsByModeAndOneBatchForBothParts)
{
    connect();
    const PASSTHRU_MSG raw = iso_msg(CAN, 0x123, {1, 2});
    // The count is both input and output, so it is set again before each write.
    uint32_t n = 1;
    EXPECT_EQ(PassThruWriteMsgs(channelId, &raw, &n, 1000), ERR_MSG_PROTOCOL_ID);
    EXPECT_EQ(last_error(), "ProtocolID must equal 6");
    ASSERT_EQ(set_config(CAN_MIXED_FORMAT, CAN_MIXED_FORMAT_ON), STATUS_NOERROR) << last_error();
    // Mixed mode adds CAN only: a third protocol is still refused, and the error text now names
    // both accepted numbers.
    const PASSTHRU_MSG other = iso_msg(J1850VPW, 0x123, {1, 2});
    n = 1;
    EXPECT_EQ(PassThruWriteMsgs(channelId, &other, &n, 1000), ERR_MSG_PROTOCOL_ID);
    EXPECT_EQ(last_error(), "ProtocolID must equal 6 or 5");

    // With the raw message in the middle, sending each part's messages as a group would change the
    // order seen in the records and on the bus.
    const PASSTHRU_MSG batch[3] = {iso_msg(ISO15765, kOwn, {0x3E, 0x00}), raw, iso_msg(ISO15765, kOwn, {0x10, 0x03})};
    sim->log().clear();
    n = 3;
    ASSERT_EQ(PassThruWriteMsgs(channelId, batch, &n, 1000), STATUS_NOERROR) << last_error();
    const std::vector<sHostFrame> records = sent(cOutboundData);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(cQuarnAddress(records[0].device_address()), cQuarnAddress(channel->iso_address()));
    EXPECT_EQ(cQuarnAddress(records[1].device_address()), cQuarnAddress(channel->can_address()));
    EXPECT_EQ(cQuarnAddress(records[2].device_address()), cQuarnAddress(channel->iso_address()));
    // On the bus: a single frame, the raw frame as it was, a single frame.
    ASSERT_TRUE(firmware->wait_bus_frames(kBus, 3, 2000ms));
    const std::vector<sBusFrame> frames = firmware->bus_frames(kBus);
    // The length byte 0x02 is added in front of the two ISO payload bytes, and without
    // ISO15765_FRAME_PAD the frame stays at 3 bytes; the raw frame gets no length byte.
    EXPECT_EQ(frames[0].payload(), (sim_bytes_t{0x02, 0x3E, 0x00}));
    EXPECT_EQ(frames[1].payload(), (sim_bytes_t{1, 2}));
    EXPECT_EQ(frames[2].payload(), (sim_bytes_t{0x02, 0x10, 0x03}));
}

TEST_F(Mixed, AllFramesDuplicatesAndEchoesAsRawCan)
{
    connect();
    uint32_t FilterID = 0;
    ASSERT_EQ(fc_filter(kPeer, kOwn, FilterID, ISO15765_FRAME_PAD), STATUS_NOERROR) << last_error();
    ASSERT_EQ(set_config(ISO15765_PAD_VALUE, 0x77), STATUS_NOERROR) << last_error();
    ASSERT_EQ(set_config(CAN_MIXED_FORMAT, CAN_MIXED_FORMAT_ALL_FRAMES), STATUS_NOERROR) << last_error();

    // A received single frame: the ISO message and the raw CAN frame.
    firmware->peer_send(kBus, kPeer, {0x02, 0x50, 0x03, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA});
    std::vector<PASSTHRU_MSG> got = received(*channel, 2, 2000);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].ProtocolID, uint32_t(ISO15765));
    EXPECT_EQ(got[0].DataSize, 6u);
    EXPECT_EQ(got[1].ProtocolID, uint32_t(CAN));
    EXPECT_EQ(got[1].DataSize, 12u);
    EXPECT_EQ(got[1].Data[4], 0x02);

    // A padded single frame written: its raw echo (padded with the pad value) and the TX indication.
    const PASSTHRU_MSG sf = iso_msg(ISO15765, kOwn, {0x22, 0xF1, 0x90}, ISO15765_FRAME_PAD);
    uint32_t n = 1;
    ASSERT_EQ(PassThruWriteMsgs(channelId, &sf, &n, 1000), STATUS_NOERROR) << last_error();
    got = received(*channel, 2, 2000);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].ProtocolID, uint32_t(CAN));
    EXPECT_EQ(got[0].RxStatus & TX_MSG_TYPE, uint32_t(TX_MSG_TYPE));
    EXPECT_EQ(got[0].DataSize, 12u);
    EXPECT_EQ(got[0].Data[4], 3);
    EXPECT_EQ(sim_bytes_t(got[0].Data + 8, got[0].Data + 12), sim_bytes_t(4, 0x77));
    EXPECT_EQ(got[1].RxStatus, uint32_t(TX_MSG_TYPE | TX_INDICATION));

    // A segmented write: the first frame the firmware reports (271) echoes as raw CAN; no peer
    // answers it, so the write times out.
    ASSERT_EQ(set_config(N_BS_MAX, 100), STATUS_NOERROR) << last_error();
    const PASSTHRU_MSG long_ = iso_msg(ISO15765, kOwn, counting(20));
    n = 1;
    EXPECT_EQ(PassThruWriteMsgs(channelId, &long_, &n, 1000), ERR_TIMEOUT);
    got = received(*channel, 1, 2000);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].ProtocolID, uint32_t(CAN));
    EXPECT_EQ(got[0].DataSize, 12u);
    EXPECT_EQ(got[0].Data[4], 0x10);
    EXPECT_EQ(got[0].Data[5], 20);

    // A reported length above 12 is cut to 12; a 270 carries the flow control the firmware sent.
    sSegment segment{0, 16, {}};
    const sim_bytes_t sentFrame = can_message(kOwn, {0x30, 0, 0, 0x55, 0x55, 0x55, 0x55, 0x55});
    std::copy(sentFrame.begin(), sentFrame.end(), segment.bytes);
    const wireframe_header_t header = resource_header(eSimLink::main, channel->iso_address(), cIndication, 0, 0);
    const sim_bytes_t flowControlDone = encoded(kEntryFrameMax, [&](uint8_t* f) {
        return encode_segment_indication(f, header, {iMsgTxDoneFC, 9}, segment);
    });
    send_frame(flowControlDone);
    got = received(*channel, 1, 2000);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].DataSize, 12u);
    EXPECT_EQ(got[0].Data[4], 0x30);

    // In CAN_MIXED_FORMAT_ON the firmware's frames are not echoed, nor FC-matched frames duplicated.
    ASSERT_EQ(set_config(CAN_MIXED_FORMAT, CAN_MIXED_FORMAT_ON), STATUS_NOERROR) << last_error();
    send_frame(flowControlDone);
    firmware->peer_send(kBus, kPeer, {0x01, 0x7E, 0, 0, 0, 0, 0, 0});
    got = received(*channel, 2, 300);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].ProtocolID, uint32_t(ISO15765));
}

// Fills the shared limit with 6 ISO and 4 CAN messages, then follows single stops and a clear
// through both parts.
TEST_F(Mixed, PeriodicsOfBothPartsShareTheLimitAndFallThroughOnStop)
{
    connect();
    ASSERT_EQ(set_config(CAN_MIXED_FORMAT, CAN_MIXED_FORMAT_ON), STATUS_NOERROR) << last_error();
    std::vector<uint32_t> isoIds, canIds;
    // Indexes 0 to 5 go to the ISO part, 6 to 9 to the CAN part with identifiers 0x106 to 0x109.
    for (uint32_t i = 0; i < 10; ++i) {
        const bool iso = i < 6;
        const PASSTHRU_MSG msg = iso ? iso_msg(ISO15765, kOwn, {0x3E, 0x80}) : iso_msg(CAN, 0x100 + i, {1});
        uint32_t MsgID = 0;
        ASSERT_EQ(PassThruStartPeriodicMsg(channelId, &msg, &MsgID, 1000), STATUS_NOERROR) << i << last_error();
        (iso ? isoIds : canIds).push_back(MsgID);
    }
    // The CAN part holds only 4 at this point, so the refusal shows that the limit counts both
    // parts together.
    const PASSTHRU_MSG eleventh = iso_msg(CAN, 0x200, {1});
    uint32_t MsgID = 0;
    EXPECT_EQ(PassThruStartPeriodicMsg(channelId, &eleventh, &MsgID, 1000), ERR_EXCEEDED_LIMIT);
    EXPECT_EQ(last_error(), "Only 10 periodics are permitted total");

    // A CAN part's MsgID stops at the CAN address.
    sim->log().clear();
    ASSERT_EQ(PassThruStopPeriodicMsg(channelId, canIds[0]), STATUS_NOERROR) << last_error();
    ASSERT_EQ(sent(cTableRemoveEntry).size(), 1u);
    EXPECT_EQ(cQuarnAddress(sent(cTableRemoveEntry)[0].device_address()), cQuarnAddress(channel->can_address()));

    // A refused stop keeps its MsgID; a MsgID neither part holds sends nothing.
    sAnswerRule refuse;
    // The rule applies once: the first stop fails, and the second succeeds with the same MsgID
    // only because the failure did not drop it.
    refuse.command = cTableRemoveEntry;
    refuse.times = 1;
    firmware->add_rule(refuse);
    EXPECT_NE(PassThruStopPeriodicMsg(channelId, isoIds[0]), STATUS_NOERROR);
    ASSERT_EQ(PassThruStopPeriodicMsg(channelId, isoIds[0]), STATUS_NOERROR) << last_error();
    sim->log().clear();
    // 0xDEAD is the 57005 in the error text.
    EXPECT_EQ(PassThruStopPeriodicMsg(channelId, 0xDEAD), ERR_INVALID_MSG_ID);
    EXPECT_EQ(last_error(), "Invalid MsgID: 57005");
    EXPECT_TRUE(sent(cTableRemoveEntry).empty());

    sim->log().clear();
    ASSERT_EQ(PassThruIoctl(channelId, CLEAR_PERIODIC_MSGS, nullptr, nullptr), STATUS_NOERROR) << last_error();
    const std::vector<sHostFrame> clears = sent(cTableClear);
    // One table clear for each part, ISO first.
    ASSERT_EQ(clears.size(), 2u);
    EXPECT_EQ(cQuarnAddress(clears[0].device_address()), cQuarnAddress(channel->iso_address()));
    EXPECT_EQ(cQuarnAddress(clears[1].device_address()), cQuarnAddress(channel->can_address()));
    EXPECT_EQ(PassThruStopPeriodicMsg(channelId, isoIds[1]), ERR_INVALID_MSG_ID);
    EXPECT_EQ(PassThruStopPeriodicMsg(channelId, canIds[1]), ERR_INVALID_MSG_ID);
    // Ten fresh starts prove that the clear freed the whole count: were the CAN entries still
    // counted, the later starts would be refused. It also shows that one part alone may use the
    // full limit.
    for (uint32_t i = 0; i < 10; ++i) {
        const PASSTHRU_MSG msg = iso_msg(ISO15765, kOwn, {0x3E, 0x80});
        ASSERT_EQ(PassThruStartPeriodicMsg(channelId, &msg, &MsgID, 1000), STATUS_NOERROR) << i << last_error();
    }
}
