// The write engine's states as the records on the link show them, against firmware whose transmit
// queue each case scripts: which hand-overs follow a full queue, and what ends the write.
#include "messages_fixture.h"

#include <cctype>

namespace {

struct sRun {
    uint16_t first;
    uint16_t last;
};

struct sTransition {
    const char* name;
    sWriteScript script;
    uint32_t count;
    uint32_t timeout;
    int32_t status;
    uint32_t numMsgs;   // the caller's count afterwards
    std::vector<sRun> resent; // after the first batch, the records count down again in these runs
    // False where the runs follow the host's own pace; the outcome is checked all the same.
    bool exactRecords = true;
};

sWriteScript queue(size_t capacity, std::chrono::milliseconds period, bool transmit = true, uint16_t discardAt = 0)
{
    sWriteScript script;
    script.capacity = capacity;
    script.period = period;
    script.transmit = transmit;
    script.discardAt = discardAt;
    return script;
}

// A firmware that sends while it still reads a batch refuses for a full queue what it would have
// had room for, and the refusal may reach the write after all it took went out.
sWriteScript late_full(sWriteScript script, uint16_t minor)
{
    script.lateFullAt = minor;
    return script;
}

// A firmware that still reads a batch while it sends refuses more than a full queue made it, and
// its refusal may reach a write already waiting for room after all it took went out: the write
// must not wait on for a message the firmware never took. Which records go again follows the
// host's pace.
sWriteScript slow_reader(sWriteScript script, std::chrono::milliseconds recordTime, std::chrono::milliseconds fullLate)
{
    script.recordTime = recordTime;
    script.fullLate = fullLate;
    return script;
}

// A batch that the firmware refuses in part teaches the engine the queue's capacity; from then
// on it hands over only what there is room for, so no record is refused or sent twice.
const sTransition kTransitions[] = {
    {"hand over, collect, ended by the queued answer", {}, 10, 0, STATUS_NOERROR, 10, {}},
    {"hand over, collect, ended by the last confirmation", {}, 10, 100, STATUS_NOERROR, 10, {}},
    {"refused without a timeout, ended at once", queue(7, 20ms), 10, 0, ERR_BUFFER_FULL, 7, {}},
    {"refused, await room, hand over the rest as room is made", queue(4, 2ms), 20, 2000, STATUS_NOERROR, 20,
     {{16, 1}}},
    {"refused, many rounds of room", queue(8, 1ms), 100, 5000, STATUS_NOERROR, 100, {{92, 1}}},
    {"refused, room never made, ended at the deadline", queue(4, 1ms, false), 10, 200, ERR_TIMEOUT, 0, {}},
    {"collect, ended by a discard", queue(100000, 1ms, true, 5), 10, 100, ERR_TIMEOUT, 5, {}},
    {"await room, ended by a discard", queue(4, 5ms, true, 19), 20, 2000, ERR_TIMEOUT, 1, {}},
    // The refusal of 15 comes once 20 to 16 went out; from then on 5 at a time fit.
    {"refused after all taken went out, hand over the rest at once", late_full(queue(100000, 15ms), 15), 20, 1000,
     STATUS_NOERROR, 20, {{15, 1}}},
    {"refused while waiting for room after all taken went out", slow_reader(queue(4, 15ms), 5ms, 150ms), 20, 1000,
     STATUS_NOERROR, 20, {}, false},
};

void PrintTo(const sTransition& c, std::ostream* os) { *os << c.name; }

class WriteStates : public MessagesTest, public ::testing::WithParamInterface<sTransition> {};

} // namespace

TEST_P(WriteStates, RecordsOnTheLinkAndOutcome)
{
    const sTransition& c = GetParam();
    firmware->set_script(c.script);
    std::vector<PASSTHRU_MSG> msgs;
    for (uint32_t i = 0; i < c.count; ++i)
        msgs.push_back(can_msg(0x100 + i, counting(8, static_cast<uint8_t>(i))));
    uint32_t n = c.count;
    EXPECT_EQ(PassThruWriteMsgs(channelId, msgs.data(), &n, c.timeout), c.status) << last_error();
    EXPECT_EQ(n, c.numMsgs);

    std::vector<uint16_t> expected;
    for (uint16_t minor = static_cast<uint16_t>(c.count); minor >= 1; --minor)
        expected.push_back(minor);
    for (const sRun& run : c.resent)
        for (uint16_t minor = run.first; minor >= run.last; --minor)
            expected.push_back(minor);
    std::vector<uint16_t> minors;
    for (const sHostFrame& record : records())
        minors.push_back(record.minor_transaction_id());
    if (c.exactRecords) {
        EXPECT_EQ(minors, expected);
    }
    if (c.status == STATUS_NOERROR) {
        EXPECT_EQ(firmware->bus().size(), c.count);
    }
}

INSTANTIATE_TEST_SUITE_P(Transitions, WriteStates, ::testing::ValuesIn(kTransitions),
                         [](const ::testing::TestParamInfo<sTransition>& param_info) {
                             std::string name;
                             for (const char* p = param_info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });
