// Periodic messages and pass and block filters through the exported functions: their checks in
// order with codes and texts, the channel's limit of periodic messages, and the table entries the
// firmware receives.
#include "messages_fixture.h"

namespace {

using Periodic = MessagesTest;
using Filter = MessagesTest;

} // namespace

// The rows go through the checks in the order they must run: pMsgID, pMsg, the message, then the
// interval. The third row breaks two rules at once, with DataSize 2 and interval 4, and must
// report the message, which pins that check ahead of the interval. 5 and 65535 show that both ends
// of the range are accepted; 4 and 65536 lie just outside it.
TEST_F(Periodic, ChecksInOrder)
{
    const PASSTHRU_MSG msg = can_msg(0x123, counting(4));
    PASSTHRU_MSG shortMsg = msg;
    shortMsg.DataSize = 2;
    struct sCase {
        const PASSTHRU_MSG* pMsg;
        bool id; // pMsgID given
        uint32_t interval;
        int32_t status;
        const char* text;
    };
    const sCase cases[] = {
        {&msg, false, 100, ERR_NULL_PARAMETER, "Parameter pMsgID cannot be NULL"},
        {nullptr, true, 100, ERR_NULL_PARAMETER, "Parameter pMsg cannot be NULL"},
        {&shortMsg, true, 4, ERR_INVALID_MSG, "DataSize must be between 4 and 12 (was 2)"},
        {&msg, true, 4, ERR_INVALID_TIME_INTERVAL, "TimeInterval (4) must be between 5 and 65535"},
        {&msg, true, 65536, ERR_INVALID_TIME_INTERVAL, "TimeInterval (65536) must be between 5 and 65535"},
        {&msg, true, 5, STATUS_NOERROR, "No error in __FUNCTION__()"},
        {&msg, true, 65535, STATUS_NOERROR, "No error in __FUNCTION__()"},
    };
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.text);
        // A nonzero start shows whether the call cleared it: the id stays nonzero when pMsg is
        // null, is 0 after a refused message or interval, and is nonzero again on success.
        uint32_t id = 77;
        EXPECT_EQ(PassThruStartPeriodicMsg(channelId, c.pMsg, c.id ? &id : nullptr, c.interval), c.status);
        EXPECT_EQ(last_error(), c.text);
        // The MsgID is cleared once both pointers passed their checks.
        if (c.id) {
            EXPECT_EQ(id != 0, c.status == STATUS_NOERROR || !c.pMsg);
        }
    }
    // Two rows succeed; a refused call that still sent its entry would raise this count.
    EXPECT_EQ(frames_of(sim->log().frames(), cTableAddEntry).size(), 2u);
}

TEST_F(Periodic, EntryLimitAndStop)
{
    const PASSTHRU_MSG msg = can_msg(0x123, counting(3, 0xA0));
    std::vector<uint32_t> ids;
    for (int i = 0; i < 10; ++i) {
        uint32_t id = 0;
        ASSERT_EQ(PassThruStartPeriodicMsg(channelId, &msg, &id, 100 + i), STATUS_NOERROR) << last_error();
        ids.push_back(id);
    }
    uint32_t eleventh = 0;
    EXPECT_EQ(PassThruStartPeriodicMsg(channelId, &msg, &eleventh, 100), ERR_EXCEEDED_LIMIT);
    EXPECT_EQ(last_error(), "Only 10 periodics are permitted total");
    EXPECT_EQ(eleventh, 0u);

    // The first entry, as the firmware received it: table, interval, TxFlags, size, data.
    const std::vector<sHostFrame> entries = frames_of(sim->log().frames(), cTableAddEntry);
    ASSERT_EQ(entries.size(), 10u);
    const sim_bytes_t& entry = entries[0].bytes;
    ASSERT_EQ(entry.size(), kPeriodicEntryHead + msg.DataSize);
    EXPECT_EQ(decoded(decode_table_number, entry), 4u);
    const sPeriodicEntry fields = decoded(decode_periodic_entry, entry);
    EXPECT_EQ(fields.TimeInterval, 100u);
    EXPECT_EQ(fields.TxFlags, 0u);
    EXPECT_EQ(fields.data.size, msg.DataSize);
    EXPECT_EQ(bytes_of(fields.data), data_of(msg));

    EXPECT_EQ(PassThruStopPeriodicMsg(channelId, ids[3]), STATUS_NOERROR) << last_error();
    const std::vector<sHostFrame> removes = frames_of(sim->log().frames(), cTableRemoveEntry);
    ASSERT_EQ(removes.size(), 1u);
    EXPECT_EQ(decoded(decode_table_remove, removes[0].bytes).table, 4u);
    EXPECT_EQ(decoded(decode_table_remove, removes[0].bytes).handle, 0x103u); // the fourth handle the firmware gave
    EXPECT_EQ(PassThruStartPeriodicMsg(channelId, &msg, &eleventh, 100), STATUS_NOERROR) << last_error();

    EXPECT_EQ(PassThruStopPeriodicMsg(channelId, ids[3]), ERR_INVALID_MSG_ID);
    EXPECT_EQ(last_error(), "Invalid MsgID: " + std::to_string(ids[3]));
}

TEST_F(Filter, ChecksInOrder)
{
    const PASSTHRU_MSG mask = can_msg(0x7FF);
    const PASSTHRU_MSG pattern = can_msg(0x7E8);
    struct sCase {
        uint32_t type;
        const PASSTHRU_MSG* pMask;
        const PASSTHRU_MSG* pPattern;
        const PASSTHRU_MSG* pFlowControl;
        bool id; // pFilterID given
        int32_t status;
        const char* text;
    };
    const sCase cases[] = {
        {PASS_FILTER, &mask, &pattern, nullptr, false, ERR_NULL_PARAMETER, "Parameter pFilterID cannot be NULL"},
        {4, nullptr, &pattern, nullptr, true, ERR_FAILED, "FilterType 4 is invalid"},
        {0, &mask, &pattern, nullptr, true, ERR_FAILED, "FilterType 0 is invalid"},
        {PASS_FILTER, nullptr, &pattern, nullptr, true, ERR_NULL_PARAMETER, "Parameter pMaskMsg cannot be NULL"},
        {BLOCK_FILTER, &mask, nullptr, nullptr, true, ERR_NULL_PARAMETER, "Parameter pPatternMsg cannot be NULL"},
        {FLOW_CONTROL_FILTER, &mask, &pattern, nullptr, true, ERR_NULL_PARAMETER,
         "Parameter pFlowControlMsg cannot be NULL"},
        {PASS_FILTER, &mask, &pattern, &pattern, true, ERR_FAILED, "Parameter pFlowControlMsg must be NULL"},
        {FLOW_CONTROL_FILTER, &mask, &pattern, &pattern, true, ERR_FAILED,
         "Only ISO15675 can establish Flow Control filters"},
        {PASS_FILTER, &mask, &pattern, nullptr, true, STATUS_NOERROR, "No error in __FUNCTION__()"},
        {BLOCK_FILTER, &mask, &pattern, nullptr, true, STATUS_NOERROR, "No error in __FUNCTION__()"},
    };
    std::vector<uint32_t> ids;
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t id = 77;
        EXPECT_EQ(PassThruStartMsgFilter(channelId, c.type, c.pMask, c.pPattern, c.pFlowControl,
                                         c.id ? &id : nullptr),
                  c.status);
        EXPECT_EQ(last_error(), c.text);
        if (c.id) {
            EXPECT_EQ(id != 0, c.status == STATUS_NOERROR);
        }
        if (c.status == STATUS_NOERROR)
            ids.push_back(id);
    }
    // Pass filters go to table 0, block filters to table 1.
    const std::vector<sHostFrame> entries = frames_of(sim->log().frames(), cTableAddEntry);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(decoded(decode_table_number, entries[0].bytes), 0u);
    EXPECT_EQ(decoded(decode_table_number, entries[1].bytes), 1u);

    EXPECT_EQ(PassThruStopMsgFilter(channelId, ids[1]), STATUS_NOERROR) << last_error();
    const std::vector<sHostFrame> removes = frames_of(sim->log().frames(), cTableRemoveEntry);
    ASSERT_EQ(removes.size(), 1u);
    EXPECT_EQ(decoded(decode_table_remove, removes[0].bytes).table, 1u);
    EXPECT_EQ(PassThruStopMsgFilter(channelId, ids[1]), ERR_INVALID_FILTER_ID);
    EXPECT_EQ(last_error(), "Invalid FilterID: " + std::to_string(ids[1]));
}

// A channel made by PassThruReconnect is asleep: it takes filters, not periodic messages.
TEST_F(Filter, AsleepChannelTakesFiltersOnly)
{
    ASSERT_EQ(PassThruDisconnect(channelId), STATUS_NOERROR) << last_error();
    uint32_t asleep = 0;
    ASSERT_EQ(PassThruReconnect(deviceId, CAN, 0, &asleep), STATUS_NOERROR) << last_error();
    const PASSTHRU_MSG mask = can_msg(0x7FF);
    const PASSTHRU_MSG pattern = can_msg(0x7E8);
    uint32_t id = 0;
    EXPECT_EQ(PassThruStartMsgFilter(asleep, PASS_FILTER, &mask, &pattern, nullptr, &id), STATUS_NOERROR)
        << last_error();
    const PASSTHRU_MSG msg = can_msg(0x123, counting(4));
    EXPECT_EQ(PassThruStartPeriodicMsg(asleep, &msg, &id, 100), ERR_FAILED);
    EXPECT_EQ(last_error(), "Channel is still asleep, setup then call PassThruActivate");
    // The answer is ERR_FAILED and not ERR_INVALID_MSG_ID, although no periodic message was
    // started here: the sleep check comes before the lookup of the id.
    EXPECT_EQ(PassThruStopPeriodicMsg(asleep, 1), ERR_FAILED);
}
