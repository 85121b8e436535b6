#include "control_server.h"

#include "fw_control.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <cstdio>
#include <map>
#include <optional>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace {

// A line longer than this is no command; the client is dropped.
constexpr size_t kMaxLine = 64 * 1024;

// Thrown by cArgs for a missing or malformed argument; execute() turns it into an err reply.
struct sUsage : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Takes the words of a line from left to right, so the order of the calls is the order of the
// arguments.
class cArgs {
public:
    explicit cArgs(const std::string& line) : in(line) {}

    // Skips blanks first, so trailing spaces do not count as another argument.
    bool more()
    {
        in >> std::ws;
        return !in.eof();
    }
    std::string word(const char* what)
    {
        std::string w;
        if (!(in >> w))
            throw sUsage(std::string("missing ") + what);
        return w;
    }
    // Base 0 accepts decimal, 0x for hex and a leading 0 for octal, so 010 is 8. strtoul would
    // accept a minus sign and wrap the value, hence the check of the first character; errno is
    // cleared because only an overflow sets it.
    unsigned long number(const char* what)
    {
        const std::string w = word(what);
        char* end = nullptr;
        errno = 0;
        const unsigned long value = std::strtoul(w.c_str(), &end, 0);
        if (*end != '\0' || errno != 0 || w[0] == '-')
            throw sUsage(std::string("bad ") + what + " '" + w + "'");
        return value;
    }
    eSimLink link()
    {
        eSimLink id;
        const std::string w = word("link");
        if (!link_from_name(w, id))
            throw sUsage("unknown link '" + w + "'");
        return id;
    }
    // A lone "-" stands for no bytes, since an empty word cannot be written on the line.
    sim_bytes_t hex(const char* what)
    {
        const std::string w = word(what);
        sim_bytes_t bytes;
        if (w != "-" && !from_hex(w, bytes))
            throw sUsage(std::string("bad hex ") + what);
        return bytes;
    }
    bool on_off()
    {
        const std::string w = word("on|off");
        if (w != "on" && w != "off")
            throw sUsage("expected on or off");
        return w == "on";
    }
    std::optional<quarn_address> address()
    {
        const std::string w = word("address");
        if (w == "*")
            return std::nullopt;
        unsigned board = 0;
        unsigned addr = 0;
        char tail = 0;
        // Exactly two conversions may succeed: 12:34 gives board 0x12 and addr 0x34, while 12:34z
        // also fills tail, makes three and is refused.
        if (std::sscanf(w.c_str(), "%x:%x%c", &board, &addr, &tail) != 2 || board > 0xFF || addr > 0xFF)
            throw sUsage("bad address '" + w + "' (BB:AA in hex, or *)");
        return quarn_address{static_cast<uint8_t>(board), static_cast<uint8_t>(addr)};
    }
    std::chrono::milliseconds optional_ms()
    {
        return std::chrono::milliseconds(more() ? number("delay") : 0);
    }
    // Keeps blanks inside the text, unlike word(); empty when nothing is left.
    std::string rest()
    {
        in >> std::ws;
        std::string r;
        std::getline(in, r);
        return r;
    }

private:
    std::istringstream in;
};

} // namespace

cControlServer::cControlServer(cSimulatedInterface& iface, const std::string& socketPath_,
                               std::function<void()> on_quit_)
    : sim(iface.sim()), fw(iface.fw()), socketPath(socketPath_), on_quit(std::move(on_quit_))
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its terminating zero, so one that fills sun_path exactly is refused
    // as well.
    if (socketPath.size() >= sizeof address.sun_path)
        throw std::length_error("control socket path too long: " + socketPath);
    memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    ::unlink(socketPath.c_str());
    // The old socket file is unlinked before this, as bind() fails on a path that exists.
    listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd < 0 || ::bind(listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd, 4) != 0 || ::pipe2(wakeFds, O_CLOEXEC) != 0) {
        // Saved first, because close() may overwrite errno.
        const int error = errno;
        if (listenFd >= 0)
            ::close(listenFd);
        throw std::system_error(error, std::generic_category(), "control socket " + socketPath);
    }
    // Started last, since run() polls the descriptors opened above.
    thread = std::thread(&cControlServer::run, this);
}

// The byte in the pipe wakes the poll, which has no timeout. The join must come before the
// descriptors close, as the thread uses them until it ends.
cControlServer::~cControlServer()
{
    const char byte = 1;
    if (::write(wakeFds[1], &byte, 1) < 0) {
        // The pipe was empty; a failed write cannot happen here.
    }
    thread.join();
    ::close(listenFd);
    ::close(wakeFds[0]);
    ::close(wakeFds[1]);
    ::unlink(socketPath.c_str());
}

void cControlServer::run()
{
    std::map<int, std::string> clients; // descriptor, bytes of an unfinished line
    for (;;) {
        // Rebuilt each turn with the pipe at 0, the listener at 1 and the clients from 2. A client
        // accepted below is first polled on the next turn.
        std::vector<pollfd> fds = {{wakeFds[0], POLLIN, 0}, {listenFd, POLLIN, 0}};
        for (const auto& client : clients)
            fds.push_back({client.first, POLLIN, 0});
        // After an interrupted poll the revents are still 0, so the turn does nothing and the loop
        // polls again.
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            break;
        if (fds[0].revents != 0)
            break;
        if (fds[1].revents & POLLIN) {
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            // Creates the entry with an empty buffer, which is what adds the client to the next
            // poll.
            if (fd >= 0)
                clients[fd];
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            // A hang-up or error counts too: the read below then returns 0 or fails, and the
            // client is closed.
            if (fds[i].revents == 0)
                continue;
            const int fd = fds[i].fd;
            char buffer[4096];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            std::string& pending = clients[fd];
            if (n > 0)
                pending.append(buffer, static_cast<size_t>(n));
            bool quit = false;
            // One read may bring several lines, which run in order, or part of one: "pi" waits in
            // pending until "ng" and a newline follow.
            for (size_t end; !quit && (end = pending.find('\n')) != std::string::npos;) {
                std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                const std::string reply = execute(line) + "\n";
                // MSG_NOSIGNAL keeps a client that has gone away from killing the process with
                // SIGPIPE.
                if (::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) < 0)
                    break;
                quit = line == "quit";
            }
            // Called after the reply to quit has been sent, and on this thread. The callback must
            // not destroy the server, whose destructor would then join its own thread.
            if (quit && on_quit)
                on_quit();
            if (n <= 0 || pending.size() > kMaxLine) {
                ::close(fd);
                // Ends the life of pending, which refers into the map, so nothing may use it after
                // this.
                clients.erase(fd);
            }
        }
    }
    for (const auto& client : clients)
        ::close(client.first);
}

std::string cControlServer::execute(const std::string& line)
{
    using std::chrono::milliseconds;
    constexpr char kFirmwarePrefix[] = "fw ";
    if (line.compare(0, sizeof kFirmwarePrefix - 1, kFirmwarePrefix) == 0)
        return firmware_control(fw, line.substr(sizeof kFirmwarePrefix - 1));
    try {
        cArgs args(line);
        if (!args.more())
            return "err empty line";
        const std::string command = args.word("command");
        std::ostringstream reply;
        reply << "ok";
        if (command == "ping" || command == "quit") {
        } else if (command == "frames") {
            reply << ' ' << sim.log().size();
        } else if (command == "frame") {
            const size_t index = args.number("index");
            const auto frames = sim.log().frames();
            if (index >= frames.size())
                return "err no frame " + std::to_string(index);
            const sHostFrame& f = frames[index];
            const auto at = std::chrono::duration_cast<std::chrono::microseconds>(f.time - sim.start_time());
            reply << ' ' << link_name(f.link) << ' ' << at.count() << ' ' << (f.wellFormed ? 1 : 0) << ' '
                  << (f.bytes.empty() ? "-" : to_hex(f.bytes));
        } else if (command == "wait") {
            const size_t count = args.number("count");
            const milliseconds timeout(args.number("timeout"));
            if (!sim.log().wait_for(count, timeout))
                return "err timeout with " + std::to_string(sim.log().size()) + " frames";
            reply << ' ' << sim.log().size();
        } else if (command == "clear-log") {
            sim.log().clear();
        } else if (command == "send-frame" || command == "send-record" || command == "send-bytes") {
            const eSimLink link = args.link();
            const sim_bytes_t bytes = args.hex("bytes");
            const milliseconds delay = args.optional_ms();
            if (command == "send-frame")
                sim.send_frame(link, bytes, delay);
            else if (command == "send-record")
                sim.send_record(link, bytes, delay);
            else
                sim.send_bytes(link, bytes, delay);
        } else if (command == "answer" || command == "answer-raw" || command == "silent") {
            sAnswerRule rule;
            rule.command = static_cast<uint16_t>(args.number("command"));
            rule.address = args.address();
            if (command == "silent") {
                rule.action = sAnswerRule::eAction::silent;
            } else {
                rule.action = command == "answer" ? sAnswerRule::eAction::answer : sAnswerRule::eAction::answerRaw;
                rule.bytes = args.hex("bytes");
                // The protocol's answer is what follows the header; the rule's is a whole frame.
                if (rule.action == sAnswerRule::eAction::answer)
                    rule.bytes.insert(rule.bytes.begin(), kWireHeaderSize, 0);
                rule.delay = args.optional_ms();
            }
            if (args.more())
                rule.times = static_cast<int>(args.number("times"));
            sim.script().add(rule);
        } else if (command == "clear-scripts") {
            sim.script().clear();
        } else if (command == "hold" || command == "stall" || command == "refuse") {
            const eSimLink link = args.link();
            const bool on = args.on_off();
            if (command == "hold")
                sim.hold(link, on);
            else if (command == "stall")
                sim.stall(link, on);
            else
                sim.refuse_opens(link, on);
        } else if (command == "take") {
            const eSimLink link = args.link();
            sim.take_records_per_write(link, static_cast<unsigned>(args.number("records")));
        } else if (command == "cut") {
            sim.cut(args.link());
        } else if (command == "connected") {
            reply << ' ' << (sim.connected(args.link()) ? 1 : 0);
        } else if (command == "file") {
            const std::string path = args.word("path");
            sim.set_system_file(path, args.rest() + "\n");
        } else if (command == "remove-file") {
            sim.remove_system_file(args.word("path"));
        } else {
            return "err unknown command '" + command + "'";
        }
        if (args.more())
            return "err trailing arguments";
        return reply.str();
    } catch (const std::exception& error) {
        return std::string("err ") + error.what();
    }
}
