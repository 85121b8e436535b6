#include "fw_bus_port.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kMaxLine = 1024;
// A client that does not read what it is sent is dropped rather than let the output grow.
constexpr size_t kMaxOutput = 4 * 1024 * 1024;
constexpr size_t kMaxPayload = 8;
constexpr uint32_t kMax29BitId = 0x1FFFFFFF;
constexpr uint32_t kMax11BitId = 0x7FF;

[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// The whole text must be consumed: "7FF" gives 2047, "7FG" is refused. Eight hex digits are the
// most that fit 32 bits.
bool parse_hex_number(const std::string& text, uint32_t& value)
{
    if (text.empty() || text.size() > 8)
        return false;
    char* end = nullptr;
    value = static_cast<uint32_t>(std::strtoul(text.c_str(), &end, 16));
    return *end == '\0';
}

} // namespace

cBusPort::cBusPort(cFirmware& firmware_, const std::string& socketPath_) : firmware(firmware_), socketPath(socketPath_)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof address.sun_path)
        throw std::runtime_error("bus port path too long: " + socketPath);
    // The length check above leaves room for the terminating zero that strcpy writes.
    std::strcpy(address.sun_path, socketPath.c_str());
    ::unlink(socketPath.c_str());
    // The path was unlinked first because bind fails on one that exists. Non-blocking, so that
    // accept4 cannot stall the thread when a pending connection has gone.
    listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd < 0)
        fail("bus port socket");
    if (::bind(listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(listenFd, 8) != 0)
        fail("bus port bind");
    if (::pipe2(wakeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        fail("bus port pipe");
    firmware.set_bus_observer([this](const sBusFrame& frame) { observe(frame); });
    thread = std::thread([this] { run(); });
}

cBusPort::~cBusPort()
{
    // The observer goes first: set_bus_observer() waits for the firmware's lock, so a peer_send()
    // under way has finished with this object. Then the flag is set before the wake, since the
    // poll has no timeout and join would otherwise wait forever.
    firmware.set_bus_observer({});
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    wake();
    thread.join();
    for (sClient& client : clients)
        ::close(client.fd);
    ::close(listenFd);
    ::close(wakeFds[0]);
    ::close(wakeFds[1]);
    ::unlink(socketPath.c_str());
}

void cBusPort::wake()
{
    // The result can be ignored: if the pipe is full, a wake is already pending.
    const char byte = 0;
    (void)!::write(wakeFds[1], &byte, 1);
}

void cBusPort::queue(sClient& client, const std::string& line)
{
    // The caller holds the lock. The client is only marked here, because callers still hold a
    // reference to it or iterate over the list; run() removes it.
    if (client.out.size() + line.size() + 1 > kMaxOutput) {
        client.dead = true;
        return;
    }
    client.out += line;
    client.out += '\n';
}

void cBusPort::observe(const sBusFrame& frame)
{
    char head[64];
    std::snprintf(head, sizeof head, "frame %x %d ", frame.id(), frame.extended ? 1 : 0);
    const sim_bytes_t payload = frame.payload();
    const std::string line = head + (payload.empty() ? std::string("-") : to_hex(payload)) + " " +
                             std::to_string(frame.timestamp);
    {
        std::lock_guard<std::mutex> guard(lock);
        for (sClient& client : clients)
            if (!(frame.fromPeer && frame.peer == client.peer) && client.bus == frame.bus)
                queue(client, line);
    }
    wake();
}

void cBusPort::execute(sClient& client, const std::string& line)
{
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (command == "join") {
        std::string bus;
        if (!(in >> bus)) {
            std::lock_guard<std::mutex> guard(lock);
            queue(client, "err missing bus");
            return;
        }
        // A mistyped name would be a bus of its own, silent for good.
        if (!firmware.is_bus(bus)) {
            std::lock_guard<std::mutex> guard(lock);
            queue(client, "err no such bus: " + bus);
            return;
        }
        std::lock_guard<std::mutex> guard(lock);
        client.bus = bus;
        queue(client, "ok");
        return;
    }
    if (command == "send") {
        std::string idText, extText, hexText;
        uint32_t id = 0;
        sim_bytes_t payload;
        in >> idText >> extText >> hexText;
        const bool extended = extText == "1";
        std::string why;
        if (client.bus.empty())
            why = "join a bus first";
        else if (!parse_hex_number(idText, id) || (extText != "0" && extText != "1") ||
                 id > (extended ? kMax29BitId : kMax11BitId))
            why = "bad identifier";
        else if (hexText.empty() || (hexText != "-" && !from_hex(hexText, payload)) || payload.size() > kMaxPayload)
            why = "bad payload";
        if (!why.empty()) {
            std::lock_guard<std::mutex> guard(lock);
            queue(client, "err " + why);
            return;
        }
        firmware.peer_transmit(client.bus, id, payload, extended, client.peer);
        std::lock_guard<std::mutex> guard(lock);
        queue(client, "ok");
        return;
    }
    std::lock_guard<std::mutex> guard(lock);
    queue(client, "err unknown command");
}

void cBusPort::run()
{
    for (;;) {
        std::vector<pollfd> fds{{wakeFds[0], POLLIN, 0}, {listenFd, POLLIN, 0}};
        {
            std::lock_guard<std::mutex> guard(lock);
            if (stopping)
                return;
            for (sClient& client : clients)
                fds.push_back({client.fd, static_cast<short>(POLLIN | (client.out.empty() ? 0 : POLLOUT)), 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            return;
        char drain[64];
        while (::read(wakeFds[0], drain, sizeof drain) > 0) {
        }
        if ((fds[1].revents & POLLIN) != 0) {
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                std::lock_guard<std::mutex> guard(lock);
                clients.push_back({});
                clients.back().fd = fd;
                clients.back().peer = ++lastPeer;
            }
        }
        // Clients are only added and removed on this thread, so the iteration needs no lock.
        size_t index = 2;
        for (auto it = clients.begin(); it != clients.end(); ++it, ++index) {
            sClient& client = *it;
            if (index >= fds.size())
                break;
            const short events = fds[index].revents;
            if ((events & (POLLIN | POLLHUP | POLLERR)) != 0) {
                char buffer[4096];
                const ssize_t got = ::read(client.fd, buffer, sizeof buffer);
                if (got <= 0 && !(got < 0 && (errno == EAGAIN || errno == EINTR))) {
                    std::lock_guard<std::mutex> guard(lock);
                    client.dead = true;
                } else if (got > 0) {
                    client.in.append(buffer, static_cast<size_t>(got));
                    size_t end;
                    while ((end = client.in.find('\n')) != std::string::npos) {
                        const std::string line = client.in.substr(0, end);
                        client.in.erase(0, end + 1);
                        execute(client, line);
                    }
                    if (client.in.size() > kMaxLine) {
                        std::lock_guard<std::mutex> guard(lock);
                        client.dead = true;
                    }
                }
            }
            std::lock_guard<std::mutex> guard(lock);
            if (!client.out.empty()) {
                const ssize_t put = ::send(client.fd, client.out.data(), client.out.size(), MSG_NOSIGNAL);
                if (put > 0)
                    client.out.erase(0, static_cast<size_t>(put));
                else if (put < 0 && errno != EAGAIN && errno != EINTR)
                    client.dead = true;
            }
        }
        std::lock_guard<std::mutex> guard(lock);
        for (auto it = clients.begin(); it != clients.end();) {
            if (it->dead) {
                ::close(it->fd);
                it = clients.erase(it);
            } else {
                ++it;
            }
        }
    }
}
