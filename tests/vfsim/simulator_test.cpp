#include "fd_count.h"
#include "fw_frames.h"
#include "pt_hwserial_linux.h"
#include "pt_platform.h"
#include "request_frames.h"
#include "sim_fixture.h"
#include "stream_records.h"
#include "wire_frames.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <vector>

namespace {

sim_bytes_t request(uint16_t command, quarn_address to, uint16_t major, bool lin = false)
{
    sim_bytes_t frame(kWireHeaderSize);
    frame.resize(encode_bare_request(frame.data(), request_header(lin ? eSimLink::usbLIN : eSimLink::main, to, command,
                                                                  major)));
    return frame;
}

class Simulator : public SimTest {
protected:
    cHardwareStream stream{nullptr};
};

TEST_F(Simulator, MalformedRecordsAreLoggedButNotAnswered)
{
    stream.startup("/dev/vf4");
    sim->script().add(answer_rule(0x21, std::nullopt, response_frame({}, 0)));
    CAN_OUTBOUND_MSG records[2] = {record_of(request(0x21, {0, 0xFE}, 1)), record_of(request(0x21, {0, 0xFE}, 2))};
    records[0].length = kOutboundRecordData + 1;
    ASSERT_EQ(stream.write(records, 2), 2);
    const sim_bytes_t reply = read_one(stream);
    ASSERT_GE(reply.size(), kWireHeaderSize);
    EXPECT_EQ(header_of(reply).major_transaction_id, 2) << "only the well-formed request is answered";
    const auto logged = sim->log().frames();
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_FALSE(logged[0].wellFormed);
    EXPECT_EQ(logged[0].bytes.size(), kOutboundRecordData) << "bounded by the record";
    EXPECT_TRUE(logged[1].wellFormed);
}

TEST_F(Simulator, LinAnswersCarryBit15AndSwappedAddresses)
{
    stream.startup_usb("/dev/usbLIN");
    sim->script().add(answer_rule(0x10, cQuarnAddress{0x01, 0xD3}, response_frame({}, 0)));
    const sim_bytes_t frame = request(0x10, {0x01, 0xD3}, 5, true);
    cLineDisciplineSLP slp([](const void*, unsigned) {});
    uint8_t encoded[64];
    const unsigned length = slp.stream_encode(encoded, frame.data(), static_cast<unsigned>(frame.size()));
    ASSERT_EQ(stream.write_usb(encoded, length), static_cast<int>(length));

    std::vector<sim_bytes_t> answers;
    cLineDisciplineSLP decoder([&](const void* f, unsigned n) {
        answers.emplace_back(static_cast<const uint8_t*>(f), static_cast<const uint8_t*>(f) + n);
    });
    char buffer[256];
    while (answers.empty()) {
        const int n = stream.read_blocking_usb(buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        decoder.stream_accept(buffer, static_cast<unsigned>(n));
    }
    const sim_bytes_t& a = answers[0];
    ASSERT_EQ(a.size(), kWireHeaderSize + 8);
    const wireframe_header_t h = header_of(a);
    EXPECT_EQ(address_bytes(h), (sim_bytes_t{0x00, 0xFD, 0x01, 0xD3}));
    EXPECT_EQ(h.command, 0x8010);
    EXPECT_EQ(h.major_transaction_id, 5);
}

TEST_F(Simulator, HeldAndLateAnswersKeepTheirOrder)
{
    stream.startup("/dev/vf4");
    sim->hold(eSimLink::main, true);
    sim->send_frame(eSimLink::main, {1});
    sim->send_frame(eSimLink::main, {2});
    // Reads on another thread because the call blocks while the link is held. The future's
    // destructor waits for that thread, so the test must reach the release below; that is why the
    // timeout check is an EXPECT and not an ASSERT.
    auto first = std::async(std::launch::async, [&] { return read_one(stream); });
    EXPECT_EQ(first.wait_for(100ms), std::future_status::timeout) << "held back";
    sim->hold(eSimLink::main, false);
    EXPECT_EQ(first.get(), sim_bytes_t{1});
    EXPECT_EQ(read_one(stream), sim_bytes_t{2});

    // Frames leave by due time, not by the order of the calls: 3 is queued first but due 100 ms
    // later, so 4 overtakes it.
    sim->send_frame(eSimLink::main, {3}, 100ms);
    sim->send_frame(eSimLink::main, {4});
    EXPECT_EQ(read_one(stream), sim_bytes_t{4});
    EXPECT_EQ(read_one(stream), sim_bytes_t{3});
}

// Held records cost the same each however many wait: 100,000 go out in order once released.
TEST_F(Simulator, HundredThousandHeldRecordsGoOutInOrder)
{
    stream.startup("/dev/vf4");
    constexpr uint32_t kRecords = 100000;
    sim->hold(eSimLink::main, true);
    for (uint32_t i = 0; i < kRecords; ++i) {
        const uint32_t length = sizeof i;
        // A raw record: a four-byte length, here 4, followed by the loop counter as its data.
        sim_bytes_t record(sizeof length + sizeof i);
        memcpy(record.data(), &length, sizeof length);
        memcpy(record.data() + sizeof length, &i, sizeof i);
        sim->send_record(eSimLink::main, record);
    }
    sim->hold(eSimLink::main, false);
    static CAN_INBOUND_MSG records[kRecordsPerRead];
    uint32_t next = 0, misplaced = 0;
    // Counts empty reads over the whole run and gives up at 100, so a lost record fails the count
    // below instead of hanging the test.
    for (int empty = 0; next < kRecords && empty < 100;) {
        const int n = stream.read_blocking(records, kRecordsPerRead);
        empty += n <= 0 ? 1 : 0;
        for (int k = 0; k < n; ++k, ++next) {
            uint32_t value = 0;
            memcpy(&value, records[k].data, sizeof value);
            // The sum adds 1 when either the length or the value is wrong. One missing record
            // shifts all later ones, so they count as misplaced too.
            misplaced += records[k].length != sizeof value || value != next ? 1 : 0;
        }
    }
    EXPECT_EQ(next, kRecords);
    EXPECT_EQ(misplaced, 0u);
}

// A model that answers every request with its transaction identifier and records what it saw.
class cEchoModel : public cFirmwareModel {
public:
    void host_frame(cFirmwarePort& port, const sHostFrame& frame) override
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            seen.push_back("frame " + std::string(link_name(frame.link)));
        }
        port.send_frame(frame.link, reply_frame(frame, response_frame({}, 0)));
    }
    void link_opened(cFirmwarePort&, eSimLink link) override { note("opened ", link); }
    void link_closed(cFirmwarePort&, eSimLink link) override { note("closed ", link); }

    // Returns a copy made under the lock, since the simulator may be adding events on another
    // thread.
    std::vector<std::string> events()
    {
        std::lock_guard<std::mutex> guard(lock);
        return seen;
    }

private:
    void note(const char* what, eSimLink link)
    {
        std::lock_guard<std::mutex> guard(lock);
        seen.push_back(what + std::string(link_name(link)));
    }

    std::mutex lock;
    std::vector<std::string> seen;
};

TEST_F(Simulator, ModelHearsFramesOpensAndClosesAndScriptsComeFirst)
{
    auto model = std::make_shared<cEchoModel>();
    sim->set_model(model);
    sim->script().add(silent_rule(0x30, std::nullopt, 1));
    stream.startup("/dev/vf4");
    CAN_OUTBOUND_MSG records[2] = {record_of(request(0x30, {0, 0xFE}, 1)), record_of(request(0x30, {0, 0xFE}, 2))};
    ASSERT_EQ(stream.write(records, 2), 2);
    const sim_bytes_t reply = read_one(stream);
    ASSERT_GE(reply.size(), kWireHeaderSize);
    EXPECT_EQ(header_of(reply).major_transaction_id, 2) << "the script kept the first request from the model";
    stream.shutdown();
    stream.close_device();
    for (int i = 0; i < 500 && model->events().size() < 3; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(model->events(), (std::vector<std::string>{"opened main", "frame main", "closed main"}));
}

TEST(SimulatorLifetime, LeavesNoDescriptorAndNoDeviceFile)
{
    cTempRoot root;
    ::setenv(sim_link::kRootVariable, root.path.c_str(), 1);
    // Taken before the inner scope, in which the stream is destroyed first and the simulator
    // second; both must have closed all they opened by the time it ends.
    const size_t before = open_fd_count();
    {
        sSimConfig config;
        config.root = root.path;
        config.usbLINe = true;
        cVfSimulator sim(config);
        cHardwareStream stream(nullptr);
        stream.startup("/dev/vf4");
        stream.startup_usb("/dev/usbLINe");
        sim.send_frame(eSimLink::main, {1, 2, 3}, 10s); // still queued at the end
        sim.cut(eSimLink::usbLIN);
    }
    EXPECT_EQ(open_fd_count(), before);
    // The temporary root still exists here, so a missing path means that the simulator removed it.
    for (const char* path : {"/dev/vf4", "/dev/vf_analog5", "/dev/usbLIN", "/dev/usbLINe"})
        EXPECT_FALSE(pt_platform::path_exists(path)) << path;
}

} // namespace
