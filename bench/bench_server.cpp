// j2534_server's cost, with the simulated interface (pacing off) in this process and the server as
// its own process on a TCP connection over 127.0.0.1, as a super-server starts it:
// - a PassThruReadVersion round trip through TCP, the server and the library, against the same
//   call made in-process (the difference is the server's share);
// - PassThruReadMsgs of 1000 CAN messages in one call through the server, in messages per second,
//   against the same read in-process.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "fw_config.h"
#include "fw_firmware.h"
#include "j2534.h"
#include "j2534.pb.h"
#include "pt_chan_normal.h"
#include "pt_dll.h"
#include "rpc_frames.h"
#include "bench_support.h"
#include "sim_link.h"
#include "temp_root.h"
#include "vf_simulator.h"

extern char** environ;

namespace {

constexpr uint32_t kReadBlock = 1000;
// Method numbers as they go into the first word of a request header.
enum eMethod : uint32_t { kOpen = 0, kConnect = 2, kReadMsgs = 4, kReadVersion = 11 };

// The fully equipped interface, pacing off, served from this process.
struct sServedInterface : sSimulatedInterface {
    // The firmware address the first CAN channel of a fresh device gets, learnt in-process.
    cQuarnAddress first_can_address()
    {
        // The server's channel lives in another process, where address_of cannot look it up, so a
        // channel opened here stands in for it. The device is closed again before returning, and
        // on a failed open or connect the address is returned as default-constructed.
        uint32_t device = 0, channel = 0;
        cQuarnAddress address;
        if (PassThruOpen(nullptr, &device) == STATUS_NOERROR &&
            PassThruConnect(device, CAN, 0, 500000, &channel) == STATUS_NOERROR)
            address = address_of(channel);
        PassThruClose(device);
        return address;
    }

    void send_inbound(const cQuarnAddress& address, uint32_t count)
    {
        // The first four bytes are the CAN identifier, high byte first (0x7E8), and the other
        // eight are the data.
        static const sim_bytes_t data = {0, 0, 0x07, 0xE8, 1, 2, 3, 4, 5, 6, 7, 8};
        for (uint32_t i = 0; i < count; ++i)
            firmware->send_inbound(address, 0, data);
    }

};

// One j2534_server on one accepted connection, the connection on its descriptors 0, 1 and 2.
class cServerConnection {
public:
    // Makes both ends of a TCP connection in one thread, then starts the server on the accepted
    // end and keeps the other in fd. Connecting before accepting does not block, because the
    // kernel completes the connection from the listen backlog. A failed step that is checked
    // throws std::runtime_error.
    explicit cServerConnection(const std::string& root)
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays 0, so bind picks a free one. getsockname then writes it into the same
        // structure, which the connect below uses.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("listen");
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("connect");
        // Requests are small and each waits for its answer, so TCP_NODELAY keeps Nagle's algorithm
        // from adding delay to the measured round trip.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ::close(listener);

        // This is the server's whole environment; nothing is inherited from the benchmark. The
        // root variable points its library at the interface simulated in this process.
        std::vector<std::string> env = {std::string("LD_LIBRARY_PATH=" TROVEX_BUILD_DIR "/sim"),
                                        std::string(sim_link::kRootVariable) + "=" + root};
        // The pointers lead into the strings of env, so env must be complete before this and must
        // outlive the spawn. The list ends with a null pointer.
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = TROVEX_BUILD_DIR "/server/j2534_server";
        char* argv[] = {program.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // dup2 clears close-on-exec on the copies, so these three descriptors survive the exec
        // while the original sockets do not. If the server inherited the client end, closing fd
        // here would not give it an end of input.
        for (int target : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
            posix_spawn_file_actions_adddup2(&actions, accepted, target);
        // posix_spawn returns the error number itself, so 0 means started. The accepted socket is
        // closed here in either case, which leaves the server's copies as the only ones.
        const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(accepted);
        if (spawned != 0)
            throw std::runtime_error("cannot start " + program);
    }
    // The connection is closed first so that the server sees the end of its input and can exit.
    // Waiting first would block while the server still waited for a request.
    ~cServerConnection()
    {
        ::close(fd);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }

    // Sends one request and blocks for its answer, so at most one is outstanding. The request
    // header holds the method, the body size and the tag at offsets 0, 4 and 8; of the response
    // header, the body size at 8 and the tag at 12 are used. False means the transport or the
    // parsing failed; the method's own status is in the response's retval, which callers check
    // separately.
    bool call(uint32_t method, const google::protobuf::Message& request, google::protobuf::Message& response)
    {
        const std::string body = request.SerializePartialAsString();
        std::string frame(kRequestHeaderSize, '\0');
        auto* header = reinterpret_cast<uint8_t*>(frame.data());
        put_rpc_word(header, method);
        put_rpc_word(header + 4, static_cast<uint32_t>(body.size()));
        // The tag goes up before use, so the first request carries 1. An answer with another tag
        // fails the call.
        put_rpc_word(header + 8, ++tag);
        frame += body;
        // Header and body go out in one write, and a short write counts as a failure rather than
        // being continued.
        if (::write(fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size()))
            return false;
        uint8_t answer[kResponseHeaderSize];
        if (!read_exactly(answer, sizeof answer) || rpc_word(answer + 12) != tag)
            return false;
        // An answer with no body gives size 0, for which read_exactly succeeds without touching
        // the socket.
        std::string encoded(rpc_word(answer + 8), '\0');
        return read_exactly(reinterpret_cast<uint8_t*>(encoded.data()), encoded.size()) &&
               response.ParsePartialFromString(encoded);
    }

    // Returns 0 when either the call or the open itself fails.
    uint32_t open_device()
    {
        j2534::PassThruOpenRequest request;
        request.set_deviceid(true);
        j2534::PassThruOpenResponse response;
        return call(kOpen, request, response) && response.retval() == STATUS_NOERROR ? response.deviceid() : 0;
    }

private:
    bool read_exactly(uint8_t* into, size_t wanted)
    {
        // TCP keeps no message boundaries, so a header or body may come in pieces. Both an error
        // and a closed connection (n of 0) end the read as a failure.
        for (size_t got = 0; got < wanted;) {
            const ssize_t n = ::read(fd, into + got, wanted - got);
            if (n <= 0)
                return false;
            got += static_cast<size_t>(n);
        }
        return true;
    }

    int fd = -1;
    pid_t pid = -1;
    uint32_t tag = 0;
};

void BM_ReadVersionInProcess(benchmark::State& state)
{
    sServedInterface interface;
    uint32_t device = 0;
    if (PassThruOpen(nullptr, &device) != STATUS_NOERROR) {
        state.SkipWithError("open failed");
        return;
    }
    char firmware[80], dll[80], api[80];
    for (auto _ : state)
        if (PassThruReadVersion(device, firmware, dll, api) != STATUS_NOERROR) {
            state.SkipWithError("PassThruReadVersion failed");
            break;
        }
    PassThruClose(device);
}
BENCHMARK(BM_ReadVersionInProcess)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ReadVersionThroughServer(benchmark::State& state)
{
    sServedInterface interface;
    // Declared after the interface, so the server is shut down and reaped while the simulator it
    // uses still runs.
    cServerConnection server(interface.root);
    const uint32_t device = server.open_device();
    j2534::PassThruReadVersionRequest request;
    request.set_deviceid(device);
    request.set_pfirmwareversion("");
    request.set_pdllversion("");
    request.set_papiversion("");
    j2534::PassThruReadVersionResponse response;
    for (auto _ : state)
        if (!server.call(kReadVersion, request, response) || response.retval() != STATUS_NOERROR) {
            state.SkipWithError("PassThruReadVersion failed");
            break;
        }
}
BENCHMARK(BM_ReadVersionThroughServer)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ReadMsgs1000InProcess(benchmark::State& state)
{
    sServedInterface interface;
    uint32_t device = 0, channel = 0;
    if (PassThruOpen(nullptr, &device) != STATUS_NOERROR ||
        PassThruConnect(device, CAN, 0, 500000, &channel) != STATUS_NOERROR) {
        state.SkipWithError("open or connect failed");
        return;
    }
    const cQuarnAddress address = address_of(channel);
    std::vector<PASSTHRU_MSG> msgs(kReadBlock);
    for (auto _ : state) {
        // Queueing the messages is kept off the clock. Some may still be on their way to the
        // channel when timing resumes, and the read's timeout of 5000 ms leaves time for them.
        state.PauseTiming();
        interface.send_inbound(address, kReadBlock);
        state.ResumeTiming();
        uint32_t n = kReadBlock;
        if (PassThruReadMsgs(channel, msgs.data(), &n, 5000) != STATUS_NOERROR || n != kReadBlock) {
            state.SkipWithError("PassThruReadMsgs failed");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kReadBlock);
    PassThruClose(device);
}
BENCHMARK(BM_ReadMsgs1000InProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadMsgs1000ThroughServer(benchmark::State& state)
{
    sServedInterface interface;
    // This has to come before the server opens the device: it closes its own device first, and the
    // server's first CAN channel then gets the same address.
    const cQuarnAddress address = interface.first_can_address();
    cServerConnection server(interface.root);
    j2534::PassThruConnectRequest connect;
    connect.set_deviceid(server.open_device());
    connect.set_protocolid(CAN);
    connect.set_flags(0);
    connect.set_baudrate(500000);
    connect.set_channelid(true);
    j2534::PassThruConnectResponse connected;
    if (!server.call(kConnect, connect, connected) || connected.retval() != STATUS_NOERROR) {
        state.SkipWithError("connect failed");
        return;
    }
    j2534::PassThruReadMsgsRequest request;
    request.set_channelid(connected.channelid());
    request.set_pmsg(true);
    request.set_nummsgs(kReadBlock);
    request.set_timeout(5000);
    j2534::PassThruReadMsgsResponse response;
    for (auto _ : state) {
        state.PauseTiming();
        interface.send_inbound(address, kReadBlock);
        state.ResumeTiming();
        // Parsing clears the response first, so messages of earlier iterations do not add up and
        // the count must be exactly kReadBlock each time.
        if (!server.call(kReadMsgs, request, response) || response.retval() != STATUS_NOERROR ||
            response.pmsg_size() != static_cast<int>(kReadBlock)) {
            state.SkipWithError("PassThruReadMsgs failed");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kReadBlock);
}
BENCHMARK(BM_ReadMsgs1000ThroughServer)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
