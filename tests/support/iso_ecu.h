// A test ECU on a virtual bus of the simulator, reached through the bus port. It has an ISO
// 15765-2 transport of its own, written from the standard and nothing else: it answers each
// request it reassembles with what its handler returns, sending its own flow control and pacing
// its consecutive frames by the tester's. Faults of a peer can be switched on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class cIsoEcu {
public:
    using bytes_t = std::vector<uint8_t>;

    struct sConfig {
        std::string socketPath;
        std::string bus;
        uint32_t rxId = 0x7E0; // what the tester sends on
        uint32_t txId = 0x7E8; // what the ECU answers on
        bool id29 = false;
        uint8_t bs = 8;     // the ECU's flow control
        uint8_t stmin = 1;  // ms
        bool pad = true;
        uint8_t padByte = 0xAA;
    };

    // Faults of the peer, counted in requests (first frames) or response frames.
    struct sFaults {
        unsigned noFlowControlFrom = 0;   // from this first frame on (1 = the first) no FC is sent; 0: never
        unsigned waitsBeforeCts = 0;      // FC WAIT frames before each CTS
        bool overflow = false;            // FC OVERFLOW in place of CTS
        unsigned wrongSnAt = 0;           // the response's n-th CF carries a wrong SN; 0: never
        unsigned stopAfterCfs = 0;        // the response stops after this many CFs; 0: never
    };

    // One frame the ECU saw from someone else: identifier, payload, the firmware's stamp.
    struct sSeen {
        uint32_t id;
        bytes_t payload;
        uint32_t micros;
    };

    explicit cIsoEcu(const sConfig& config);
    ~cIsoEcu();
    cIsoEcu(const cIsoEcu&) = delete;
    cIsoEcu& operator=(const cIsoEcu&) = delete;

    void set_handler(std::function<bytes_t(const bytes_t&)> handler);
    void set_faults(const sFaults& faults);
    // Requests reassembled so far; waits up to `timeout` for `count` of them.
    std::vector<bytes_t> requests(size_t count = 0, std::chrono::milliseconds timeout = std::chrono::milliseconds(0));
    std::vector<sSeen> seen() const;
    // Frames the ECU itself sent.
    std::vector<bytes_t> sent() const;
    // Sends a message as the ECU would answer, outside any request.
    void send(const bytes_t& message);
    // Waits until every answer in hand has gone out.
    bool idle(std::chrono::milliseconds timeout);

private:
    void read_loop();
    void transmit_loop();
    void on_frame(uint32_t id, const bytes_t& payload, uint32_t micros);
    void put(const bytes_t& payload);
    void flow_control(uint8_t status);
    bool transmit(const bytes_t& message);

    const sConfig config;
    int fd = -1;
    std::mutex writeLock;

    mutable std::mutex lock;
    std::condition_variable changed;
    std::function<bytes_t(const bytes_t&)> handler;
    sFaults faults;
    std::vector<sSeen> seenFrames;
    std::vector<bytes_t> sentFrames;
    std::vector<bytes_t> done;
    // Receive.
    bytes_t rxBuffer;
    size_t rxExpected = 0;
    uint8_t rxSn = 0;
    unsigned rxBlock = 0;
    bool receiving = false;
    unsigned firstFrames = 0;
    // Transmit.
    std::deque<bytes_t> answers;
    bool transmitting = false;
    bool fcArrived = false;
    uint8_t fcStatus = 0, fcBs = 0, fcStmin = 0;
    bool stopping = false;

    std::thread reader;
    std::thread transmitter;
};

// The ECU's diagnostic services: ReadDataByIdentifier (0x22) answers 0x62, the identifier and
// 59 bytes of data (62 in all); every other request is answered positively with its own bytes
// (the service + 0x40), so that a long request gets an answer as long.
inline std::vector<uint8_t> diagnostic_answer(const std::vector<uint8_t>& request)
{
    if (request.empty())
        return {};
    std::vector<uint8_t> answer = request;
    answer[0] = static_cast<uint8_t>(request[0] + 0x40);
    if (request[0] == 0x22 && request.size() == 3) {
        answer.resize(62);
        for (size_t i = 3; i < answer.size(); ++i)
            answer[i] = static_cast<uint8_t>('A' + i % 26);
    }
    return answer;
}

// ---- implementation

#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace iso_ecu_detail {

inline std::string hex(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text.empty() ? "-" : text;
}

inline std::vector<uint8_t> unhex(const std::string& text)
{
    std::vector<uint8_t> bytes;
    if (text == "-")
        return bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The time an STmin byte asks for (ISO 15765-2: 0-127 ms, F1-F9 100-900 us).
inline std::chrono::microseconds separation(uint8_t stmin)
{
    if (stmin <= 0x7F)
        return std::chrono::milliseconds(stmin);
    if (stmin >= 0xF1 && stmin <= 0xF9)
        return std::chrono::microseconds(100 * (stmin - 0xF0));
    return std::chrono::milliseconds(127);
}

} // namespace iso_ecu_detail

inline cIsoEcu::cIsoEcu(const sConfig& config_) : config(config_)
{
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", config.socketPath.c_str());
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("ECU: no bus port at " + config.socketPath);
    const std::string join = "join " + config.bus + "\n";
    if (::send(fd, join.data(), join.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(join.size()))
        throw std::runtime_error("ECU: cannot join");
    // Nothing is put on the bus for the ECU before the port has taken the join.
    std::string reply;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n')
        reply += c;
    if (reply != "ok")
        throw std::runtime_error("ECU: join refused: " + reply);
    reader = std::thread([this] { read_loop(); });
    transmitter = std::thread([this] { transmit_loop(); });
}

inline cIsoEcu::~cIsoEcu()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    changed.notify_all();
    ::shutdown(fd, SHUT_RDWR);
    reader.join();
    transmitter.join();
    ::close(fd);
}

inline void cIsoEcu::set_handler(std::function<bytes_t(const bytes_t&)> handler_)
{
    std::lock_guard<std::mutex> guard(lock);
    handler = std::move(handler_);
}

inline void cIsoEcu::set_faults(const sFaults& faults_)
{
    std::lock_guard<std::mutex> guard(lock);
    faults = faults_;
}

inline std::vector<cIsoEcu::bytes_t> cIsoEcu::requests(size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> guard(lock);
    changed.wait_for(guard, timeout, [&] { return done.size() >= count; });
    return done;
}

inline std::vector<cIsoEcu::sSeen> cIsoEcu::seen() const
{
    std::lock_guard<std::mutex> guard(lock);
    return seenFrames;
}

inline std::vector<cIsoEcu::bytes_t> cIsoEcu::sent() const
{
    std::lock_guard<std::mutex> guard(lock);
    return sentFrames;
}

inline void cIsoEcu::send(const bytes_t& message)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        answers.push_back(message);
    }
    changed.notify_all();
}

inline bool cIsoEcu::idle(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, timeout, [&] { return answers.empty() && !transmitting; });
}

inline void cIsoEcu::put(const bytes_t& payload)
{
    bytes_t frame = payload;
    if (config.pad && frame.size() < 8)
        frame.resize(8, config.padByte);
    char head[48];
    std::snprintf(head, sizeof head, "send %x %d ", config.txId, config.id29 ? 1 : 0);
    const std::string line = head + iso_ecu_detail::hex(frame) + "\n";
    {
        std::lock_guard<std::mutex> guard(lock);
        sentFrames.push_back(frame);
    }
    std::lock_guard<std::mutex> guard(writeLock);
    (void)!::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
}

// Called with `lock` held.
inline void cIsoEcu::flow_control(uint8_t status)
{
    const bytes_t fc{static_cast<uint8_t>(0x30 | status), config.bs, config.stmin};
    lock.unlock();
    put(fc);
    lock.lock();
}

inline void cIsoEcu::read_loop()
{
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return;
        pending.append(buffer, static_cast<size_t>(got));
        size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            std::istringstream line(pending.substr(0, end));
            pending.erase(0, end + 1);
            std::string kind, id, ext, data;
            uint32_t micros = 0;
            line >> kind;
            if (kind != "frame")
                continue; // the answers to our sends
            line >> id >> ext >> data >> micros;
            on_frame(static_cast<uint32_t>(std::stoul(id, nullptr, 16)), iso_ecu_detail::unhex(data), micros);
        }
    }
}

inline void cIsoEcu::on_frame(uint32_t id, const bytes_t& payload, uint32_t micros)
{
    std::unique_lock<std::mutex> guard(lock);
    seenFrames.push_back({id, payload, micros});
    if (id != config.rxId || payload.empty())
        return;
    const uint8_t type = payload[0] >> 4;
    switch (type) {
    case 0: { // single frame
        const size_t length = payload[0] & 0x0F;
        if (length == 0 || length > payload.size() - 1)
            return;
        receiving = false;
        done.emplace_back(payload.begin() + 1, payload.begin() + 1 + static_cast<long>(length));
        answers.push_back(handler ? handler(done.back()) : bytes_t{});
        break;
    }
    case 1: { // first frame
        if (payload.size() < 8)
            return;
        ++firstFrames;
        rxExpected = (payload[0] & 0x0Fu) << 8 | payload[1];
        rxBuffer.assign(payload.begin() + 2, payload.end());
        rxSn = 1;
        rxBlock = 0;
        receiving = true;
        if (faults.noFlowControlFrom != 0 && firstFrames >= faults.noFlowControlFrom)
            return;
        for (unsigned i = 0; i < faults.waitsBeforeCts; ++i)
            flow_control(1);
        flow_control(faults.overflow ? 2 : 0);
        return;
    }
    case 2: { // consecutive frame
        if (!receiving)
            return;
        if ((payload[0] & 0x0F) != rxSn) {
            receiving = false;
            return;
        }
        rxSn = (rxSn + 1) & 0x0F;
        const size_t n = std::min(payload.size() - 1, rxExpected - rxBuffer.size());
        rxBuffer.insert(rxBuffer.end(), payload.begin() + 1, payload.begin() + 1 + static_cast<long>(n));
        if (rxBuffer.size() >= rxExpected) {
            receiving = false;
            done.push_back(rxBuffer);
            answers.push_back(handler ? handler(rxBuffer) : bytes_t{});
            break;
        }
        if (config.bs != 0 && ++rxBlock == config.bs) {
            rxBlock = 0;
            flow_control(0);
        }
        return;
    }
    case 3: // flow control for what the ECU sends
        fcArrived = true;
        fcStatus = payload[0] & 0x0F;
        fcBs = payload.size() > 1 ? payload[1] : 0;
        fcStmin = payload.size() > 2 ? payload[2] : 0;
        break;
    default:
        return;
    }
    guard.unlock();
    changed.notify_all();
}

inline void cIsoEcu::transmit_loop()
{
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        changed.wait(guard, [&] { return stopping || !answers.empty(); });
        if (stopping)
            return;
        const bytes_t message = answers.front();
        transmitting = true;
        guard.unlock();
        if (!message.empty())
            transmit(message);
        guard.lock();
        answers.pop_front();
        transmitting = false;
        changed.notify_all();
    }
}

// Returns false when the transfer was given up (no flow control, OVERFLOW, a fault).
inline bool cIsoEcu::transmit(const bytes_t& message)
{
    if (message.size() <= 7) {
        bytes_t sf{static_cast<uint8_t>(message.size())};
        sf.insert(sf.end(), message.begin(), message.end());
        put(sf);
        return true;
    }
    sFaults f;
    {
        std::lock_guard<std::mutex> guard(lock);
        f = faults;
        fcArrived = false;
    }
    bytes_t ff{static_cast<uint8_t>(0x10 | (message.size() >> 8 & 0x0F)), static_cast<uint8_t>(message.size())};
    ff.insert(ff.end(), message.begin(), message.begin() + 6);
    put(ff);
    size_t at = 6;
    uint8_t sn = 1;
    unsigned cfs = 0;
    for (;;) {
        uint8_t bs = 0, stmin = 0;
        {
            // Wait for CTS; WAIT frames restart the wait.
            std::unique_lock<std::mutex> guard(lock);
            for (;;) {
                if (!changed.wait_for(guard, std::chrono::seconds(1), [&] { return stopping || fcArrived; }) || stopping)
                    return false;
                fcArrived = false;
                if (fcStatus == 0)
                    break;
                if (fcStatus != 1)
                    return false;
            }
            bs = fcBs;
            stmin = fcStmin;
        }
        for (unsigned block = 0; at < message.size() && (bs == 0 || block < bs); ++block) {
            std::this_thread::sleep_for(iso_ecu_detail::separation(stmin));
            ++cfs;
            if (f.stopAfterCfs != 0 && cfs > f.stopAfterCfs)
                return false;
            const uint8_t pci = static_cast<uint8_t>(0x20 | (f.wrongSnAt == cfs ? (sn + 1) & 0x0F : sn));
            const size_t n = std::min<size_t>(7, message.size() - at);
            bytes_t cf{pci};
            cf.insert(cf.end(), message.begin() + static_cast<long>(at), message.begin() + static_cast<long>(at + n));
            put(cf);
            at += n;
            sn = (sn + 1) & 0x0F;
        }
        if (at >= message.size())
            return true;
    }
}
