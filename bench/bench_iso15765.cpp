// ISO 15765 on the host:
// - consecutive frames a second through the reassembly on the reader's path (frames handed to
//   the link manager as the reader would, the simulator out of the way), 4095-byte messages;
// - the time from the last consecutive frame on the bus to the complete 4095-byte message in
//   PassThruReadMsgs, with the firmware model in this process;
// - a write of DataSize 4095 at 500 kbit/s with STmin 0 to a test ECU: the host's CPU against the
//   time on the bus (vfsim and the ECU run as processes of their own).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "fw_config.h"
#include "fw_firmware.h"
#include "fw_frames.h"
#include "j2534.h"
#include "pt_chan_iso15765_classes.h"
#include "pt_device.h"
#include "pt_dll.h"
#include "bench_support.h"
#include "can_msg.h"
#include "sim_link.h"
#include "vf_simulator.h"
#include "vfsim_process.h"

namespace {

using steady = std::chrono::steady_clock;

constexpr uint32_t kPeer = 0x7E8;
constexpr uint32_t kOwn = 0x7E0;
// The largest length that fits the 12-bit length field of a first frame (0xFFF).
constexpr size_t kLongest = 4095;
constexpr uint32_t kMessagesPerRun = 20;

bool start_filter(uint32_t channel)
{
    const PASSTHRU_MSG mask = can_msg(0xFFFFFFFF, {}, ISO15765), pattern = can_msg(kPeer, {}, ISO15765), flow = can_msg(kOwn, {}, ISO15765);
    uint32_t FilterID = 0;
    return PassThruStartMsgFilter(channel, FLOW_CONTROL_FILTER, &mask, &pattern, &flow, &FilterID) ==
           STATUS_NOERROR;
}

// The frames of a 4095-byte message of the peer, as the data bytes of CAN frames.
std::vector<sim_bytes_t> segmented(size_t length)
{
    std::vector<sim_bytes_t> frames;
    // The shift binds before the OR: for 4095 (0xFFF) the two header bytes become 0x1F and 0xFF.
    // The remaining six bytes are the first of the payload.
    frames.push_back({static_cast<uint8_t>(0x10 | length >> 8), static_cast<uint8_t>(length), 0, 1, 2, 3, 4, 5});
    uint8_t sn = 1;
    // The first frame carried 6 bytes and each further one carries up to 7, so 4095 bytes need 585
    // consecutive frames. The last starts at offset 4094 and holds a single payload byte; the rest
    // is padding. The sequence number starts at 1 and wraps from 15 to 0.
    for (size_t at = 6; at < length; at += 7, sn = (sn + 1) & 0x0F)
        frames.push_back({static_cast<uint8_t>(0x20 | sn), 1, 2, 3, 4, 5, 6, 7});
    return frames;
}

// An ISO15765 channel with one flow-control filter on the firmware model in this process.
struct sInProcess : sSimulatedInterface {
    sInProcess()
    {
        // The && chain stops at the first failure, so ok is true only with the device open, the
        // channel connected and the filter started.
        ok = PassThruOpen(nullptr, &deviceId) == STATUS_NOERROR &&
             PassThruConnect(deviceId, ISO15765, 0, 500000, &channelId) == STATUS_NOERROR && start_filter(channelId);
        if (ok) {
            channel = dynamic_cast<cMixedCAN*>(quarnDLL.find_channel(channelId).get());
            // The filter map is read under the channel's lock. The filter started above is the one
            // this fresh channel has, so begin() yields its id, which the reassembly benchmark
            // puts into its frames.
            held_lock<const Lock> guard(channel->isoLock);
            filterId = channel->flowControlFilters.begin()->first;
        }
    }
    ~sInProcess()
    {
        // This body runs before the base class is destroyed, so the device closes while the
        // simulated interface still exists.
        PassThruClose(deviceId);
    }

    uint32_t deviceId = 0;
    uint32_t channelId = 0;
    uint32_t filterId = 0;
    cMixedCAN* channel = nullptr;
    bool ok = false;
};

// Reads `messages` complete messages (each after its notice); false when a read failed.
bool read_messages(uint32_t channel, uint32_t messages)
{
    // Two slots, so that one call can return a notice together with its message.
    PASSTHRU_MSG msgs[2];
    for (uint32_t got = 0; got < messages;) {
        uint32_t n = 2;
        const int32_t status = PassThruReadMsgs(channel, msgs, &n, 5000);
        // A timeout may still come with fewer messages than asked for, so it is tolerated as long
        // as n is not zero. An empty result ends the run as failed.
        if (status != STATUS_NOERROR && status != ERR_TIMEOUT)
            return false;
        if (n == 0)
            return false;
        // Notices are skipped: a message counts if its RxStatus is 0 and it has the full 4099
        // bytes, the 4 identifier bytes plus 4095 of payload.
        for (uint32_t i = 0; i < n; ++i)
            got += msgs[i].RxStatus == 0 && msgs[i].DataSize == 4 + kLongest ? 1 : 0;
    }
    return true;
}

void BM_IsoReassemblyFramesPerSecond(benchmark::State& state)
{
    sInProcess interface;
    if (!interface.ok) {
        state.SkipWithError("open, connect or filter failed");
        return;
    }
    cPassThruDevice* device = quarnDLL.find_device(interface.deviceId).get();
    std::vector<sim_bytes_t> frames;
    for (const sim_bytes_t& data : segmented(kLongest))
        frames.push_back(
            inbound_frame(resource_header(eSimLink::main, interface.channel->iso_address(), cInboundData, 0, 0),
                          data_record(interface.filterId, 0, 0, can_message(kPeer, data))));
    double seconds = 0;
    for (auto _ : state) {
        const auto start = steady::now();
        std::thread producer([&] {
            for (uint32_t m = 0; m < kMessagesPerRun; ++m)
                for (const sim_bytes_t& frame : frames)
                    device->fifo.frame_accept(frame.data(), static_cast<unsigned>(frame.size()));
        });
        const bool read = read_messages(interface.channelId, kMessagesPerRun);
        producer.join();
        seconds += std::chrono::duration<double>(steady::now() - start).count();
        if (!read) {
            state.SkipWithError("PassThruReadMsgs failed");
            return;
        }
    }
    const double cfs = static_cast<double>(state.iterations()) * kMessagesPerRun * (frames.size() - 1);
    state.counters["cf_per_s"] = cfs / seconds;
    state.SetItemsProcessed(static_cast<int64_t>(cfs));
}
BENCHMARK(BM_IsoReassemblyFramesPerSecond)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IsoLastFrameToReadMsgs(benchmark::State& state)
{
    sInProcess interface;
    if (!interface.ok) {
        state.SkipWithError("open, connect or filter failed");
        return;
    }
    const std::vector<sim_bytes_t> frames = segmented(kLongest);
    const std::string bus = "6/14";
    double total = 0;
    for (auto _ : state) {
        // Everything but the last frame is sent here, which leaves the message one frame short of
        // complete.
        for (size_t i = 0; i + 1 < frames.size(); ++i)
            interface.firmware->peer_send(bus, kPeer, frames[i]);
        PASSTHRU_MSG notice;
        uint32_t n = 1;
        // The notice is taken out first, so that the reader thread's single read returns the
        // complete message and not the notice.
        if (PassThruReadMsgs(interface.channelId, &notice, &n, 5000) != STATUS_NOERROR) {
            state.SkipWithError("no notice");
            return;
        }
        steady::time_point sent, read;
        bool ok = false;
        std::thread reader([&] {
            PASSTHRU_MSG msg;
            uint32_t one = 1;
            ok = PassThruReadMsgs(interface.channelId, &msg, &one, 5000) == STATUS_NOERROR &&
                 msg.DataSize == 4 + kLongest;
            read = steady::now();
        });
        // The reader waits in PassThruReadMsgs before the last frame goes on the bus.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Taken before the send, so the latency includes the firmware model's own work in
        // peer_send.
        sent = steady::now();
        interface.firmware->peer_send(bus, kPeer, frames.back());
        // The join also makes ok and read, which the reader thread wrote, visible here without a
        // lock.
        reader.join();
        if (!ok) {
            state.SkipWithError("no message");
            return;
        }
        const double us = std::chrono::duration<double, std::micro>(read - sent).count();
        total += us;
        // The library expects seconds here.
        state.SetIterationTime(us / 1e6);
    }
    state.counters["latency_us"] = total / static_cast<double>(state.iterations());
}
// Manual time keeps the 2 ms sleep and the earlier frames out of the result. The iteration count
// is fixed, as the library would otherwise choose it from the short manual times.
BENCHMARK(BM_IsoLastFrameToReadMsgs)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

// User plus system time of all threads of this process; RUSAGE_SELF leaves out child processes, so
// vfsim and the ECU do not count.
double process_cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The test ECU as a process of its own; it answers nothing but its flow control (BS 0, STmin 0).
struct sEcuProcess {
    explicit sEcuProcess(const std::string& socket)
    {
        const std::string program = std::string(TROVEX_BUILD_DIR) + "/tests/iso15765_ecu/iso_ecu";
        std::vector<std::string> args{program, socket, "6/14", "7e0", "7e8", "0", "0"};
        // The pointers refer into args, which must stay unchanged until the spawn; the list ends
        // with a null pointer.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        if (::pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's standard output goes into the pipe, and its first output tells the parent
        // that it is up.
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        ok = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        char line[32] = {};
        // Blocks until the ECU prints something. The parent has closed its own write end, so a
        // child that exits silently gives end of file and ok becomes false instead of a hang.
        ok = ok && ::read(out[0], line, sizeof line - 1) > 0;
        ::close(out[0]);
    }
    ~sEcuProcess()
    {
        // Guards the initial -1, which kill would take as every process it may signal. The wait
        // reaps the child so that no zombie remains.
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
    pid_t pid = -1;
    bool ok = false;
};

void BM_Iso4095WriteCpu(benchmark::State& state)
{
    setenv("TROVEX_BUILD_DIR", TROVEX_BUILD_DIR, 0);
    const std::string root = scratch_root();
    cVfsimProcess vfsim(root, {"--no-analog", "--lin=none"});
    sEcuProcess ecu(root + "/vfsim-bus.sock");
    setenv(sim_link::kRootVariable, root.c_str(), 1);
    uint32_t deviceId = 0, channelId = 0;
    if (!ecu.ok || PassThruOpen(nullptr, &deviceId) != STATUS_NOERROR ||
        PassThruConnect(deviceId, ISO15765, 0, 500000, &channelId) != STATUS_NOERROR || !start_filter(channelId)) {
        state.SkipWithError("vfsim, ECU, open, connect or filter failed");
        return;
    }
    const PASSTHRU_MSG msg = can_msg(kOwn, counting(4091), ISO15765); // DataSize 4095
    double busSeconds = 0, cpuSeconds = 0;
    for (auto _ : state) {
        const double cpu = process_cpu_seconds();
        const auto start = steady::now();
        uint32_t n = 1;
        if (PassThruWriteMsgs(channelId, &msg, &n, 10000) != STATUS_NOERROR || n != 1) {
            state.SkipWithError("PassThruWriteMsgs failed");
            break;
        }
        busSeconds += std::chrono::duration<double>(steady::now() - start).count();
        cpuSeconds += process_cpu_seconds() - cpu;
    }
    PassThruClose(deviceId);
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    const double writes = static_cast<double>(state.iterations());
    state.counters["bus_ms"] = busSeconds * 1e3 / writes;
    state.counters["host_cpu_ms"] = cpuSeconds * 1e3 / writes;
    state.counters["cpu_vs_bus_pct"] = cpuSeconds * 100.0 / busSeconds;
}
BENCHMARK(BM_Iso4095WriteCpu)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
