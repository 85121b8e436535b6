// PassThruWriteMsgs against firmware that answers the records of a write as each case scripts it:
// the status, the caller's count, the records on the link, what the bus sent and the echoes that
// come back with loopback on.
#include "messages_fixture.h"

#include <algorithm>
#include <cctype>

namespace {

// Two ways of counting meet here. invalidAt is an index from 0 into the caller's array, while the
// script's numbers count down: in a write of 10 the first message is 10, the last is 1, and number
// 5 is the sixth message.
struct sWriteCase {
    const char* name;
    sWriteScript script;
    uint32_t count;
    uint32_t timeout;
    int invalidAt; // the message the write check refuses, -1 for none
    int32_t status;
    uint32_t numMsgs; // the caller's count afterwards
    const char* text; // the last error when the status is not 0; empty: not compared
    size_t onBus;     // also the number of echoes
    bool broken = false;
};

// The long default period keeps the queue full while a batch arrives: the first of 7 places comes
// free 20 ms after its record, by when the other records should have been looked at. With a short
// period, places open up during the batch.
sWriteScript capacity(size_t messages, std::chrono::milliseconds period = 20ms)
{
    sWriteScript script;
    script.capacity = messages;
    script.period = period;
    return script;
}

sWriteScript with(void (*change)(sWriteScript&))
{
    sWriteScript script;
    change(script);
    return script;
}

// With timeout 0 the caller's count is what was queued, with a timeout what was confirmed as sent.
// It parts from onBus when an answer does not fit the write: a queued answer numbering 5 instead
// of 1 leaves ten messages on the bus but a count of 0.
const sWriteCase kCases[] = {
    {"all queued, timeout 0", {}, 10, 0, -1, STATUS_NOERROR, 10, "", 10},
    {"queue full at message 3, timeout 0", capacity(7), 10, 0, -1, ERR_BUFFER_FULL, 7,
     "Only queued 7 of 10 messages", 7},
    {"every message confirmed, timeout 100", {}, 10, 100, -1, STATUS_NOERROR, 10, "", 10},
    {"message 5 dropped", with([](sWriteScript& s) { s.discardAt = 5; }), 10, 100, -1, ERR_TIMEOUT, 5,
     "Only sent 5 of 10 messages", 5},
    {"message 5 dropped by a bus fault", with([](sWriteScript& s) { s.discardAt = 5, s.discardCode = 261; }), 10,
     100, -1, ERR_TIMEOUT, 5, "Only sent 5 of 10 messages", 5},
    {"fourth message invalid", {}, 10, 100, 3, ERR_INVALID_MSG, 3, "DataSize must be between 4 and 12 (was 2)", 3},
    {"first message invalid", {}, 10, 100, 0, ERR_INVALID_MSG, 0, "DataSize must be between 4 and 12 (was 2)", 0},
    {"650 messages", with([](sWriteScript& s) { s.period = 0ms; }), 650, 0, -1, STATUS_NOERROR, 650, "", 650},
    {"frames of other transactions", with([](sWriteScript& s) { s.foreignFirst = true; }), 10, 100, -1,
     STATUS_NOERROR, 10, "", 10},
    {"no flow-control filter", with([](sWriteScript& s) { s.refuseNoFlowFilter = true; }), 10, 0, -1, ERR_FAILED,
     0, "Firmware error 268 'No flow control filter'", 0},
    {"silence", with([](sWriteScript& s) { s.silent = true; }), 10, 0, -1, ERR_DEVICE_NOT_CONNECTED, 0,
     "Device not connected or connection broken", 0, true},
    {"queue full, timeout 1000, the rest handed over as room is made", capacity(4, 2ms), 20, 1000, -1,
     STATUS_NOERROR, 20, "", 20},
    {"queue full, timeout 200, nothing leaves the queue", with([](sWriteScript& s) {
         // Four places are filled but no iMsgTxDone follows, so nothing counts as sent.
         s.capacity = 4;
         s.transmit = false;
     }),
     10, 200, -1, ERR_TIMEOUT, 0, "Only sent 0 of 10 messages", 0},
    {"queued answer numbering another message", with([](sWriteScript& s) { s.queuedMinor = 5; }), 10, 0, -1,
     ERR_FAILED, 0, "Firmware error 256 ''", 10},
    {"queue-full answer numbering a message past the write", with([](sWriteScript& s) {
         // Records 10 to 4 fill the seven places and 3 is refused; the answer carries 3 + 8 = 11,
         // above the 10 offered.
         s.capacity = 7;
         s.period = 20ms;
         s.fullMinorShift = 8;
     }),
     10, 0, -1, ERR_FAILED, 0, "Firmware error 257 ''", 7},
};

class WriteProtocol : public MessagesTest, public ::testing::WithParamInterface<sWriteCase> {};

} // namespace

TEST_P(WriteProtocol, StatusCountRecordsBusAndEchoes)
{
    const sWriteCase& c = GetParam();
    firmware->set_script(c.script);
    channel->loopbackEnabled = true;
    std::vector<PASSTHRU_MSG> msgs;
    for (uint32_t i = 0; i < c.count; ++i)
        msgs.push_back(can_msg(0x100 + i % 0x600, counting(8, static_cast<uint8_t>(i))));
    if (c.invalidAt >= 0)
        msgs[c.invalidAt].DataSize = 2;
    const uint32_t valid = c.invalidAt >= 0 ? static_cast<uint32_t>(c.invalidAt) : c.count;

    uint32_t n = c.count;
    EXPECT_EQ(PassThruWriteMsgs(channelId, msgs.data(), &n, c.timeout), c.status) << last_error();
    EXPECT_EQ(n, c.numMsgs);
    if (c.status != STATUS_NOERROR && c.text[0] != '\0') {
        EXPECT_EQ(last_error(), c.text);
    }
    EXPECT_EQ(device->state.deviceState, c.broken ? DEVICE_CONNECTION_BROKEN : DEVICE_CONNECTED);

    // Every record carries the write's transaction; each batch counts down from the first
    // message it offers, and the first offers all valid messages.
    const std::vector<sHostFrame> sent = records();
    ASSERT_EQ(sent.empty(), valid == 0);
    if (!sent.empty()) {
        EXPECT_EQ(sent.front().minor_transaction_id(), valid);
        for (size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].major_transaction_id(), sent.front().major_transaction_id());
            const uint16_t minor = sent[i].minor_transaction_id();
            ASSERT_TRUE(minor >= 1 && minor <= valid) << minor;
            EXPECT_EQ(bytes_of(decoded(decode_data_frame, sent[i].bytes).data), data_of(msgs[valid - minor]));
        }
    }

    if (c.broken)
        return;
    // A dropped message may add an error indication among the echoes.
    const std::vector<PASSTHRU_MSG> back = read_echoes(channelId, c.onBus);
    const std::vector<sOnBus> bus = firmware->bus();
    ASSERT_EQ(bus.size(), c.onBus);
    ASSERT_EQ(back.size(), c.onBus);
    for (size_t i = 0; i < bus.size(); ++i) {
        EXPECT_EQ(bus[i].minor, valid - i);
        EXPECT_EQ(bus[i].data, data_of(msgs[i]));
        EXPECT_EQ(data_of(back[i]), data_of(msgs[i]));
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, WriteProtocol, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<sWriteCase>& param_info) {
                             // GoogleTest accepts letters, digits and underscores here and needs
                             // unique names, so two cases that differ just in punctuation would
                             // clash.
                             std::string name;
                             for (const char* p = param_info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });
