// Firmware requests of an open device: the version text, matching a response among other frames,
// a response that never comes, the transaction identifiers, and the pending start of a channel.
#include "device_fixture.h"

#include <future>
#include <sstream>

namespace {

class Request : public DeviceTest {
public:
    void SetUp() override
    {
        DeviceTest::SetUp();
        start();
        ASSERT_EQ(PassThruOpen(nullptr, &id), STATUS_NOERROR) << last_error();
        wait_for_clock_sync(id);
        device = quarnDLL.find_device(id).get();
        sim->log().clear();
    }

    int32_t read_version()
    {
        memset(fw, 0x55, sizeof fw);
        return PassThruReadVersion(id, fw, dll, api);
    }

    uint32_t id = 0;
    cPassThruDevice* device = nullptr;
    char fw[80], dll[80], api[80];
};

// `frame` as a host-bound frame on the main link from `from`, with the header fields given.
sim_bytes_t frame_from(quarn_address from, uint16_t command, uint16_t tid, const sim_bytes_t& frame)
{
    return resource_frame(eSimLink::main, from, command, tid, 0, frame);
}

sim_bytes_t value_reply(uint32_t value)
{
    return encoded(kValueReplySize, [&](uint8_t* frame) { return encode_value_reply(frame, {}, eSuccess, value); });
}

sim_bytes_t cut(sim_bytes_t answer)
{
    cut_answer(answer);
    return answer;
}

// A cInboundData frame four bytes longer than its DataSize of 0 says.
sim_bytes_t overlong_inbound()
{
    sim_bytes_t frame = inbound_frame({}, data_record(0, 0, 0, {}));
    frame.resize(frame.size() + 4);
    return frame;
}

} // namespace

TEST_F(Request, ReadVersionGivesTheFirmwareVersionText)
{
    for (uint32_t version : {0x01020304u, 0xFF00100Au}) {
        firmware->version = version;
        ASSERT_EQ(read_version(), STATUS_NOERROR) << last_error();
        EXPECT_STREQ(fw, version == 0x01020304u ? "FW:1.2.3.4" : "FW:255.0.16.10");
        EXPECT_STREQ(dll, "svn-head Built 16.08.24 13:44:37");
        EXPECT_STREQ(api, "04.04");
    }
    const std::vector<sHostFrame> frames = sim->log().frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].command(), cGetValue);
    EXPECT_EQ(frames[0].bytes.size(), kGetValueSize);
    EXPECT_EQ(decoded(decode_get_value, frames[0].bytes), 43u);
}

TEST_F(Request, StraysBeforeTheAnswerAreDroppedAndTheRequestSucceeds)
{
    firmware->set_noise([](cFirmwarePort& port, const sHostFrame& request) {
        const uint16_t tid = request.major_transaction_id();
        const std::vector<sim_bytes_t> strays = {
            frame_from({0x00, 0x05}, cGetValue, tid, value_reply(0xBAD)),          // another resource
            frame_from(kToDevice, cGetValue, static_cast<uint16_t>(tid + 1), value_reply(0xBAD)), // another request
            frame_from(kToDevice, cGetValue, static_cast<uint16_t>(tid - 1), value_reply(0xBAD)), // a stale answer
            frame_from({0x00, 0x05}, cIndication, 0, indication_frame({}, {0, 0})),  // nobody's indication
            frame_from(kToDevice, cEchoPacket, tid, value_reply(0xBAD)),           // not handled
            frame_from(kToDevice, cGetValue, tid, cut(response_frame({}, eSuccess))), // too short for retval
            {0xFE, 0x00, 0xFF},                                                     // too short for a header
            frame_from(kToDevice, cInboundData, tid, overlong_inbound()),           // wrong length
        };
        for (const sim_bytes_t& stray : strays)
            port.send_frame(eSimLink::main, stray);
        // A record whose length claims more than the record holds.
        sim_bytes_t record(sizeof(CAN_INBOUND_MSG), 0);
        record[0] = 200;
        port.send_record(eSimLink::main, record);
    });
    ASSERT_EQ(read_version(), STATUS_NOERROR) << last_error();
    EXPECT_STREQ(fw, "FW:1.2.3.4");
    EXPECT_EQ(device->state.deviceState, DEVICE_CONNECTED);
    firmware->set_noise(nullptr);
    ASSERT_EQ(read_version(), STATUS_NOERROR) << last_error();
}

TEST_F(Request, FramesQueuedBeforeTheRequestCannotAnswerIt)
{
    // Answers nobody awaited until the response queue is full, among them one that carries the
    // identifier the next request will get, as an answer from 255 requests ago would.
    const uint16_t next = device->transactionCounter == 255 ? 1 : device->transactionCounter + 1;
    sim->send_frame(eSimLink::main, frame_from(kToDevice, cGetValue, next, value_reply(0xBAD)));
    const size_t stale = cVFrameFIFO_wireframe::kCapacity / (kRespGeneralMinSize + 8) + 100;
    for (size_t i = 0; i < stale; ++i)
        sim->send_frame(eSimLink::main, frame_from(kToDevice, cSetValue, 0x100, response_frame({}, eSuccess)));
    ASSERT_TRUE(eventually([&] {
        std::ostringstream dump;
        dump << device->respFifo;
        return dump.str().find("Overflow is true") != std::string::npos;
    }));
    ASSERT_EQ(read_version(), STATUS_NOERROR) << last_error();
    EXPECT_STREQ(fw, "FW:1.2.3.4");
}

TEST_F(Request, ShortOrRefusedAnswersFailWithTheirText)
{
    struct Case {
        sim_bytes_t answer;
        int32_t code;
        const char* text;
    } cases[] = {
        {response_frame({}, eNotSupported), ERR_NOT_SUPPORTED, "Parameter 43 not supported by this device"},
        {response_frame({}, eFailed), ERR_FAILED, "Firmware error 7 'Waiting for get value response'"},
        // The text ends where the frame ends, NUL or not.
        {results_frame({}, eInvalidValue, {'b', 'a', 'd'}), ERR_FAILED, "Firmware error 514 'bad'"},
        {response_frame({}, eSuccess), ERR_FAILED, "Firmware response of 20 bytes is too short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        sim->script().add(answer_rule(cGetValue, std::nullopt, c.answer, 1));
        EXPECT_EQ(read_version(), c.code);
        EXPECT_EQ(last_error(), c.text);
        EXPECT_EQ(fw[0], 0x55) << "firmware text written by a failed call";
        EXPECT_STREQ(dll, "svn-head Built 16.08.24 13:44:37");
        EXPECT_EQ(device->state.deviceState, DEVICE_CONNECTED);
    }
}

TEST_F(Request, ShortRefusalAfterALongStrayShowsNothingOfTheStray)
{
    firmware->set_noise([](cFirmwarePort& port, const sHostFrame& request) {
        const uint16_t tid = request.major_transaction_id();
        const std::string stale(70, 's');
        const sim_bytes_t strayText(stale.begin(), stale.end());
        port.send_frame(eSimLink::main,
                        frame_from({0x00, 0x05}, cGetValue, tid, results_frame({}, eFailed, strayText)));
        // The return code alone.
        sim_bytes_t refusal = response_frame({}, eFailed);
        refusal.resize(kRespGeneralMinSize);
        port.send_frame(eSimLink::main, frame_from(kToDevice, cGetValue, tid, refusal));
    });
    EXPECT_EQ(read_version(), ERR_FAILED);
    EXPECT_EQ(last_error(), "Firmware error 7 'Waiting for get value response'");
}

TEST_F(Request, SilenceBreaksTheDeviceAndWakesItsOtherWaiter)
{
    silence(cGetValue, kToDevice);
    // A second caller waits on the same device; its own wait would end 10 s after it began.
    std::future<int32_t> other;
    auto first = std::async(std::launch::async, [&] {
        char f[80], d[80], a[80];
        return PassThruReadVersion(id, f, d, a);
    });
    ASSERT_TRUE(sim->log().wait_for(1, 5s));
    std::this_thread::sleep_for(5s);
    const auto otherStarted = std::chrono::steady_clock::now();
    other = std::async(std::launch::async, [&] {
        char f[80], d[80], a[80];
        return PassThruReadVersion(id, f, d, a);
    });
    EXPECT_EQ(first.get(), ERR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(other.get(), ERR_DEVICE_NOT_CONNECTED);
    EXPECT_LT(std::chrono::steady_clock::now() - otherStarted, 9s) << "the other waiter was not woken";
    EXPECT_EQ(last_error(), "Device not connected or connection broken");
    EXPECT_EQ(device->state.deviceState, DEVICE_CONNECTION_BROKEN);

    sim->script().clear();
    EXPECT_EQ(read_version(), ERR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(fw[0], 0x55);
    sim->log().clear();
    EXPECT_EQ(PassThruClose(id), STATUS_NOERROR);
    EXPECT_EQ(sim->log().size(), 0u) << "a broken device was sent the close command";
    EXPECT_EQ(registered_devices(), 0u);
}

TEST_F(Request, TransactionIdentifiersRunFrom1To255AndWrapTo1)
{
    for (int i = 0; i < 257; ++i)
        ASSERT_EQ(read_version(), STATUS_NOERROR) << last_error();
    const std::vector<sHostFrame> frames = sim->log().frames();
    ASSERT_EQ(frames.size(), 257u);
    // Opening used the first identifiers; from there they count on, skipping 0.
    uint16_t expected = frames[0].major_transaction_id();
    for (const sHostFrame& frame : frames) {
        ASSERT_EQ(frame.major_transaction_id(), expected);
        expected = expected == 255 ? 1 : expected + 1;
    }
}

TEST_F(Request, RefusedStartNeverCompletesALaterReplyWithItsIdentifier)
{
    // A periodic start on a resource without a channel: were its pending start applied to a reply,
    // the reply would be dropped as from an unknown address and its requester would wait in vain.
    const quarn_address resource{0x00, 0x05};
    const sim_bytes_t full = response_frame({}, eExceededLimit, "full");
    sim->script().add(answer_rule(cTableAddEntry, std::nullopt, full, 1));

    uint8_t frame[16] = {};
    uint8_t response[100];
    const auto write_header = [&] {
        wireframe_header_t header = device->request_header(resource);
        header.command = cTableAddEntry;
        encode_header(frame, header);
    };
    write_header();
    const PASSTHRU_MSG msg{};
    device->quarn_request_periodic(frame, sizeof frame, response, sizeof response, msg, 5);
    EXPECT_EQ(decode_response(response, sizeof response).value().retval, eExceededLimit);

    // 255 identifiers later the counter gives the refused start's identifier again.
    for (int i = 0; i < 254; ++i)
        device->getTransactionID();
    write_header();
    const uint16_t tid = decode_header(frame, sizeof frame).value().major_transaction_id;
    ASSERT_EQ(tid, sim->log().frames().back().major_transaction_id());
    EXPECT_NO_THROW(device->quarn_request(frame, sizeof frame, response, sizeof response, nullptr));
    EXPECT_EQ(decode_response(response, sizeof response).value().retval, eSuccess);
}
