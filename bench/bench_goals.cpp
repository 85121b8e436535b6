// The host's budget on the interface, each figure with the ratio it is judged by:
// - inbound 8-byte CAN messages to PassThruReadMsgs (100 a call), end to end through the simulated
//   link (with the firmware producing them meanwhile, and from a backlog the firmware produced
//   before) and through the library alone (frames handed to the link manager as the reader
//   would), with one and with four channels receiving at once;
// - a paced 10,000-message write at 500 kbit/s: the host's CPU against the time on the bus and
//   against what one wake-up per confirmation costs on this machine, and the interval between
//   frames against the frame time;
// - resident memory per channel after a large write, at 1, 10 and 50 channels across devices.
// The write and the memory run against vfsim processes, so that this process is the host alone.
// The ratios between benchmarks come from the JSON output:
//   bench_goals --benchmark_out=goals.json --benchmark_out_format=json && scripts/bench_ratios goals.json
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>
#include <poll.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "fw_can_bus.h"
#include "fw_config.h"
#include "fw_firmware.h"
#include "fw_frames.h"
#include "j2534.h"
#include "pt_chan_normal.h"
#include "pt_device.h"
#include "pt_dll.h"
#include "bench_support.h"
#include "sim_link.h"
#include "vf_simulator.h"
#include "vfsim_process.h"

namespace {

using steady = std::chrono::steady_clock;

constexpr uint32_t kPerChannel = 20000;
constexpr uint32_t kPerCall = 100;
constexpr uint32_t kWriteMessages = 10000;
constexpr uint32_t kCanSlots = 7;

PASSTHRU_MSG can_msg(uint32_t id, uint32_t protocol = CAN)
{
    PASSTHRU_MSG msg{};
    msg.ProtocolID = protocol;
    msg.DataSize = 12;
    for (int i = 0; i < 4; ++i)
        msg.Data[i] = static_cast<uint8_t>(id >> (24 - 8 * i));
    return msg;
}

// The process's memory in KiB from /proc/self/statm: resident, or (all) everything it reserved.
long memory_kib(bool all = false)
{
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            pages = resident = 0;
        std::fclose(statm);
    }
    return (all ? pages : resident) * (sysconf(_SC_PAGESIZE) / 1024);
}

// The process's CPU time and its context switches: the switches count the wake-ups, which a
// loaded machine makes dearer but not more frequent.
struct sUsage {
    double cpuSeconds;
    double switches;
};

double thread_cpu_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

sUsage process_usage()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return {seconds(usage.ru_utime) + seconds(usage.ru_stime), static_cast<double>(usage.ru_nvcsw + usage.ru_nivcsw)};
}

// The fully equipped interface simulated in this process, a device open on it and CAN channels.
struct sInProcess : sSimulatedInterface {
    explicit sInProcess(unsigned channels)
    {
        ok = PassThruOpen(nullptr, &deviceId) == STATUS_NOERROR;
        for (unsigned i = 0; ok && i < channels; ++i) {
            uint32_t id = 0;
            ok = PassThruConnect(deviceId, CAN_CH1 + i, 0, 500000, &id) == STATUS_NOERROR;
            if (ok) {
                channelIds.push_back(id);
                addresses.push_back(address_of(id));
            }
        }
    }
    ~sInProcess()
    {
        PassThruClose(deviceId);
    }

    uint32_t deviceId = 0;
    std::vector<uint32_t> channelIds;
    std::vector<cQuarnAddress> addresses;
    bool ok = false;
};

// Holds the threads of a run, started ahead of it, until the timed part begins.
class cStartGate {
public:
    void wait()
    {
        std::unique_lock<std::mutex> guard(lock);
        opened.wait(guard, [this] { return isOpen; });
    }
    void open()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            isOpen = true;
        }
        opened.notify_all();
    }

private:
    std::mutex lock;
    std::condition_variable opened;
    bool isOpen = false;
};

// Times the reads of kPerChannel messages on every channel, one thread each, while `produce` hands
// them in on a thread of its own, after `prepare` ran untimed. The threads start before the clock
// and the time ends with the last read, so that what is reported is the reads alone.
template <typename Prepare, typename Produce>
void time_inbound(benchmark::State& state, const std::vector<uint32_t>& channelIds, Prepare prepare, Produce produce)
{
    double seconds = 0;
    for (auto _ : state) {
        prepare();
        cStartGate gate;
        std::atomic<bool> failed{false};
        std::vector<steady::time_point> finished(channelIds.size());
        std::vector<std::thread> readers;
        for (size_t i = 0; i < channelIds.size(); ++i)
            readers.emplace_back([&, i] {
                std::vector<PASSTHRU_MSG> out(kPerCall);
                gate.wait();
                for (uint32_t taken = 0; taken < kPerChannel && !failed;) {
                    uint32_t n = std::min(kPerCall, kPerChannel - taken);
                    if (PassThruReadMsgs(channelIds[i], out.data(), &n, 5000) != STATUS_NOERROR || n == 0)
                        failed = true;
                    taken += n;
                }
                finished[i] = steady::now();
            });
        std::thread producer([&] {
            gate.wait();
            produce();
        });
        const auto start = steady::now();
        gate.open();
        for (auto& reader : readers)
            reader.join();
        producer.join();
        if (failed) {
            state.SkipWithError("PassThruReadMsgs failed");
            return;
        }
        const double run =
            std::chrono::duration<double>(*std::max_element(finished.begin(), finished.end()) - start).count();
        seconds += run;
        state.SetIterationTime(run);
    }
    const double total = static_cast<double>(state.iterations()) * kPerChannel * channelIds.size();
    state.counters["msgs_per_s"] = total / seconds;
    state.SetItemsProcessed(static_cast<int64_t>(total));
}

// One and four channels, each run's figure the median of five, since a shared machine moves single
// runs a lot; scripts/bench_ratios takes the ratios between the medians.
void inbound_runs(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Arg(1)->Arg(4)->ArgName("channels")->Iterations(10)->Repetitions(5)->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond)->UseManualTime();
}

// The payload of every inbound message.
sim_bytes_t inbound_data()
{
    const PASSTHRU_MSG msg = can_msg(0x7E8);
    return sim_bytes_t(msg.Data, msg.Data + msg.DataSize);
}

// kPerChannel messages on every channel from the firmware, the channels in turn.
void firmware_sends_all(const sInProcess& interface, const sim_bytes_t& data)
{
    for (uint32_t i = 0; i < kPerChannel; ++i)
        for (const cQuarnAddress& address : interface.addresses)
            interface.firmware->send_inbound(address, 0, data);
}

// Runs `body` with an interface of the benchmark's number of channels.
template <typename Body>
void on_interface(benchmark::State& state, Body body)
{
    sInProcess interface(static_cast<unsigned>(state.range(0)));
    if (!interface.ok) {
        state.SkipWithError("open or connect failed");
        return;
    }
    body(interface);
}

void BM_InboundEndToEnd(benchmark::State& state)
{
    const sim_bytes_t data = inbound_data();
    on_interface(state, [&](sInProcess& interface) {
        time_inbound(state, interface.channelIds, [] {}, [&] { firmware_sends_all(interface, data); });
    });
}
BENCHMARK(BM_InboundEndToEnd)->Apply(inbound_runs);

// The same through the simulated link, with the firmware's side out of the timing: the messages
// wait in the simulator's held link and are let go when the clock starts, so that what is timed is
// the link's system calls and the library, as after a burst on the bus.
void BM_InboundBacklog(benchmark::State& state)
{
    const sim_bytes_t data = inbound_data();
    on_interface(state, [&](sInProcess& interface) {
        time_inbound(
            state, interface.channelIds,
            [&] {
                interface.sim->hold(eSimLink::main, true);
                firmware_sends_all(interface, data);
            },
            [&] { interface.sim->hold(eSimLink::main, false); });
    });
}
BENCHMARK(BM_InboundBacklog)->Apply(inbound_runs);

// The library's own path: frames go straight to the link manager, as its reader hands them on.
void BM_InboundLibraryOnly(benchmark::State& state)
{
    on_interface(state, [&](sInProcess& interface) {
        cPassThruDevice* device = quarnDLL.find_device(interface.deviceId).get();
        std::vector<sim_bytes_t> frames;
        for (const cQuarnAddress& address : interface.addresses)
            frames.push_back(
                inbound_frame(resource_header(eSimLink::main, address, cInboundData, 0, 0),
                              data_record(0, 0, 0, inbound_data())));
        time_inbound(state, interface.channelIds, [] {}, [&] {
            for (uint32_t i = 0; i < kPerChannel; ++i)
                for (const sim_bytes_t& frame : frames)
                    device->fifo.frame_accept(frame.data(), static_cast<unsigned>(frame.size()));
        });
    });
}
BENCHMARK(BM_InboundLibraryOnly)->Apply(inbound_runs);

// Devices on vfsim processes, one per root, with CAN channels spread over them.
struct sDevices {
    sDevices(unsigned channels, std::vector<std::string> options)
    {
        setenv("TROVEX_BUILD_DIR", TROVEX_BUILD_DIR, 0);
        const unsigned devices = (channels + kCanSlots - 1) / kCanSlots;
        for (unsigned d = 0; d < devices; ++d) {
            roots.push_back(scratch_root());
            sims.push_back(std::make_unique<cVfsimProcess>(roots.back(), options));
            setenv(sim_link::kRootVariable, roots.back().c_str(), 1);
            uint32_t id = 0;
            if (PassThruOpen(nullptr, &id) != STATUS_NOERROR)
                return;
            deviceIds.push_back(id);
        }
        // Memory freed by earlier runs goes back first, so that what the channels reuse counts.
        malloc_trim(0);
        before = memory_kib();
        reservedBefore = memory_kib(true);
        for (unsigned c = 0; c < channels; ++c) {
            uint32_t id = 0;
            if (PassThruConnect(deviceIds[c / kCanSlots], CAN_CH1 + c % kCanSlots, 0, 500000, &id) != STATUS_NOERROR)
                return;
            channelIds.push_back(id);
        }
        // What the channels reserve, before the writers' own threads reserve their stacks and heaps.
        reservedByChannels = memory_kib(true) - reservedBefore;
        ok = true;
    }
    ~sDevices()
    {
        for (uint32_t id : deviceIds)
            PassThruClose(id);
        sims.clear();
        std::error_code ignored;
        for (const std::string& root : roots)
            std::filesystem::remove_all(root, ignored);
    }

    std::vector<std::string> roots;
    std::vector<std::unique_ptr<cVfsimProcess>> sims;
    std::vector<uint32_t> deviceIds;
    std::vector<uint32_t> channelIds;
    long before = 0;
    long reservedBefore = 0;
    long reservedByChannels = 0;
    bool ok = false;
};

// The messages of one write on channel c of the devices, which is CAN_CH1 + c % kCanSlots: 40 MB
// of caller records, built before the write is timed.
std::vector<PASSTHRU_MSG> write_messages(size_t c)
{
    return std::vector<PASSTHRU_MSG>(kWriteMessages, can_msg(0x123, CAN_CH1 + static_cast<uint32_t>(c % kCanSlots)));
}

bool write_all(const sDevices& devices, size_t c, std::vector<PASSTHRU_MSG>& msgs, uint32_t timeout)
{
    uint32_t n = kWriteMessages;
    return PassThruWriteMsgs(devices.channelIds[c], msgs.data(), &n, timeout) == STATUS_NOERROR && n == kWriteMessages;
}

// The time one message of the write holds the simulated bus.
double frame_time_us(uint32_t baud)
{
    const PASSTHRU_MSG msg = can_msg(0x123);
    const sim_bytes_t frame(msg.Data, msg.Data + msg.DataSize);
    return std::chrono::duration<double, std::micro>(frame_time(frame, false, baud)).count();
}

// What this machine charges a thread that sleeps until a record arrives, once per frame time, as
// the reader sleeps until each confirmation of a paced write: a poll and a receive on a socket,
// woken by a datagram sent from another thread. The write's CPU is judged against it, since the
// confirmations come one per frame and every one must be read (scripts/bench_ratios).

void BM_RecordWakeFloor(benchmark::State& state)
{
    constexpr int kWakes = 5000;
    const auto interval = std::chrono::duration_cast<steady::duration>(std::chrono::duration<double, std::micro>(
        frame_time_us(500000)));
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) != 0) {
        state.SkipWithError("socketpair failed");
        return;
    }
    double perWake = 0;
    for (auto _ : state) {
        double cpu = 0;
        std::thread reader([&] {
            const double before = thread_cpu_seconds();
            char record[64];
            for (int i = 0; i < kWakes; ++i) {
                pollfd ready{fds[0], POLLIN, 0};
                if (poll(&ready, 1, -1) != 1 || recv(fds[0], record, sizeof record, MSG_DONTWAIT) <= 0)
                    break;
            }
            cpu = thread_cpu_seconds() - before;
        });
        auto due = steady::now();
        for (int i = 0; i < kWakes; ++i) {
            due += interval;
            std::this_thread::sleep_until(due);
            if (send(fds[1], "r", 1, MSG_NOSIGNAL) != 1)
                break;
        }
        reader.join();
        perWake = cpu * 1e6 / kWakes;
    }
    close(fds[0]);
    close(fds[1]);
    state.counters["cpu_us_per_wake"] = perWake;
    state.counters["one_wake_per_frame_pct"] = perWake * 100.0 / frame_time_us(500000);
}
BENCHMARK(BM_RecordWakeFloor)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PacedWriteCpu(benchmark::State& state)
{
    sDevices devices(1, {"--no-analog", "--lin=none"});
    if (!devices.ok) {
        state.SkipWithError("open or connect failed");
        return;
    }
    double busSeconds = 0, cpuSeconds = 0, switches = 0;
    std::vector<PASSTHRU_MSG> msgs = write_messages(0);
    for (auto _ : state) {
        const sUsage before = process_usage();
        const auto start = steady::now();
        if (!write_all(devices, 0, msgs, 30000)) {
            state.SkipWithError("PassThruWriteMsgs failed");
            return;
        }
        busSeconds += std::chrono::duration<double>(steady::now() - start).count();
        const sUsage after = process_usage();
        cpuSeconds += after.cpuSeconds - before.cpuSeconds;
        switches += after.switches - before.switches;
    }
    const double writes = static_cast<double>(state.iterations());
    state.counters["switches_per_msg"] = switches / (writes * kWriteMessages);
    state.counters["bus_ms"] = busSeconds * 1e3 / writes;
    state.counters["host_cpu_ms"] = cpuSeconds * 1e3 / writes;
    state.counters["cpu_vs_bus_pct"] = cpuSeconds * 100.0 / busSeconds;
    state.counters["frame_interval_us"] = busSeconds * 1e6 / (writes * kWriteMessages);
    state.counters["interval_vs_frame_time"] = busSeconds * 1e6 / (writes * kWriteMessages) / frame_time_us(500000);
    state.counters["cpu_us_per_msg"] = cpuSeconds * 1e6 / (writes * kWriteMessages);
}
BENCHMARK(BM_PacedWriteCpu)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ChannelMemoryAfterWrite(benchmark::State& state)
{
    const unsigned channels = static_cast<unsigned>(state.range(0));
    sDevices devices(channels, {"--no-analog", "--lin=none", "--no-pacing"});
    if (!devices.ok) {
        state.SkipWithError("open or connect failed");
        return;
    }
    for (auto _ : state) {
        std::vector<std::thread> writers;
        std::atomic<bool> failed{false};
        for (size_t c = 0; c < devices.channelIds.size(); ++c)
            writers.emplace_back([&devices, c, &failed] {
                std::vector<PASSTHRU_MSG> msgs = write_messages(c);
                if (!write_all(devices, c, msgs, 20000))
                    failed = true;
            });
        for (auto& writer : writers)
            writer.join();
        if (failed) {
            state.SkipWithError("PassThruWriteMsgs failed");
            return;
        }
    }
    state.counters["rss_kib_per_channel"] = static_cast<double>(memory_kib() - devices.before) / channels;
    state.counters["vm_kib_per_channel"] = static_cast<double>(devices.reservedByChannels) / channels;
}
BENCHMARK(BM_ChannelMemoryAfterWrite)->Arg(1)->Arg(10)->Arg(50)->ArgName("channels")->Iterations(1)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
