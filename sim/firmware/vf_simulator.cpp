#include "vf_simulator.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

#include "sim_root.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Records taken from one link per round at least, so that a busy link does not starve the others.
constexpr unsigned kRecordsPerRound = 64;
// A producer that sent a round itself this recently is flooding the link: a new head it queues
// waits for its next round, or for the loop's tick, instead of waking the loop, whose send would
// only split the round in two.
constexpr auto kFloodGrace = std::chrono::microseconds(200);
constexpr int kFloodTickMs = 1;

[[noreturn]] void fail(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

void close_fd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// A driver record travels with the bytes it uses: its length word and its frame.
template <typename Record>
sim_bytes_t record_of(const sim_bytes_t& frame)
{
    if (frame.size() > sizeof(Record::data))
        throw std::length_error("frame does not fit its driver record");
    sim_bytes_t record(offsetof(Record, data) + frame.size());
    const uint32_t length = static_cast<uint32_t>(frame.size());
    memcpy(record.data() + offsetof(Record, length), &length, sizeof length);
    std::copy(frame.begin(), frame.end(), record.begin() + offsetof(Record, data));
    return record;
}

// A driver record from the host, as its batch carried it: its length field must fit the record,
// and it must carry either exactly the bytes it uses or the whole record.
sHostFrame decode_record(eSimLink link, const uint8_t* bytes, size_t size, bool counted)
{
    uint32_t length = 0;
    sim_bytes_t frame;
    if (size >= sizeof length) {
        memcpy(&length, bytes + offsetof(CAN_OUTBOUND_MSG, length), sizeof length);
        const size_t carried = std::min({size_t{length}, size - sizeof length, kOutboundRecordData});
        const uint8_t* data = bytes + offsetof(CAN_OUTBOUND_MSG, data);
        frame.assign(data, data + carried);
    }
    const bool wellFormed = counted && length <= kOutboundRecordData &&
                            (size == sizeof length + length || size == sizeof(CAN_OUTBOUND_MSG));
    return sHostFrame(link, clock_type::now(), std::move(frame), wellFormed);
}

} // namespace

cVfSimulator::cVfSimulator(const sSimConfig& config_) : config(config_), started(clock_type::now())
{
    try {
        make_directories(config.root + "/dev");
        for (const sSystemFile& file : kSystemFiles)
            write_root_file(config.root, file.path, file.value);
        if (::pipe2(wakeFds, O_CLOEXEC | O_NONBLOCK) != 0)
            fail("pipe");
        create_record_link(eSimLink::main);
        if (config.analog)
            create_record_link(eSimLink::analog);
        if (config.usbLIN)
            create_lin_link(eSimLink::usbLIN);
        if (config.usbLINe)
            create_lin_link(eSimLink::usbLINe);
        thread = std::thread(&cVfSimulator::run, this);
    } catch (...) {
        release();
        throw;
    }
}

cVfSimulator::~cVfSimulator()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        running = false;
    }
    wake();
    thread.join();
    release();
}

void cVfSimulator::release()
{
    for (eSimLink id : kSimLinks) {
        sLink& link = at(id);
        if (!link.present)
            continue;
        close_fd(link.connFd);
        close_fd(link.listenFd);
        close_fd(link.slaveFd);
        close_fd(link.masterFd);
        if (link.control != nullptr) {
            ::munmap(link.control, sim_link::kControlPageSize);
            link.control = nullptr;
            ::unlink(sim_link::control_path(link.native).c_str());
        }
        ::unlink(link.native.c_str());
        link.present = false;
    }
    for (const sSystemFile& file : kSystemFiles)
        ::unlink((config.root + file.path).c_str());
    close_fd(wakeFds[0]);
    close_fd(wakeFds[1]);
}

void cVfSimulator::create_record_link(eSimLink id)
{
    sLink& link = at(id);
    link.native = config.root + link_device_path(id);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (link.native.size() >= sizeof address.sun_path)
        throw std::length_error("simulator root too long for a socket path: " + config.root);
    memcpy(address.sun_path, link.native.c_str(), link.native.size() + 1);
    ::unlink(link.native.c_str());
    link.present = true;
    link.listenFd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (link.listenFd < 0 || ::bind(link.listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(link.listenFd, 8) != 0)
        fail("listen on " + link.native);

    const std::string page = sim_link::control_path(link.native);
    const int fd = ::open(page.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        fail("create " + page);
    void* mapped = MAP_FAILED;
    if (::ftruncate(fd, sim_link::kControlPageSize) == 0)
        mapped = ::mmap(nullptr, sim_link::kControlPageSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED)
        fail("map " + page);
    link.control = new (mapped) sim_link::sLinkControl{};
}

void cVfSimulator::create_lin_link(eSimLink id)
{
    sLink& link = at(id);
    link.native = config.root + link_device_path(id);
    link.present = true;
    link.masterFd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char slave[64];
    if (link.masterFd < 0 || ::grantpt(link.masterFd) != 0 || ::unlockpt(link.masterFd) != 0 ||
        ::ptsname_r(link.masterFd, slave, sizeof slave) != 0)
        fail("pseudo-terminal");
    ::fcntl(link.masterFd, F_SETFL, ::fcntl(link.masterFd, F_GETFL) | O_NONBLOCK);
    link.slaveFd = ::open(slave, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (link.slaveFd < 0)
        fail(std::string("open ") + slave);
    // Raw until the host sets the line up, so nothing the firmware sends is echoed or held in lines.
    termios raw{};
    ::tcgetattr(link.slaveFd, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(link.slaveFd, TCSANOW, &raw);
    ::unlink(link.native.c_str());
    if (::symlink(slave, link.native.c_str()) != 0)
        fail("symlink " + link.native);
    link.slp = std::make_unique<cLineDisciplineSLP>([this, id](const void* frame, unsigned length) {
        const auto* bytes = static_cast<const uint8_t*>(frame);
        events.push_back({sEvent::eKind::frame, id, {id, clock_type::now(), sim_bytes_t(bytes, bytes + length), true}});
    });
}

void cVfSimulator::set_model(std::shared_ptr<cFirmwareModel> model_)
{
    std::lock_guard<std::mutex> guard(modelLock);
    model = std::move(model_);
}

void cVfSimulator::set_system_file(const std::string& path, const std::string& value)
{
    write_root_file(config.root, path, value);
}

void cVfSimulator::remove_system_file(const std::string& path)
{
    ::unlink((config.root + path).c_str());
}

void cVfSimulator::send_frame(eSimLink link, const sim_bytes_t& frame, std::chrono::milliseconds delay)
{
    send_frame_at(link, frame, clock_type::now() + delay);
}

void cVfSimulator::send_frame_at(eSimLink link, const sim_bytes_t& frame, clock_type::time_point due)
{
    switch (link) {
    case eSimLink::main:
        enqueue(link, record_of<CAN_INBOUND_MSG>(frame), due);
        return;
    case eSimLink::analog:
        enqueue(link, record_of<ADC_INDATA_STRUCT>(frame), due);
        return;
    case eSimLink::usbLIN:
    case eSimLink::usbLINe:
        break;
    }
    if (frame.size() > 0xFFFF)
        throw std::length_error("frame too long for an SLP header");
    sim_bytes_t encoded(frame.size() + cLineDisciplineSLP::kHeaderSize);
    {
        std::lock_guard<std::mutex> guard(lock);
        if (!at(link).slp)
            return;
        at(link).slp->stream_encode(encoded.data(), frame.data(), static_cast<unsigned>(frame.size()));
    }
    enqueue(link, std::move(encoded), due);
}

void cVfSimulator::send_record(eSimLink link, const sim_bytes_t& record, std::chrono::milliseconds delay)
{
    if (!is_record_link(link))
        throw std::invalid_argument("records travel on the main and analog links");
    enqueue(link, record, clock_type::now() + delay);
}

void cVfSimulator::send_bytes(eSimLink link, const sim_bytes_t& bytes, std::chrono::milliseconds delay)
{
    if (is_record_link(link))
        throw std::invalid_argument("bytes travel on the LIN links");
    enqueue(link, bytes, clock_type::now() + delay);
}

// Ordered by due time; among equal times, in the order sent. Frames mostly come in due order, so
// the place is sought from the back: a backlog costs nothing per frame. The loop sends them, many
// per call; it is woken only when the first frame of a link changes, not for frames behind it.
void cVfSimulator::enqueue(eSimLink id, sim_bytes_t bytes, clock_type::time_point due)
{
    std::lock_guard<std::mutex> guard(lock);
    sLink& link = at(id);
    if (!link.present)
        return;
    auto position = link.outgoing.end();
    while (position != link.outgoing.begin() && std::prev(position)->due > due)
        --position;
    // A LIN item cut short stays first.
    if (position == link.outgoing.begin() && position != link.outgoing.end() && position->sent > 0)
        ++position;
    const bool first = position == link.outgoing.begin();
    link.outgoing.insert(position, sOutgoing{due, std::move(bytes)});
    // The loop itself sends what its dispatch queued as soon as the dispatch is over.
    if (link.held || std::this_thread::get_id() == loopThread)
        return;
    const auto now = clock_type::now();
    const bool flooding = now < link.floodUntil;
    if (first && !flooding) {
        wake();
    } else if (link.outgoing.size() > kRecordsPerRound) {
        // A producer faster than the host sends a round itself, and so goes at the host's pace.
        flush(id, now);
        link.floodUntil = now + kFloodGrace;
        // The loop learns of the flood, and ticks while it lasts.
        if (!flooding)
            wake();
    }
}

// Sends what is due, never blocking; the rest waits for the link to drain.
void cVfSimulator::flush(eSimLink id, clock_type::time_point now)
{
    sLink& link = at(id);
    while (!link.held && !link.outgoing.empty() && link.outgoing.front().due <= now) {
        sOutgoing& item = link.outgoing.front();
        const int fd = is_record_link(id) ? link.connFd : link.masterFd;
        if (fd < 0) {
            // Nobody holds the link: what the firmware sends now is lost, as on the interface.
            link.outgoing.pop_front();
            continue;
        }
        if (is_record_link(id)) {
            if (!send_records(id, now))
                return;
            continue;
        }
        const ssize_t n = ::write(fd, item.bytes.data() + item.sent, item.bytes.size() - item.sent);
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            link.outgoing.pop_front();
            continue;
        }
        if (n <= 0)
            return;
        item.sent += static_cast<size_t>(n);
        if (item.sent == item.bytes.size())
            link.outgoing.pop_front();
    }
}

bool cVfSimulator::send_records(eSimLink id, clock_type::time_point now)
{
    sLink& link = at(id);
    sim_link::cOutgoingBatch batch;
    for (auto it = link.outgoing.begin(); it != link.outgoing.end() && it->due <= now; ++it)
        if (!batch.add(it->bytes.data(), it->bytes.size()))
            break;
    const ssize_t n = batch.send(link.connFd);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return false;
    if (n < 0) {
        drop_connection(id);
        return false;
    }
    link.outgoing.erase(link.outgoing.begin(), link.outgoing.begin() + batch.records());
    return true;
}

void cVfSimulator::wake()
{
    const char byte = 1;
    if (::write(wakeFds[1], &byte, 1) < 0) {
        // A full pipe already wakes the loop.
    }
}

void cVfSimulator::hold(eSimLink link, bool held)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        at(link).held = held;
    }
    wake();
}

void cVfSimulator::stall(eSimLink link, bool stalled)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        at(link).stalled = stalled;
    }
    wake();
}

void cVfSimulator::refuse_opens(eSimLink link, bool refused)
{
    std::lock_guard<std::mutex> guard(lock);
    at(link).refused = refused;
}

void cVfSimulator::take_records_per_write(eSimLink link, unsigned records)
{
    std::lock_guard<std::mutex> guard(lock);
    if (at(link).control != nullptr)
        at(link).control->recordsPerWrite.store(records);
}

void cVfSimulator::cut(eSimLink link)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        if (is_record_link(link))
            drop_connection(link);
        else
            unplug(link);
    }
    // The model hears of it on the simulator's thread.
    wake();
}

bool cVfSimulator::connected(eSimLink link) const
{
    std::lock_guard<std::mutex> guard(lock);
    return is_record_link(link) ? at(link).connFd >= 0 : at(link).masterFd >= 0;
}

void cVfSimulator::drop_connection(eSimLink id)
{
    sLink& link = at(id);
    if (link.connFd < 0)
        return;
    // The poll thread may still hold the socket in its wait; shutting it down first ends the
    // connection for the host at once, not when that wait returns.
    ::shutdown(link.connFd, SHUT_RDWR);
    close_fd(link.connFd);
    link.outgoing.clear();
    events.push_back({sEvent::eKind::closed, id, {}});
}

void cVfSimulator::unplug(eSimLink id)
{
    sLink& link = at(id);
    if (link.masterFd < 0)
        return;
    close_fd(link.slaveFd);
    close_fd(link.masterFd);
    ::unlink(link.native.c_str());
    link.outgoing.clear();
    events.push_back({sEvent::eKind::closed, id, {}});
}

void cVfSimulator::accept_opener(eSimLink id)
{
    sLink& link = at(id);
    const int fd = ::accept4(link.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return;
    // A host that closed the link before it opened again has gone, as the driver knows at once:
    // what it sent before is taken first, and its end of file ends the old connection.
    if (link.connFd >= 0)
        receive_records(id, true);
    const bool admitted = link.connFd < 0 && !link.refused;
    const char greeting = admitted ? sim_link::kAdmitted : sim_link::kRefused;
    const bool greeted = ::send(fd, &greeting, 1, MSG_NOSIGNAL) == 1;
    if (!admitted || !greeted) {
        ::close(fd);
        return;
    }
    link.connFd = fd;
    events.push_back({sEvent::eKind::opened, id, {}});
}

void cVfSimulator::receive_records(eSimLink id, bool all)
{
    // One byte more than a batch, so that an oversized datagram shows.
    if (receiveBuffer.empty())
        receiveBuffer.resize(sim_link::kBatchBytes + 1);
    unsigned taken = 0;
    do {
        const ssize_t n = ::recv(at(id).connFd, receiveBuffer.data(), receiveBuffer.size(), MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        // An empty datagram is the host's end of file.
        if (n <= 0) {
            drop_connection(id);
            return;
        }
        taken += take_batch(id, receiveBuffer.data(), static_cast<size_t>(n));
    } while ((all || taken < kRecordsPerRound) && at(id).connFd >= 0);
}

unsigned cVfSimulator::take_batch(eSimLink id, const uint8_t* batch, size_t size)
{
    if (size > sim_link::kBatchBytes) {
        events.push_back({sEvent::eKind::frame, id, decode_record(id, batch, size, false)});
        return 1;
    }
    unsigned records = 0;
    for (size_t at = 0; at < size; ++records) {
        const sim_link::sBatchEntry entry = sim_link::next_in_batch(batch, size, at);
        events.push_back({sEvent::eKind::frame, id, decode_record(id, entry.bytes, entry.size, entry.counted)});
    }
    return records;
}

void cVfSimulator::receive_bytes(eSimLink id)
{
    sLink& link = at(id);
    uint8_t bytes[cLineDisciplineSLP::kBufferSize];
    const ssize_t n = ::read(link.masterFd, bytes, sizeof bytes);
    if (n > 0)
        link.slp->stream_accept(bytes, static_cast<unsigned>(n));
}

void cVfSimulator::run()
{
    std::vector<pollfd> fds;
    std::vector<std::pair<eFdRole, eSimLink>> roles;
    std::vector<sEvent> taken;
    std::unique_lock<std::mutex> guard(lock);
    loopThread = std::this_thread::get_id();
    while (running) {
        const auto now = clock_type::now();
        fds.assign(1, {wakeFds[0], POLLIN, 0});
        roles.assign(1, {eFdRole::wake, eSimLink::main});
        int timeout = -1;
        for (eSimLink id : kSimLinks) {
            sLink& link = at(id);
            if (!link.present)
                continue;
            const bool due = !link.held && !link.outgoing.empty() && link.outgoing.front().due <= now;
            if (!link.held && !link.outgoing.empty() && !due) {
                const auto wait = std::chrono::ceil<std::chrono::milliseconds>(link.outgoing.front().due - now);
                timeout = timeout < 0 ? static_cast<int>(wait.count()) : std::min(timeout, static_cast<int>(wait.count()));
            }
            // A flood's last frames are sent by the tick.
            if (now < link.floodUntil + std::chrono::milliseconds(kFloodTickMs))
                timeout = timeout < 0 ? kFloodTickMs : std::min(timeout, kFloodTickMs);
            const short events_ = static_cast<short>((link.stalled ? 0 : POLLIN) | (due ? POLLOUT : 0));
            if (link.listenFd >= 0) {
                fds.push_back({link.listenFd, POLLIN, 0});
                roles.emplace_back(eFdRole::listen, id);
            }
            if (link.connFd >= 0) {
                fds.push_back({link.connFd, events_, 0});
                roles.emplace_back(eFdRole::connection, id);
            }
            if (link.masterFd >= 0) {
                fds.push_back({link.masterFd, events_, 0});
                roles.emplace_back(eFdRole::master, id);
            }
        }
        guard.unlock();
        const int ready = ::poll(fds.data(), fds.size(), timeout);
        guard.lock();
        if (!running)
            break;
        for (size_t i = 0; ready > 0 && i < fds.size(); ++i) {
            const short revents = fds[i].revents;
            if (revents == 0)
                continue;
            const eSimLink id = roles[i].second;
            switch (roles[i].first) {
            case eFdRole::wake: {
                char drain[64];
                while (::read(wakeFds[0], drain, sizeof drain) > 0) {
                }
                break;
            }
            case eFdRole::listen:
                accept_opener(id);
                break;
            case eFdRole::connection:
                // Still the descriptor polled: a cut in between closed it and maybe a new opener took its number.
                if (at(id).connFd != fds[i].fd)
                    break;
                if (revents & POLLIN)
                    receive_records(id, false);
                else if (revents & (POLLHUP | POLLERR | POLLNVAL))
                    drop_connection(id);
                break;
            case eFdRole::master:
                if (at(id).masterFd == fds[i].fd && (revents & POLLIN))
                    receive_bytes(id);
                break;
            }
        }
        for (eSimLink id : kSimLinks)
            if (at(id).present)
                flush(id, clock_type::now());
        taken.clear();
        taken.swap(events);
        guard.unlock();
        dispatch(taken);
        guard.lock();
        // What the dispatch answered goes out now, not after another wait.
        for (eSimLink id : kSimLinks)
            if (at(id).present)
                flush(id, clock_type::now());
    }
}

void cVfSimulator::dispatch(std::vector<sEvent>& pending)
{
    if (pending.empty())
        return;
    std::shared_ptr<cFirmwareModel> current;
    {
        std::lock_guard<std::mutex> guard(modelLock);
        current = model;
    }
    for (sEvent& event : pending) {
        switch (event.kind) {
        case sEvent::eKind::frame:
            frameLog.add(event.frame);
            if (event.frame.wellFormed && !answer_by_rule(event.frame) && current)
                current->host_frame(*this, event.frame);
            break;
        case sEvent::eKind::opened:
            if (current)
                current->link_opened(*this, event.link);
            break;
        case sEvent::eKind::closed:
            if (current)
                current->link_closed(*this, event.link);
            break;
        }
    }
}

bool cVfSimulator::answer_by_rule(const sHostFrame& frame)
{
    if (!frame.has_header())
        return false;
    const std::optional<sAnswerRule> rule = answers.take(frame.command(), frame.device_address());
    if (!rule)
        return false;
    switch (rule->action) {
    case sAnswerRule::eAction::answer:
        send_frame(frame.link, reply_frame(frame, rule->bytes), rule->delay);
        return true;
    case sAnswerRule::eAction::answerRaw:
        send_frame(frame.link, rule->bytes, rule->delay);
        return true;
    case sAnswerRule::eAction::silent:
        return true;
    default: // the firmware model's own kinds
        return false;
    }
}
