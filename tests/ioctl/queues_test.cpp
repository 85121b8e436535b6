// Clearing a channel's queues, periodic messages and filters: the firmware clears its side, and
// the host follows only on the firmware's positive answer.
#include "ioctl_fixture.h"

#include <thread>

#include "fw_frames.h"
#include "pt_codes.h"

namespace {

// The firmware's tables.
constexpr uint32_t kPassFilters = 0;
constexpr uint32_t kBlockFilters = 1;
constexpr uint32_t kPeriodics = 4;

class Queues : public IoctlTest {
protected:
    void SetUp() override
    {
        IoctlTest::SetUp();
        open();
        channel = connect(CAN);
        address = address_of(channel);
    }

    // A message the channel receives from the bus; its first payload byte tells it apart.
    void receive(uint8_t tag) { firmware->send_inbound(address, 0, data_of(can_msg(0x123, counting(2, tag)))); }

    // Asks for more messages than these tests send, so one call drains the queue. The payload
    // starts at Data[4], after the four bytes of the CAN ID.
    std::vector<uint8_t> tags_read()
    {
        std::vector<uint8_t> tags;
        for (const PASSTHRU_MSG& msg : read(channel, 10, 200))
            tags.push_back(msg.Data[4]);
        return tags;
    }

    size_t sent_with(uint16_t command) const
    {
        size_t n = 0;
        for (const sHostFrame& frame : sim->log().frames())
            n += frame.command() == command;
        return n;
    }

    uint32_t channel = 0;
    cQuarnAddress address;
};

} // namespace

TEST_F(Queues, ReceiveQueueIsEmptiedWhenTheFirmwareAnswers)
{
    receive(1);
    receive(2);
    // Without this the two messages could still be on their way when the clear starts, and the
    // test would not show that queued ones are removed.
    sync();

    // The answer comes late; a message that arrives while the request waits for it is one the
    // firmware had before it cleared, so it goes too.
    sAnswerRule late;
    late.command = cIoctl;
    late.address = address;
    late.action = sAnswerRule::eAction::late;
    late.delay = 500ms;
    late.times = 1;
    firmware->add_rule(late);
    // Taken before the request is sent, so frame before + 1 is the clear itself. The thread sends
    // message 3 once that frame is in the log, within the 500 ms for which the answer is held
    // back.
    const size_t before = sim->log().frames().size();
    std::thread meanwhile([&] {
        if (sim->log().wait_for(before + 1, 5s))
            receive(3);
    });
    EXPECT_EQ(ioctl(channel, CLEAR_RX_BUFFER, nullptr, nullptr), (sOutcome{STATUS_NOERROR, kNoError}));
    // Joined before message 4 is sent, so 3 cannot come after it. Message 4 follows the finished
    // clear and must survive.
    meanwhile.join();
    receive(4);
    EXPECT_EQ(tags_read(), (std::vector<uint8_t>{4}));
}

// The firmware's single refusal becomes ERR_FAILED, and message 1 must still be readable: the host
// may not empty its queue ahead of the answer.
TEST_F(Queues, RefusedClearKeepsTheReceiveQueue)
{
    receive(1);
    sync();
    sAnswerRule refusal;
    refusal.command = cIoctl;
    refusal.address = address;
    refusal.retval = eFailed;
    refusal.times = 1;
    firmware->add_rule(refusal);
    EXPECT_EQ(ioctl(channel, CLEAR_RX_BUFFER, nullptr, nullptr).code, ERR_FAILED);
    EXPECT_EQ(tags_read(), (std::vector<uint8_t>{1}));
}

TEST_F(Queues, TransmitQueueIsTheFirmwaresOwn)
{
    firmware->hold_transmissions(address, true);
    std::vector<PASSTHRU_MSG> msgs = {can_msg(0x100, counting(8, 1)), can_msg(0x101, counting(8, 2)),
                                      can_msg(0x102, counting(8, 3))};
    uint32_t n = static_cast<uint32_t>(msgs.size());
    // With a timeout of 0 the write does not wait for the messages to be sent, which cannot happen
    // while transmissions are held.
    ASSERT_EQ(PassThruWriteMsgs(channel, msgs.data(), &n, 0), STATUS_NOERROR) << last_error();
    // Polled, because the write may return before the firmware has queued all three.
    ASSERT_TRUE(eventually([&] { return firmware->channel(address).queued == 3; }));
    EXPECT_EQ(ioctl(channel, CLEAR_TX_BUFFER, nullptr, nullptr), (sOutcome{STATUS_NOERROR, kNoError}));
    // Read at once, without polling: a positive answer means that the firmware has already
    // cleared.
    EXPECT_EQ(firmware->channel(address).queued, 0u);
    firmware->hold_transmissions(address, false);
    // Gives a leftover message time to go out after the hold ends; without the wait an empty bus
    // would prove little.
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(firmware->bus_frames().empty()) << "a cleared message went out";
}

TEST_F(Queues, PeriodicMessagesAndFiltersAreClearedInTheFirmwareAndOnTheHost)
{
    const PASSTHRU_MSG periodic = can_msg(0x200, counting(2));
    uint32_t periodicIds[2] = {};
    for (uint32_t& id : periodicIds)
        ASSERT_EQ(PassThruStartPeriodicMsg(channel, &periodic, &id, 1000), STATUS_NOERROR) << last_error();
    PASSTHRU_MSG mask = can_msg(0x7FF), pattern = can_msg(0x300);
    uint32_t pass = 0, block = 0;
    ASSERT_EQ(PassThruStartMsgFilter(channel, PASS_FILTER, &mask, &pattern, nullptr, &pass), STATUS_NOERROR)
        << last_error();
    pattern = can_msg(0x301);
    ASSERT_EQ(PassThruStartMsgFilter(channel, BLOCK_FILTER, &mask, &pattern, nullptr, &block), STATUS_NOERROR)
        << last_error();
    // Counts entries in the firmware's tables. The host's own lists are checked separately, by
    // whether the Stop calls still know an ID.
    auto entries_of = [&](uint32_t table) {
        size_t n = 0;
        for (const sTableEntry& entry : firmware->table_entries(address))
            n += entry.table == table;
        return n;
    };
    ASSERT_EQ(entries_of(kPeriodics), 2u);
    ASSERT_EQ(entries_of(kPassFilters), 1u);
    ASSERT_EQ(entries_of(kBlockFilters), 1u);

    // A refused clear leaves the host's list: the message can still be stopped.
    sAnswerRule refusal;
    refusal.command = cTableClear;
    refusal.address = address;
    refusal.retval = eFailed;
    refusal.times = 1;
    // The rule answers once: the first CLEAR_PERIODIC_MSGS is refused, and the second one is
    // carried out.
    firmware->add_rule(refusal);
    EXPECT_EQ(ioctl(channel, CLEAR_PERIODIC_MSGS, nullptr, nullptr).code, ERR_FAILED);
    // The stop succeeds only if the host still knows the ID. It leaves one periodic message in
    // place for the next clear to remove.
    EXPECT_EQ(PassThruStopPeriodicMsg(channel, periodicIds[0]), STATUS_NOERROR) << last_error();

    EXPECT_EQ(ioctl(channel, CLEAR_PERIODIC_MSGS, nullptr, nullptr), (sOutcome{STATUS_NOERROR, kNoError}));
    EXPECT_EQ(entries_of(kPeriodics), 0u);
    EXPECT_EQ(entries_of(kPassFilters), 1u) << "the filters are not the periodic table";
    // This ID was not stopped before, so its refusal shows that the clear took it off the host's
    // list.
    EXPECT_EQ(PassThruStopPeriodicMsg(channel, periodicIds[1]), ERR_INVALID_MSG_ID);

    EXPECT_EQ(ioctl(channel, CLEAR_MSG_FILTERS, nullptr, nullptr), (sOutcome{STATUS_NOERROR, kNoError}));
    // One IoctlID covers two firmware tables, pass and block, so both must be empty and both
    // filter IDs unknown to the host.
    EXPECT_EQ(entries_of(kPassFilters), 0u);
    EXPECT_EQ(entries_of(kBlockFilters), 0u);
    EXPECT_EQ(PassThruStopMsgFilter(channel, pass), ERR_INVALID_FILTER_ID);
    EXPECT_EQ(PassThruStopMsgFilter(channel, block), ERR_INVALID_FILTER_ID);
}
