// PassThruWriteMsgs at its limits: the caller's arguments, messages no device record can carry, a
// loopback queue without room, and a link that fails or takes nothing for a while.
#include "messages_fixture.h"

#include "pt_chan_can.h"

#include <boost/format.hpp>

#include <thread>

namespace {

using Write = MessagesTest;

std::vector<PASSTHRU_MSG> messages(uint32_t count)
{
    std::vector<PASSTHRU_MSG> msgs;
    for (uint32_t i = 0; i < count; ++i)
        msgs.push_back(can_msg(0x100 + i % 0x600, counting(8, static_cast<uint8_t>(i))));
    return msgs;
}

// A CAN channel that notes what each hand-over offers and what the link takes.
class cCountingCAN : public cHSCAN {
public:
    explicit cCountingCAN(cPassThruDevice* device)
        : cPassThruChannel(device, 0, 0, 500000ul), cHSCAN(device, 0, CAN_PS, connect_flag_t{0}, 500000)
    {
    }

    int quarn_outbound_as_many_as_possible(const PASSTHRU_MSG* msgs, uint16_t tid, uint16_t left,
                                           unsigned long timeout) override
    {
        const int taken = cHSCAN::quarn_outbound_as_many_as_possible(msgs, tid, left, timeout);
        handOvers.push_back({left, taken});
        return taken;
    }

    std::vector<std::pair<uint16_t, int>> handOvers; // first number offered, records taken
};

} // namespace

// Both functions check the channel, then the count and the pointers; every failure leaves 0 in
// the caller's count.
TEST_F(Write, ArgumentsOfReadAndWrite)
{
    std::vector<PASSTHRU_MSG> msgs = messages(3);
    struct sCase {
        uint32_t channel;
        bool count; // pNumMsgs given
        uint32_t n;
        bool buffer; // pMsg given
        int32_t status;
        std::string text;
    };
    const std::string bogus = "Value NumMsgs (%1%) is unresonable. Is pNumMsgs (%2%) a bogus pointer?";
    const sCase cases[] = {
        {channelId + 100, true, 3, true, ERR_INVALID_CHANNEL_ID, "ChannelID " + std::to_string(channelId + 100) +
                                                                     " is invalid"},
        {channelId, false, 3, true, ERR_NULL_PARAMETER, "Parameter pNumMsgs cannot be NULL"},
        {channelId, true, 0, true, ERR_FAILED, bogus},
        {channelId, true, 10001, true, ERR_FAILED, bogus},
        {channelId, true, 3, false, ERR_NULL_PARAMETER, "Parameter pMsg cannot be NULL"},
    };
    for (const sCase& c : cases) {
        for (bool write : {false, true}) {
            SCOPED_TRACE(std::string(write ? "write " : "read ") + c.text);
            uint32_t n = c.n;
            uint32_t* pNumMsgs = c.count ? &n : nullptr;
            PASSTHRU_MSG* pMsg = c.buffer ? msgs.data() : nullptr;
            const int32_t status = write ? PassThruWriteMsgs(c.channel, pMsg, pNumMsgs, 0)
                                         : PassThruReadMsgs(c.channel, pMsg, pNumMsgs, 0);
            EXPECT_EQ(status, c.status);
            EXPECT_EQ(n, c.count ? 0u : c.n);
            std::string text = c.text;
            if (c.status == ERR_FAILED)
                text = (boost::format(bogus) % c.n % static_cast<const void*>(&n)).str();
            // The caller's buffer holds 79 characters of it.
            EXPECT_EQ(last_error(), text.substr(0, 79));
        }
    }
    EXPECT_TRUE(records().empty());
}

// The engine hands over batches back to back, each numbered from the first message still to go;
// the batch form fills at most 300 records of them.
TEST_F(Write, BatchesFromTheFirstMessageStillToGo)
{
    auto counting = std::make_unique<cCountingCAN>(device);
    counting->address = channel->address;
    std::vector<PASSTHRU_MSG> msgs = messages(650);
    for (PASSTHRU_MSG& msg : msgs)
        msg.ProtocolID = CAN_PS;
    uint32_t sent = 0;
    counting->quarn_outbound(msgs.data(), msgs.size(), sent, 0);
    EXPECT_EQ(sent, 650u);
    const decltype(counting->handOvers) batches = {{650, 300}, {350, 300}, {50, 50}};
    EXPECT_EQ(counting->handOvers, batches);
    const std::vector<sHostFrame> sentRecords = records();
    ASSERT_EQ(sentRecords.size(), 650u);
    for (size_t i = 0; i < sentRecords.size(); ++i)
        EXPECT_EQ(sentRecords[i].minor_transaction_id(), 650 - i);
}

// A device record carries at most 4096 data bytes behind its head: a longer message is refused,
// and nothing of the write sent, with a text that says so; a size beyond any message's Data is
// taken for a bad count, whichever message has it.
TEST_F(Write, MessageLargerThanARecordIsRefusedBeforeAnythingIsSent)
{
    struct sCase {
        uint32_t sizes[3];
        std::string text; // %1% the caller's count pointer
    } cases[] = {
        {{12, 4097, 12}, "pMsg[1].DataSize (4097) exceeds the 4096 data bytes of one interface message"},
        {{12, 12, 4128}, "pMsg[2].DataSize (4128) exceeds the 4096 data bytes of one interface message"},
        {{4100, 12, 12}, "pMsg[0].DataSize (4100) exceeds the 4096 data bytes of one interface message"},
        {{12, 4129, 12}, "Value pMsg[1].DataSize (4129) is unreasonable. Is pNumMsgs (%1%) a bogus pointer?"},
        {{4097, 12, 4129}, "Value pMsg[2].DataSize (4129) is unreasonable. Is pNumMsgs (%1%) a bogus pointer?"},
        {{12, 0xFFFFFFFF, 12},
         "Value pMsg[1].DataSize (4294967295) is unreasonable. Is pNumMsgs (%1%) a bogus pointer?"},
    };
    for (const sCase& c : cases) {
        std::vector<PASSTHRU_MSG> msgs = messages(3);
        for (size_t i = 0; i < 3; ++i)
            msgs[i].DataSize = c.sizes[i];
        uint32_t n = 3;
        std::string text = c.text;
        if (const size_t at = text.find("%1%"); at != std::string::npos)
            text.replace(at, 3, (boost::format("%1%") % static_cast<const void*>(&n)).str());
        SCOPED_TRACE(text);
        EXPECT_EQ(PassThruWriteMsgs(channelId, msgs.data(), &n, 0), ERR_INVALID_MSG);
        EXPECT_EQ(n, 0u);
        // The caller's 80-byte buffer holds the first 79 characters.
        EXPECT_EQ(last_error(), text.substr(0, 79));
        EXPECT_TRUE(records().empty());
    }
}

// The loopback queue holds 10922 entries of 12-byte messages. A write that finds it nearly full
// records what fits, keeps the entries of its queued messages and loses nothing else.
TEST_F(Write, LoopbackQueueWithoutRoom)
{
    channel->loopbackEnabled = true;
    sWriteScript unconfirmed;
    unconfirmed.period = 0ms;
    unconfirmed.transmit = false;
    firmware->set_script(unconfirmed);
    std::vector<PASSTHRU_MSG> first = messages(10000);
    uint32_t n = 10000;
    ASSERT_EQ(PassThruWriteMsgs(channelId, first.data(), &n, 0), STATUS_NOERROR) << last_error();

    sWriteScript full;
    full.capacity = 500;
    full.period = 1ms;
    firmware->set_script(full);
    std::vector<PASSTHRU_MSG> second = messages(2000);
    n = 2000;
    EXPECT_EQ(PassThruWriteMsgs(channelId, second.data(), &n, 0), ERR_BUFFER_FULL);
    // About 500: the bus sends while the records arrive.
    EXPECT_GE(n, 500u);
    EXPECT_LT(n, 922u);
    EXPECT_EQ(last_error(), "Only queued " + std::to_string(n) + " of 2000 messages");
    EXPECT_EQ(read_echoes(channelId, n).size(), n);

    firmware->set_script({});
    std::vector<PASSTHRU_MSG> third = messages(3);
    n = 3;
    EXPECT_EQ(PassThruWriteMsgs(channelId, third.data(), &n, 0), STATUS_NOERROR) << last_error();
    EXPECT_EQ(read_echoes(channelId, 3).size(), 3u);
    EXPECT_EQ(device->state.deviceState, DEVICE_CONNECTED);
}

// A record write that fails is a lost link at once, not a wait until the deadline.
TEST_F(Write, FailedRecordWriteIsALostLink)
{
    sim->cut(eSimLink::main);
    ASSERT_TRUE(eventually([&] { return !sim->connected(eSimLink::main); }));
    std::vector<PASSTHRU_MSG> msgs = messages(10);
    uint32_t n = 10;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(PassThruWriteMsgs(channelId, msgs.data(), &n, 5000), ERR_DEVICE_NOT_CONNECTED);
    // The deadline would have been 7 s away.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(device->state.deviceState, DEVICE_CONNECTION_BROKEN);
}

// A link that takes nothing for a while is tried again until the deadline.
TEST_F(Write, StalledLinkIsWaitedFor)
{
    sim->stall(eSimLink::main, true);
    std::thread release([this] {
        std::this_thread::sleep_for(2500ms);
        sim->stall(eSimLink::main, false);
    });
    std::vector<PASSTHRU_MSG> msgs = messages(600);
    uint32_t n = 600;
    EXPECT_EQ(PassThruWriteMsgs(channelId, msgs.data(), &n, 4000), STATUS_NOERROR) << last_error();
    release.join();
    EXPECT_EQ(n, 600u);
    EXPECT_EQ(records().size(), 600u);
}
