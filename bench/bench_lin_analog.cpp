// Inbound throughput of the LIN and analog channels to PassThruReadMsgs, with the simulator out
// of the way: each run's bytes are built beforehand and handed to the simulated link at once.
// - LIN frames per second: SLP-framed data frames of a LIN resource on the LIN tty, through the
//   SLP decoder, the LIN dispatch (host clock per frame) and the checksum check.
// - Analog samples per second: full analog records (4132 bytes: time stamp and 1032 samples) on
//   the analog link, each one message.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fw_config.h"
#include "fw_firmware.h"
#include "fw_frames.h"
#include "fw_lin_bus.h"
#include "j2534.h"
#include "pt_chan_normal.h"
#include "pt_dll.h"
#include "bench_support.h"
#include "sim_link.h"
#include "vf_simulator.h"

namespace {

using steady = std::chrono::steady_clock;

constexpr uint32_t kLinFrames = 20000;
constexpr uint32_t kAnalogRecords = 2000;
constexpr uint32_t kPerCall = 100;
constexpr size_t kSamplesPerRecord = 4128 / 4;

// The interface simulated in this process, opened, with the channel of `ProtocolID`.
struct sInterface : sSimulatedInterface {
    explicit sInterface(uint32_t ProtocolID)
    {
        ok = PassThruOpen(nullptr, &deviceId) == STATUS_NOERROR &&
             PassThruConnect(deviceId, ProtocolID, 0, ProtocolID == ZR_LIN_PS ? 19200 : 0, &channelId) ==
                 STATUS_NOERROR;
    }
    ~sInterface()
    {
        PassThruClose(deviceId);
    }

    bool set_config(uint32_t parameter, uint32_t value)
    {
        SCONFIG entry{parameter, value};
        SCONFIG_LIST list{1, &entry};
        return PassThruIoctl(channelId, SET_CONFIG, &list, nullptr) == STATUS_NOERROR;
    }

    cQuarnAddress address() const { return address_of(channelId); }

    // Reads until `count` messages that `counts` accepts have come; false on a failed read.
    template <typename Counts>
    bool read(uint32_t count, Counts&& counts)
    {
        std::vector<PASSTHRU_MSG> out(kPerCall);
        for (uint32_t taken = 0; taken < count;) {
            uint32_t n = std::min(kPerCall, count - taken);
            const int32_t status = PassThruReadMsgs(channelId, out.data(), &n, 5000);
            if ((status != STATUS_NOERROR && status != ERR_TIMEOUT) || n == 0)
                return false;
            for (uint32_t i = 0; i < n; ++i)
                taken += counts(out[i]) ? 1 : 0;
        }
        return true;
    }

    uint32_t deviceId = 0;
    uint32_t channelId = 0;
    bool ok = false;
};

// One SLP frame on the tty: the payload's length, the length XOR 0x51E6, the payload.
void append_slp(sim_bytes_t& stream, const sim_bytes_t& payload)
{
    const auto length = static_cast<uint16_t>(payload.size());
    const auto check = static_cast<uint16_t>(length ^ 0x51E6);
    stream.insert(stream.end(), {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                                 static_cast<uint8_t>(check), static_cast<uint8_t>(check >> 8)});
    stream.insert(stream.end(), payload.begin(), payload.end());
}

void BM_LinFramesFromTty(benchmark::State& state)
{
    sInterface lin(ZR_LIN_PS);
    if (!lin.ok || !lin.set_config(J1962_PINS, 0x0100)) {
        state.SkipWithError("open or connect failed");
        return;
    }
    PASSTHRU_MSG any{};
    any.ProtocolID = ZR_LIN_PS;
    any.DataSize = 1;
    uint32_t filter = 0;
    if (PassThruStartMsgFilter(lin.channelId, PASS_FILTER, &any, &any, nullptr, &filter) != STATUS_NOERROR) {
        state.SkipWithError("filter failed");
        return;
    }
    // Identifier, eight data bytes and the enhanced checksum.
    sim_bytes_t frame{0x21, 1, 2, 3, 4, 5, 6, 7, 8};
    frame.push_back(lin_sum(frame.data(), frame.data() + frame.size()));
    const sim_bytes_t payload =
        lin_inbound_frame(resource_header(eSimLink::usbLIN, lin.address(), cInboundData, 0, 0), 0, 0, frame);
    sim_bytes_t stream;
    for (uint32_t i = 0; i < kLinFrames; ++i)
        append_slp(stream, payload);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = steady::now();
        lin.sim->send_bytes(eSimLink::usbLIN, stream);
        const bool read = lin.read(kLinFrames, [](const PASSTHRU_MSG&) { return true; });
        seconds += std::chrono::duration<double>(steady::now() - start).count();
        if (!read) {
            state.SkipWithError("PassThruReadMsgs failed");
            return;
        }
    }
    const double total = static_cast<double>(state.iterations()) * kLinFrames;
    state.counters["frames_per_s"] = total / seconds;
    state.SetItemsProcessed(static_cast<int64_t>(total));
}
BENCHMARK(BM_LinFramesFromTty)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AnalogSamplesFullRecords(benchmark::State& state)
{
    sInterface analog(ANALOG_IN_1);
    // The board's own sampling stops; what it sent before is left to arrive, then cleared away.
    if (!analog.ok || !analog.set_config(SAMPLE_RATE, 0)) {
        state.SkipWithError("open or connect failed");
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (PassThruIoctl(analog.channelId, CLEAR_RX_BUFFER, nullptr, nullptr) != STATUS_NOERROR) {
        state.SkipWithError("CLEAR_RX_BUFFER failed");
        return;
    }
    sim_bytes_t record;
    fw_append_u32(record, 0x12345678);
    for (size_t i = 0; i < kSamplesPerRecord; ++i)
        fw_append_u32(record, static_cast<uint32_t>(i));
    const auto full = [](const PASSTHRU_MSG& msg) { return msg.DataSize == 4128; };
    double seconds = 0;
    for (auto _ : state) {
        const auto start = steady::now();
        for (uint32_t i = 0; i < kAnalogRecords; ++i)
            analog.sim->send_frame(eSimLink::analog, record);
        const bool read = analog.read(kAnalogRecords, full);
        seconds += std::chrono::duration<double>(steady::now() - start).count();
        if (!read) {
            state.SkipWithError("PassThruReadMsgs failed");
            return;
        }
    }
    const double total = static_cast<double>(state.iterations()) * kAnalogRecords;
    state.counters["records_per_s"] = total / seconds;
    state.counters["samples_per_s"] = total * kSamplesPerRecord / seconds;
    state.SetItemsProcessed(static_cast<int64_t>(total * kSamplesPerRecord));
}
BENCHMARK(BM_AnalogSamplesFullRecords)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
