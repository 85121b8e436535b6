// Flow-control filters through PassThruStartMsgFilter: the check in its order with codes and
// texts, the firmware's table entry, uniqueness, the limit of 64, and stop and clear falling
// through from the ISO part to the CAN part.
#include "iso_fixture.h"

#include <functional>

namespace {

// Starts filters from a mask, a pattern and a flow message, then looks at the code, the text and
// the table commands that reached the firmware. In the refusal table a row's function spoils an
// otherwise valid trio, and a refusal must send nothing. The next test follows one filter from its
// table entry to its removal by handle. The last fills the flow-control table, then adds pass
// filters to see stop and clear work on both parts. Filters stay in place between steps, so the
// order of steps matters.
struct sFilterCase {
    const char* name;
    std::function<void(PASSTHRU_MSG& mask, PASSTHRU_MSG& pattern, PASSTHRU_MSG& flow)> change;
    int32_t code;
    std::string text;
};

using Filters = IsoTest;

// An empty payload leaves just the identifier, giving the DataSize of 4 that the rows start from.
const sim_bytes_t kNone;

} // namespace

TEST_F(Filters, CheckRefusesInOrderWithCodeAndText)
{
    // Opened for 11-bit identifiers only; the 29-bit row and the range rows rely on it.
    connect(ISO15765, 0);
    // To reach a later check, a row must satisfy the earlier ones, so some change all three
    // messages alike: size 5 in only one would fail as a mismatch first. The range rows turn 0x7E8
    // into 0x8E8 and 0x7E0 into 0x107E0, both above 0x7FF. The padding row is accepted and leaves
    // the filter 0x7E8/0x7E0 behind, which the two uniqueness rows after it collide with.
    const sFilterCase cases[] = {
        {"pattern DataSize 0", [](auto&, auto& p, auto&) { p.DataSize = 0; }, ERR_INVALID_MSG,
         "DataSize must be between 1 and 12 (was 0)"},
        {"mask ProtocolID", [](auto& m, auto&, auto&) { m.ProtocolID = CAN; }, ERR_MSG_PROTOCOL_ID,
         "ProtocolID must equal 6 (was 5)"},
        {"flow DataSize 13", [](auto&, auto&, auto& f) { f.DataSize = 13; }, ERR_INVALID_MSG,
         "DataSize must be between 1 and 12 (was 13)"},
        {"flow size differs", [](auto&, auto&, auto& f) { f.DataSize = 5; }, ERR_INVALID_MSG,
         "pPatternMsg->DataSize (4) and pFlowControlMsg->DataSize (5) must be equal"},
        {"mask size differs", [](auto& m, auto&, auto&) { m.DataSize = 5; }, ERR_INVALID_MSG,
         "pMaskMsg->DataSize (5) and pPatternMsg->DataSize (4) must be equal"},
        {"mask flags differ", [](auto& m, auto&, auto&) { m.TxFlags = CAN_29BIT_ID; }, ERR_INVALID_MSG,
         "pMaskMsg->TxFlags and pPatternMsg->TxFlags must be equal"},
        {"flow flags differ", [](auto&, auto&, auto& f) { f.TxFlags = CAN_29BIT_ID; }, ERR_INVALID_MSG,
         "pMsg->TxFlags must be equal (except padding) for all 3 pointers"},
        {"size 5 without ADDR_TYPE",
         [](auto& m, auto& p, auto& f) { m.DataSize = p.DataSize = f.DataSize = 5; }, ERR_INVALID_MSG,
         "With ISO15765_ADDR_TYPE unset, DataSize (5) must be 4"},
        {"ADDR_TYPE with size 4",
         [](auto& m, auto& p, auto& f) { m.TxFlags = p.TxFlags = f.TxFlags = ISO15765_ADDR_TYPE; }, ERR_INVALID_MSG,
         "With ISO15765_ADDR_TYPE set, DataSize (4) must be 5"},
        {"29-bit pattern on an 11-bit channel",
         [](auto& m, auto& p, auto& f) { m.TxFlags = p.TxFlags = f.TxFlags = CAN_29BIT_ID; }, ERR_INVALID_MSG,
         "Channel opened for 11-bit-only, cannot establish a 29-bit filter"},
        {"pattern out of range", [](auto&, auto& p, auto&) { p.Data[2] = 0x08; }, ERR_INVALID_MSG,
         "Data[0:3] must be 0x00000000-0x000007FF for an 11-bit CAN filter"},
        {"flow out of range", [](auto&, auto&, auto& f) { f.Data[1] = 0x01; }, ERR_INVALID_MSG,
         "Data[0:3] must be 0x00000000-0x000007FF for an 11-bit CAN filter"},
        {"padding differs only", [](auto&, auto&, auto& f) { f.TxFlags = ISO15765_FRAME_PAD; }, STATUS_NOERROR, ""},
        {"pattern is an existing flow id", [](auto&, auto& p, auto& f) { p.Data[3] = 0xE0; f.Data[3] = 0xE9; },
         ERR_NOT_UNIQUE, "There's already a filter with that identifier"},
        {"flow is an existing pattern id", [](auto&, auto& p, auto& f) { p.Data[3] = 0xEA; f.Data[3] = 0xE8; },
         ERR_NOT_UNIQUE, "There's already a filter with that identifier"},
    };
    for (const sFilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilt for each row, so a change does not carry over into the next one.
        PASSTHRU_MSG mask = iso_msg(ISO15765, 0xFFFFFFFF, kNone);
        PASSTHRU_MSG pattern = iso_msg(ISO15765, 0x7E8, kNone);
        PASSTHRU_MSG flow = iso_msg(ISO15765, 0x7E0, kNone);
        c.change(mask, pattern, flow);
        sim->log().clear();
        uint32_t FilterID = 0;
        EXPECT_EQ(PassThruStartMsgFilter(channelId, FLOW_CONTROL_FILTER, &mask, &pattern, &flow, &FilterID), c.code);
        if (c.code != STATUS_NOERROR) {
            EXPECT_EQ(last_error(), c.text);
            // The host refuses by itself; the firmware never sees an entry for a bad filter.
            EXPECT_TRUE(sent(cTableAddEntry).empty());
        }
    }
}

TEST_F(Filters, EntryCarriesTheFilterAndTheFirmwareHandleStopsIt)
{
    connect(ISO15765, CAN_ID_BOTH);
    uint32_t FilterID = 0;
    const PASSTHRU_MSG mask = iso_msg(ISO15765, 0xFFFFFFFF, {}, CAN_29BIT_ID, 0xFF);
    const PASSTHRU_MSG pattern = iso_msg(ISO15765, 0x18DAF110, {}, CAN_29BIT_ID, 0x33);
    const PASSTHRU_MSG flow = iso_msg(ISO15765, 0x18DA10F1, {}, CAN_29BIT_ID | ISO15765_FRAME_PAD, 0x44);
    ASSERT_EQ(PassThruStartMsgFilter(channelId, FLOW_CONTROL_FILTER, &mask, &pattern, &flow, &FilterID),
              STATUS_NOERROR)
        << last_error();
    const std::vector<sHostFrame> adds = sent(cTableAddEntry);
    ASSERT_EQ(adds.size(), 1u);
    const sim_bytes_t& entry = adds[0].bytes;
    ASSERT_EQ(entry.size(), 35u);
    EXPECT_EQ(cQuarnAddress(adds[0].device_address()), cQuarnAddress(channel->iso_address()));
    EXPECT_EQ(decoded(decode_table_number, entry), 2u);
    const sFlowControlTableEntry fields = decoded(decode_flow_control_entry, entry);
    EXPECT_EQ(fields.FilterID, FilterID);
    EXPECT_EQ(fields.TxFlags, uint32_t(CAN_29BIT_ID | ISO15765_FRAME_PAD | ISO15765_ADDR_TYPE));
    EXPECT_EQ(fields.maskByte, 0xFF);
    EXPECT_EQ(sim_bytes_t(std::begin(fields.pattern), std::end(fields.pattern)),
              (sim_bytes_t{0x18, 0xDA, 0xF1, 0x10, 0x33}));
    EXPECT_EQ(sim_bytes_t(std::begin(fields.flowControl), std::end(fields.flowControl)),
              (sim_bytes_t{0x18, 0xDA, 0x10, 0xF1, 0x44}));

    // Another address byte on the same identifiers is another peer; the same one is not.
    uint32_t second = 0;
    PASSTHRU_MSG pattern2 = pattern;
    PASSTHRU_MSG flow2 = flow;
    pattern2.Data[4] = 0x55;
    flow2.Data[4] = 0x66;
    EXPECT_EQ(PassThruStartMsgFilter(channelId, FLOW_CONTROL_FILTER, &mask, &pattern2, &flow2, &second),
              STATUS_NOERROR)
        << last_error();
    EXPECT_EQ(PassThruStartMsgFilter(channelId, FLOW_CONTROL_FILTER, &mask, &pattern, &flow, &second), ERR_NOT_UNIQUE);

    const uint32_t handle = filter_handle(FilterID);
    sim->log().clear();
    ASSERT_EQ(PassThruStopMsgFilter(channelId, FilterID), STATUS_NOERROR) << last_error();
    const std::vector<sHostFrame> removes = sent(cTableRemoveEntry);
    ASSERT_EQ(removes.size(), 1u);
    EXPECT_EQ(decoded(decode_table_remove, removes[0].bytes).table, 2u);
    EXPECT_EQ(decoded(decode_table_remove, removes[0].bytes).handle, handle);
    EXPECT_EQ(PassThruStopMsgFilter(channelId, FilterID), ERR_INVALID_FILTER_ID);
    EXPECT_EQ(last_error(), "Invalid FilterID: " + std::to_string(FilterID));
}

TEST_F(Filters, SixtyFourAtMostAndStopAndClearReachBothParts)
{
    connect(ISO15765, 0);
    uint32_t FilterID = 0;
    for (uint32_t i = 0; i < 64; ++i)
        ASSERT_EQ(fc_filter(0x100 + i, 0x300 + i, FilterID), STATUS_NOERROR) << i << last_error();
    EXPECT_EQ(fc_filter(0x200, 0x400, FilterID), ERR_EXCEEDED_LIMIT);
    EXPECT_EQ(last_error(), "Only 64 filters are permitted total");

    // Pass filters need CAN_MIXED_FORMAT; they go to the CAN part and its address.
    const PASSTHRU_MSG mask = iso_msg(CAN, 0x7FF, {});
    const PASSTHRU_MSG pattern = iso_msg(CAN, 0x123, {});
    uint32_t pass = 0;
    EXPECT_EQ(PassThruStartMsgFilter(channelId, PASS_FILTER, &mask, &pattern, nullptr, &pass), ERR_FAILED);
    EXPECT_EQ(last_error(), "ISO15765 cannot establish Pass/Block filters");
    ASSERT_EQ(set_config(CAN_MIXED_FORMAT, CAN_MIXED_FORMAT_ON), STATUS_NOERROR) << last_error();
    sim->log().clear();
    ASSERT_EQ(PassThruStartMsgFilter(channelId, PASS_FILTER, &mask, &pattern, nullptr, &pass), STATUS_NOERROR)
        << last_error();
    ASSERT_EQ(sent(cTableAddEntry).size(), 1u);
    EXPECT_EQ(cQuarnAddress(sent(cTableAddEntry)[0].device_address()), cQuarnAddress(channel->can_address()));
    ASSERT_EQ(PassThruStopMsgFilter(channelId, pass), STATUS_NOERROR) << last_error();
    EXPECT_EQ(PassThruStopMsgFilter(channelId, pass), ERR_INVALID_FILTER_ID);

    ASSERT_EQ(PassThruStartMsgFilter(channelId, PASS_FILTER, &mask, &pattern, nullptr, &pass), STATUS_NOERROR);
    sim->log().clear();
    ASSERT_EQ(PassThruIoctl(channelId, CLEAR_MSG_FILTERS, nullptr, nullptr), STATUS_NOERROR) << last_error();
    const std::vector<sHostFrame> clears = sent(cTableClear);
    ASSERT_EQ(clears.size(), 3u);
    EXPECT_EQ(cQuarnAddress(clears[0].device_address()), cQuarnAddress(channel->iso_address()));
    EXPECT_EQ(decoded(decode_table_clear, clears[0].bytes), 2u);
    EXPECT_EQ(cQuarnAddress(clears[1].device_address()), cQuarnAddress(channel->can_address()));
    EXPECT_EQ(channel->flowcontrol_filter_count(), 0u);
    EXPECT_EQ(channel->passblock_filter_count(), 0u);
    EXPECT_EQ(PassThruStopMsgFilter(channelId, pass), ERR_INVALID_FILTER_ID);
}
