#include "fw_test_port.h"

namespace {

constexpr cQuarnAddress kCan0{0x00, 0x05};

// One write of `count` messages as the library hands it over: numbers count down to 1.
std::vector<sHostFrame> write_records(uint16_t tid, uint16_t count, uint16_t from = 0)
{
    std::vector<sHostFrame> records;
    for (uint16_t left = count - from; left >= 1; --left) {
        const sim_bytes_t message = can_message(0x100 + left, {static_cast<uint8_t>(left), 1, 2, 3});
        records.push_back(outbound_request(kCan0, tid, left, 5000, message));
    }
    return records;
}

struct sSeen {
    std::vector<std::pair<uint32_t, uint16_t>> answers;     // retval, minor of cOutboundData answers
    std::vector<std::pair<uint32_t, uint16_t>> indications; // code, minor
};

class Writes : public FirmwareTest {
protected:
    void SetUp() override
    {
        FirmwareTest::SetUp();
        open_device();
        ASSERT_EQ(retval_of(open_channel(kCan0, 0, 500000)), eSuccess);
        fw->set_pacing(false);
        port.take();
    }
    void hand_over(const std::vector<sHostFrame>& records)
    {
        for (const sHostFrame& record : records)
            fw->host_frame(port, record);
    }
    sSeen seen(uint16_t tid)
    {
        sSeen s;
        for (const sSent& sent : port.take()) {
            const wireframe_header_t header = header_of(sent.bytes);
            if (header.major_transaction_id != tid)
                continue;
            if (header.command == cOutboundData)
                s.answers.emplace_back(retval_of(sent.bytes), header.minor_transaction_id);
            else if (header.command == cIndication)
                s.indications.emplace_back(decoded(decode_indication, sent.bytes).code, header.minor_transaction_id);
        }
        return s;
    }
    std::vector<std::pair<uint32_t, uint16_t>> tx_done(uint16_t from, uint16_t to)
    {
        std::vector<std::pair<uint32_t, uint16_t>> done;
        for (uint16_t minor = from; minor >= to && minor > 0; --minor)
            done.emplace_back(iMsgTxDone, minor);
        return done;
    }
};

using answers_t = std::vector<std::pair<uint32_t, uint16_t>>;

TEST_F(Writes, AllQueuedAnswerAfterTheLastRecordThenOneConfirmationEach)
{
    hand_over(write_records(3, 10));
    const sSeen s = seen(3);
    // The single answer carries number 1, the last record. The first frame on the bus comes from
    // record 10, hence identifier 0x100 + 10 = 0x10A, and the last one has payload byte 1.
    EXPECT_EQ(s.answers, (answers_t{{eMsgQueued, 1}}));
    EXPECT_EQ(s.indications, tx_done(10, 1));
    const std::vector<sBusFrame> frames = fw->bus_frames();
    ASSERT_EQ(frames.size(), 10u);
    EXPECT_EQ(frames[0].id(), 0x10Au);
    EXPECT_EQ(frames[9].payload(), (sim_bytes_t{1, 1, 2, 3}));
}

TEST_F(Writes, AFullQueueRefusesTheRestUntilItIsHandedOverAgain)
{
    fw->set_tx_capacity(kCan0, 7);
    // Holding transmissions keeps the queue from draining while the records arrive. Records 10 to
    // 4 fill its seven places, so record 3 is the first one refused and the answer names it.
    fw->hold_transmissions(kCan0, true);
    hand_over(write_records(4, 10));
    EXPECT_EQ(seen(4).answers, (answers_t{{eMsgDiscardedQueueFull, 3}}));
    EXPECT_EQ(fw->channel(kCan0).queued, 7u);
    // Room is made; the host hands the rest over from the first message not taken.
    fw->hold_transmissions(kCan0, false);
    EXPECT_EQ(seen(4).indications, tx_done(10, 4));
    // Skipping seven of ten hands over 3, 2 and 1 under the same transaction number. Together with
    // the seven sent before, that makes the ten bus frames checked at the end.
    hand_over(write_records(4, 10, 7));
    const sSeen s = seen(4);
    EXPECT_EQ(s.answers, (answers_t{{eMsgQueued, 1}}));
    EXPECT_EQ(s.indications, tx_done(3, 1));
    EXPECT_EQ(fw->bus_frames().size(), 10u);
}

TEST_F(Writes, DiscardsRefusalsSilenceAndStrays)
{
    struct sCase {
        const char* name;
        std::function<void(cFirmware&)> knob;
        answers_t answers;
        answers_t indications;
        size_t onBus;
    };
    const auto rule = [](sAnswerRule::eAction action, uint32_t retval = 0) {
        sAnswerRule r;
        r.command = cOutboundData;
        r.action = action;
        r.retval = retval;
        r.times = 1;
        r.strays = {eStray::otherTransaction};
        return r;
    };
    answers_t discarded = tx_done(10, 6);
    discarded.emplace_back(iMsgDiscardedNoAck, 5);
    const sCase cases[] = {
        {"discard at message 5", [](cFirmware& f) { f.discard_at(kCan0, 5, iMsgDiscardedNoAck); },
         {{eMsgQueued, 1}}, discarded, 5},
        {"no flow-control filter", [&](cFirmware& f) { f.add_rule(rule(sAnswerRule::eAction::refuse, 268)); },
         {{eMsgDiscardedNoFlowFilter, 10}}, {}, 0},
        {"silence", [&](cFirmware& f) { f.add_rule(rule(sAnswerRule::eAction::silent)); }, {}, {}, 0},
        {"a stray answer of another write first", [&](cFirmware& f) { f.add_rule(rule(sAnswerRule::eAction::strays)); },
         {{eMsgQueued, 1}}, tx_done(10, 1), 10},
    };
    uint16_t tid = 10;
    for (const sCase& c : cases) {
        SCOPED_TRACE(c.name);
        fw->clear_bus_log();
        c.knob(*fw);
        hand_over(write_records(++tid, 10));
        const std::vector<sSent> sent = port.take();
        sSeen s;
        bool strayBeforeAnswer = false;
        for (const sSent& item : sent) {
            const wireframe_header_t header = header_of(item.bytes);
            const uint16_t itemTid = header.major_transaction_id;
            strayBeforeAnswer = strayBeforeAnswer || (itemTid == tid + 1 && s.answers.empty());
            if (itemTid != tid)
                continue;
            if (header.command == cOutboundData)
                s.answers.emplace_back(retval_of(item.bytes), header.minor_transaction_id);
            else
                s.indications.emplace_back(decoded(decode_indication, item.bytes).code, header.minor_transaction_id);
        }
        EXPECT_EQ(strayBeforeAnswer, std::string(c.name).find("stray") != std::string::npos);
        EXPECT_EQ(s.answers, c.answers);
        EXPECT_EQ(s.indications, c.indications);
        EXPECT_EQ(fw->bus_frames().size(), c.onBus);
    }
    // After all of them the channel writes as before.
    hand_over(write_records(50, 2));
    EXPECT_EQ(seen(50).answers, (answers_t{{eMsgQueued, 1}}));
}

TEST_F(Writes, BrokenRecordsAndInactiveChannels)
{
    std::vector<sHostFrame> records = write_records(5, 3);
    // The second of three records carries number 2. Record 3 before it is still confirmed, record
    // 2 is reported as broken, and the write gets no answer although record 1 follows.
    records[1].bytes.pop_back(); // DataSize no longer matches
    hand_over(records);
    const sSeen broken = seen(5);
    EXPECT_TRUE(broken.answers.empty());
    EXPECT_EQ(broken.indications, (answers_t{{iMsgTxDone, 3}, {iMsgDiscardedMsgError, 2}}));

    ask(kCan0, cCloseChannel);
    hand_over(write_records(6, 3));
    // On the closed channel the first record is refused with its number 3, and the two after it
    // bring no further answers.
    EXPECT_EQ(seen(6).answers, (answers_t{{eInvalidChannelId, 3}}));
}

TEST_F(Writes, PacedTransmissionsTakeTheirFrameTime)
{
    fw->set_pacing(true);
    ASSERT_EQ(retval_of(set_value(kCan0, paramDataRate, 125000)), eSuccess);
    port.take();
    hand_over(write_records(7, 20));
    ASSERT_TRUE(fw->wait_bus_frames({}, 20, 2s));
    const std::vector<sBusFrame> frames = fw->bus_frames();
    // 4 payload bytes with an 11-bit identifier: 79 bits, 632 us at 125 kbit/s.
    EXPECT_GE(frames.back().time - frames.front().time, 19 * 632us);
    ASSERT_TRUE(port.wait_for(21, 1s));
    EXPECT_EQ(seen(7).indications.size(), 20u);
}

} // namespace
