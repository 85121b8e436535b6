// The firmware model in-process, without sockets: a port that keeps what the firmware sent, and
// requests built the way the library builds them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "can_msg.h"
#include "fw_firmware.h"
#include "fw_frames.h"
#include "request_frames.h"
#include "wire_frames.h"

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

inline sHostFrame host_frame_of(eSimLink link, sim_bytes_t bytes)
{
    return sHostFrame(link, std::chrono::steady_clock::now(), std::move(bytes), true);
}

// A request frame as the library sends it: header, then payload words or bytes.
inline sHostFrame host_request(eSimLink link, cQuarnAddress to, uint16_t command, uint16_t tid,
                               const sim_bytes_t& payload = {}, uint16_t minor = 0)
{
    sim_bytes_t bytes(kWireHeaderSize);
    encode_bare_request(bytes.data(), request_header(link, to, command, tid, minor));
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return host_frame_of(link, std::move(bytes));
}

// An encoder of lib/wire with its fields bound: writes the frame of `header`, returns its length.
using encoder_t = std::function<size_t(uint8_t* frame, wireframe_header_t header)>;

// A request that an encoder of lib/wire writes: `encode(frame, header)` returns its length.
template <typename Encode>
sHostFrame encoded_request(eSimLink link, cQuarnAddress to, uint16_t command, uint16_t tid, Encode encode,
                           uint16_t minor = 0)
{
    const wireframe_header_t header = request_header(link, to, command, tid, minor);
    return host_frame_of(link, encoded(kEntryFrameMax, [&](uint8_t* frame) { return encode(frame, header); }));
}

// One message of a write as the library hands it over: the cOutboundData frame has the layout of
// the inbound one, with the write's timeout in the Timestamp word.
inline sHostFrame outbound_request(cQuarnAddress to, uint16_t tid, uint16_t minor, uint32_t timeoutMs,
                                   const sim_bytes_t& message)
{
    const uint16_t size = static_cast<uint16_t>(message.size());
    const sDataRecord record{0, 0, timeoutMs, size, size, {message.data(), message.size()}};
    return encoded_request(
        eSimLink::main, to, cOutboundData, tid,
        [&](uint8_t* f, wireframe_header_t h) { return encode_inbound_data(f, kEntryFrameMax, h, record); }, minor);
}

inline sim_bytes_t words(std::initializer_list<uint32_t> values)
{
    sim_bytes_t bytes;
    for (uint32_t v : values)
        fw_append_u32(bytes, v);
    return bytes;
}

class FirmwareTest : public ::testing::Test {
protected:
    virtual sFirmwareConfig config() const { return {}; }

    void SetUp() override { fw = std::make_unique<cFirmware>(port, config()); }
    void TearDown() override { fw.reset(); }

    // Sends the request and returns the one frame the firmware answered with.
    sim_bytes_t ask(const sHostFrame& frame)
    {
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
    template <typename Encode>
    sim_bytes_t ask_with(cQuarnAddress to, uint16_t command, Encode encode, uint16_t tid = 7)
    {
        return ask(encoded_request(eSimLink::main, to, command, tid, encode));
    }
    uint32_t retval_of(const sim_bytes_t& answer) { return decoded(decode_response, answer).retval; }
    std::string response_text(const sim_bytes_t& answer) { return text_of(decoded(decode_response, answer).text); }
    std::string string_reply(const sim_bytes_t& answer) { return text_of(decoded(decode_string_reply, answer)); }
    // Requests of one field or two, as the library's encoders write them.
    sim_bytes_t get_value(cQuarnAddress to, uint32_t param)
    {
        return ask_with(to, cGetValue, [&](uint8_t* f, wireframe_header_t h) { return encode_get_value(f, h, param); });
    }
    sim_bytes_t set_value(cQuarnAddress to, uint32_t param, uint32_t value)
    {
        return ask_with(to, cSetValue,
                        [&](uint8_t* f, wireframe_header_t h) { return encode_set_value(f, h, {param, value}); });
    }
    sim_bytes_t open_channel(cQuarnAddress to, uint32_t ConnectFlags, uint32_t baud)
    {
        return ask_with(to, cOpenChannel,
                        [&](uint8_t* f, wireframe_header_t h) { return encode_open_channel(f, h, {ConnectFlags, baud}); });
    }
    uint32_t value_of(const sim_bytes_t& answer) { return decoded(decode_value_reply, answer); }
    void open_device() { ASSERT_EQ(retval_of(ask(kDeviceAddress, cOpenDevice)), eSuccess); }

    // Declared before fw, so the port outlives the firmware that was built with it.
    cRecordingPort port;
    std::unique_ptr<cFirmware> fw;
};
