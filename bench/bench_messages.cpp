// Messages through the library and the simulated interface with the firmware model:
// - inbound 8-byte CAN messages per second, from the simulator through the reader thread to
//   PassThruReadMsgs reading 1, 100 or 10000 at a time;
// - a write of 10000 messages with timeout 0 (queued) and with a timeout (sent), pacing off;
// - the resident memory an open, idle channel adds (counters rss_kib and vm_kib).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "fw_config.h"
#include "fw_firmware.h"
#include "j2534.h"
#include "pt_chan_normal.h"
#include "pt_dll.h"
#include "bench_support.h"
#include "sim_link.h"
#include "vf_simulator.h"

namespace {

constexpr uint32_t kBlock = 10000;

PASSTHRU_MSG can_msg(uint32_t protocol, uint32_t id, uint32_t payload)
{
    PASSTHRU_MSG msg{};
    msg.ProtocolID = protocol;
    msg.DataSize = 4 + payload;
    for (int i = 0; i < 4; ++i)
        msg.Data[i] = static_cast<uint8_t>(id >> (24 - 8 * i));
    for (uint32_t i = 0; i < payload; ++i)
        msg.Data[4 + i] = static_cast<uint8_t>(i);
    return msg;
}

// Pages of the process, resident and in all, from /proc/self/statm.
void memory_kib(long& resident, long& virtualSize)
{
    long pages = 0, residentPages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm) {
        if (std::fscanf(statm, "%ld %ld", &pages, &residentPages) != 2)
            pages = residentPages = 0;
        std::fclose(statm);
    }
    const long pageKib = sysconf(_SC_PAGESIZE) / 1024;
    resident = residentPages * pageKib;
    virtualSize = pages * pageKib;
}

// The fully equipped interface with a device opened on it; a CAN channel when asked.
struct sInterface : sSimulatedInterface {
    explicit sInterface(bool connect = true)
    {
        ok = PassThruOpen(nullptr, &deviceId) == STATUS_NOERROR;
        if (ok && connect)
            ok = this->connect();
    }
    ~sInterface()
    {
        PassThruClose(deviceId);
    }

    bool connect()
    {
        if (PassThruConnect(deviceId, CAN, 0, 500000, &channelId) != STATUS_NOERROR)
            return false;
        address = address_of(channelId);
        return true;
    }

    uint32_t deviceId = 0;
    uint32_t channelId = 0;
    cQuarnAddress address;
    bool ok = false;
};

// First, before other runs leave freed memory that the channel's buffers would reuse.
void BM_IdleChannelMemory(benchmark::State& state)
{
    sInterface interface(false);
    if (!interface.ok) {
        state.SkipWithError("open failed");
        return;
    }
    long residentBefore, virtualBefore, residentAfter, virtualAfter;
    memory_kib(residentBefore, virtualBefore);
    if (!interface.connect()) {
        state.SkipWithError("connect failed");
        return;
    }
    memory_kib(residentAfter, virtualAfter);
    for (auto _ : state)
        benchmark::DoNotOptimize(interface.channelId);
    state.counters["rss_kib"] = static_cast<double>(residentAfter - residentBefore);
    state.counters["vm_kib"] = static_cast<double>(virtualAfter - virtualBefore);
}
BENCHMARK(BM_IdleChannelMemory)->Iterations(1);

void BM_InboundToReadMsgs(benchmark::State& state)
{
    sInterface interface;
    if (!interface.ok) {
        state.SkipWithError("open or connect failed");
        return;
    }
    const uint32_t atOnce = static_cast<uint32_t>(state.range(0));
    const PASSTHRU_MSG msg = can_msg(CAN, 0x7E8, 8);
    const sim_bytes_t data(msg.Data, msg.Data + msg.DataSize);
    std::vector<PASSTHRU_MSG> out(atOnce);
    for (auto _ : state) {
        for (uint32_t i = 0; i < kBlock; ++i)
            interface.firmware->send_inbound(interface.address, 0, data);
        for (uint32_t taken = 0; taken < kBlock;) {
            uint32_t n = std::min(atOnce, kBlock - taken);
            const int32_t status = PassThruReadMsgs(interface.channelId, out.data(), &n, 2000);
            if (status != STATUS_NOERROR) {
                state.SkipWithError("PassThruReadMsgs failed");
                return;
            }
            taken += n;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBlock);
}
BENCHMARK(BM_InboundToReadMsgs)->Arg(1)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Write10000(benchmark::State& state)
{
    sInterface interface;
    if (!interface.ok) {
        state.SkipWithError("open or connect failed");
        return;
    }
    const uint32_t timeout = static_cast<uint32_t>(state.range(0));
    std::vector<PASSTHRU_MSG> msgs(kBlock, can_msg(CAN, 0x123, 8));
    // Items are the messages the calls took: after ERR_BUFFER_FULL that is fewer than asked for.
    int64_t sent = 0;
    for (auto _ : state) {
        uint32_t n = kBlock;
        const int32_t status = PassThruWriteMsgs(interface.channelId, msgs.data(), &n, timeout);
        if (status != STATUS_NOERROR && status != ERR_BUFFER_FULL) {
            state.SkipWithError("PassThruWriteMsgs failed");
            return;
        }
        state.counters["taken"] = n;
        sent += n;
    }
    state.SetItemsProcessed(sent);
}
BENCHMARK(BM_Write10000)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
