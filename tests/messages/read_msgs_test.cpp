// PassThruReadMsgs: what the receive queue holds against the count wanted, the timeout and the
// overflow flag; and a read that waits when the connection breaks.
#include "messages_fixture.h"

#include <thread>

namespace {

struct sReadCase {
    uint32_t queued;
    uint32_t timeout;
    bool overflow; // the firmware reported a lost message first
    int32_t status;
    const char* text;
};

const sReadCase kReadCases[] = {
    {0, 0, false, ERR_BUFFER_EMPTY, "Zero messages received"},
    {0, 100, false, ERR_BUFFER_EMPTY, "Zero messages received"},
    {3, 0, false, STATUS_NOERROR, "No error in __FUNCTION__()"},
    {3, 100, false, ERR_TIMEOUT, "Only read 3 of 5 messages"},
    {5, 0, false, STATUS_NOERROR, "No error in __FUNCTION__()"},
    {5, 100, false, STATUS_NOERROR, "No error in __FUNCTION__()"},
    {0, 0, true, ERR_BUFFER_OVERFLOW, "The data buffer overflowed, messages were lost."},
    {3, 100, true, ERR_BUFFER_OVERFLOW, "The data buffer overflowed, messages were lost."},
};

class Read : public MessagesTest, public ::testing::WithParamInterface<sReadCase> {};

class ReadBroken : public MessagesTest, public ::testing::WithParamInterface<uint32_t> {};

std::vector<sim_bytes_t> inbound_messages(uint32_t count)
{
    std::vector<sim_bytes_t> bodies;
    for (uint32_t i = 0; i < count; ++i)
        bodies.push_back(inbound(0x7E8, static_cast<uint8_t>(i)));
    return bodies;
}

} // namespace

TEST_P(Read, CountsStatusAndOverflow)
{
    const sReadCase& c = GetParam();
    if (c.overflow)
        deliver({indication_frame({}, {iMsgRxQueueOvflw, 0})}, cIndication);
    deliver(inbound_messages(c.queued));

    PASSTHRU_MSG msgs[5];
    uint32_t n = 5;
    EXPECT_EQ(PassThruReadMsgs(channelId, msgs, &n, c.timeout), c.status);
    EXPECT_EQ(last_error(), c.text);
    ASSERT_EQ(n, c.queued);
    for (uint32_t i = 0; i < n; ++i) {
        const PASSTHRU_MSG expected = can_msg(0x7E8, counting(8, static_cast<uint8_t>(i)));
        EXPECT_EQ(msgs[i].ProtocolID, static_cast<uint32_t>(CAN));
        EXPECT_EQ(msgs[i].RxStatus, 0u);
        EXPECT_EQ(msgs[i].Timestamp, 1000u + i);
        EXPECT_EQ(data_of(msgs[i]), data_of(expected));
    }
    // The overflow is reported once.
    n = 5;
    EXPECT_EQ(PassThruReadMsgs(channelId, msgs, &n, 0), ERR_BUFFER_EMPTY);
}

INSTANTIATE_TEST_SUITE_P(Queue, Read, ::testing::ValuesIn(kReadCases),
                         [](const ::testing::TestParamInfo<sReadCase>& param_info) {
                             return std::to_string(param_info.param.queued) + "_queued_timeout_" +
                                    std::to_string(param_info.param.timeout) +
                                    (param_info.param.overflow ? "_overflow" : "");
                         });

// A read waiting for more wakes with 8 when the LIN link is cut; what it had taken is delivered.
TEST_P(ReadBroken, WaitingReadWakesWhenTheConnectionBreaks)
{
    const uint32_t queued = GetParam();
    deliver(inbound_messages(queued));
    PASSTHRU_MSG msgs[5];
    uint32_t n = 5;
    int32_t status = -1;
    std::thread reader([&] { status = PassThruReadMsgs(channelId, msgs, &n, 20000); });
    // Long enough for the read to take what is queued and wait for the rest.
    std::this_thread::sleep_for(500ms);
    sim->cut(eSimLink::usbLIN);
    reader.join();
    EXPECT_EQ(status, ERR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(n, queued);
    EXPECT_EQ(last_error(), "Device not connected or connection broken");
    EXPECT_EQ(device->state.deviceState, DEVICE_CONNECTION_BROKEN);
}

INSTANTIATE_TEST_SUITE_P(Taken, ReadBroken, ::testing::Values(0u, 2u));
