// The firmware model in-process, without sockets: a port that keeps what the firmware sent, and
// requests built the way the library builds them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "fw_firmware.h"
#include "fw_frames.h"

using namespace std::chrono_literals;

// One call the firmware made on its port. The three send methods fill the same fields, so kind is
// what tells afterwards which of them was called; delay is recorded and not waited for.
struct sSent {
    enum class eKind { frame, record, bytes } kind;
    eSimLink link;
    sim_bytes_t bytes;
    std::chrono::milliseconds delay;
};

// Keeps sends in call order behind a mutex, because a test may wait here while the firmware sends
// from another thread. The port passes nothing on: a send stays in the list until take() removes
// it.
class cRecordingPort : public cFirmwarePort {
public:
    void send_frame(eSimLink link, const sim_bytes_t& frame, std::chrono::milliseconds delay) override
    {
        add({sSent::eKind::frame, link, frame, delay});
    }
    void send_record(eSimLink link, const sim_bytes_t& record, std::chrono::milliseconds delay) override
    {
        add({sSent::eKind::record, link, record, delay});
    }
    void send_bytes(eSimLink link, const sim_bytes_t& bytes, std::chrono::milliseconds delay) override
    {
        add({sSent::eKind::bytes, link, bytes, delay});
    }

    std::vector<sSent> take()
    {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<sSent> taken;
        // Swapping with an empty vector hands over the whole list and leaves the member empty, so
        // the next take() returns later sends only.
        taken.swap(sent);
        return taken;
    }
    // Waits until `count` sends are kept, without taking them.
    bool wait_for(size_t count, std::chrono::milliseconds timeout)
    {
        // The predicate is checked under the lock before the first sleep, so sends that came
        // earlier count too. The result is false if the count is still short at the timeout. A
        // take() in between lowers the number kept.
        std::unique_lock<std::mutex> guard(lock);
        return grown.wait_for(guard, timeout, [&] { return sent.size() >= count; });
    }

private:
    void add(sSent item)
    {
        std::lock_guard<std::mutex> guard(lock);
        sent.push_back(std::move(item));
        grown.notify_all();
    }

    std::mutex lock;
    std::condition_variable grown;
    std::vector<sSent> sent;
};

// A request frame as the library sends it: header, then payload words or bytes.
inline sHostFrame host_request(eSimLink link, cQuarnAddress to, uint16_t command, uint16_t tid,
                               const sim_bytes_t& payload = {}, uint16_t minor = 0)
{
    sHostFrame frame;
    frame.link = link;
    frame.time = std::chrono::steady_clock::now();
    frame.bytes = sim_bytes_t(kWireHeaderSize, 0);
    frame.bytes[0] = to.board;
    frame.bytes[1] = to.addr;
    // The third byte is the one header field here that depends on the kind of link.
    frame.bytes[2] = is_record_link(link) ? 0xFF : 0x00;
    frame.bytes[3] = 0xFD;
    fw_put_u16(frame.bytes, 4, command);
    fw_put_u16(frame.bytes, 6, tid);
    fw_put_u16(frame.bytes, 8, minor);
    frame.bytes.insert(frame.bytes.end(), payload.begin(), payload.end());
    frame.wellFormed = true;
    return frame;
}

inline sim_bytes_t words(std::initializer_list<uint32_t> values)
{
    sim_bytes_t bytes;
    for (uint32_t v : values)
        fw_append_u32(bytes, v);
    return bytes;
}

// Holds one firmware and the port it sends to. config() is called from SetUp and not from a
// constructor, so the override of a derived fixture takes effect.
class FirmwareTest : public ::testing::Test {
protected:
    virtual sFirmwareConfig config() const { return {}; }

    void SetUp() override { fw = std::make_unique<cFirmware>(port, config()); }
    void TearDown() override { fw.reset(); }

    // Sends the request and returns the one frame the firmware answered with.
    sim_bytes_t ask(const sHostFrame& frame)
    {
        // Sends left from earlier steps are dropped, so the count below covers this request alone.
        // A test that still needs them must call take() before ask().
        port.take();
        fw->host_frame(port, frame);
        const std::vector<sSent> sent = port.take();
        EXPECT_EQ(sent.size(), 1u) << "answers to command " << frame.command();
        return sent.empty() ? sim_bytes_t{} : sent.back().bytes;
    }
    sim_bytes_t ask(cQuarnAddress to, uint16_t command, const sim_bytes_t& payload = {}, uint16_t tid = 7)
    {
        return ask(host_request(eSimLink::main, to, command, tid, payload));
    }
    uint32_t retval_of(const sim_bytes_t& answer) { return fw_u32(answer, kRespRetvalOffset); }
    std::string text_at(const sim_bytes_t& answer, size_t offset)
    {
        if (answer.size() <= offset)
            return {};
        return std::string(reinterpret_cast<const char*>(answer.data() + offset));
    }
    // A failed ASSERT ends this helper only, not the test that called it.
    void open_device() { ASSERT_EQ(retval_of(ask(kDeviceAddress, cOpenDevice)), eSuccess); }

    // Declared before fw, so the port outlives the firmware that was built with it.
    cRecordingPort port;
    std::unique_ptr<cFirmware> fw;
};
