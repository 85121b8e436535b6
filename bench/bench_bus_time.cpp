// Bus time of the simulator at 500 kbit/s, with a test ECU on the bus port: a 4092-byte send of
// the library (the ECU's flow control BS 0, STmin 0) and a 4095-byte answer of the ECU (the
// firmware's flow control BS 0, STmin 0), each timed from its start to the whole message on the
// other side, as a ratio to the bus time of its frames (first frame, flow control, consecutive
// frames). A true bus gives 1.0 and nothing less.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "bench_support.h"
#include "can_msg.h"
#include "fw_bus_port.h"
#include "iso_ecu.h"
#include "j2534.h"

namespace {

using steady = std::chrono::steady_clock;

constexpr uint32_t kTester = 0x7E0;
constexpr uint32_t kEcu = 0x7E8;
constexpr uint32_t kBaud = 500000;
// Every frame padded to 8 bytes, as the bus time is counted.
constexpr uint32_t kPadded = ISO15765_FRAME_PAD;

// The bus time of a segmented message of `length` bytes: its first frame, one flow control and
// its consecutive frames, all padded to 8 bytes.
double message_bus_seconds(size_t length)
{
    const size_t consecutive = (length - 6 + 7 - 1) / 7; // 6 bytes in the first frame, 7 in each other
    const size_t frames = 2 + consecutive;
    const auto each = frame_time(can_message(kTester, sim_bytes_t(8)), false, kBaud);
    return static_cast<double>(frames) * std::chrono::duration<double>(each).count();
}

// An ISO 15765 channel at 500 kbit/s with a flow-control filter towards the ECU, the firmware
// model paced and serving its bus port.
struct sBusInterface : sSimulatedInterface {
    sBusInterface()
    {
        firmware->set_pacing(true);
        port = std::make_unique<cBusPort>(*firmware, root + "/vfsim-bus.sock");
        cIsoEcu::sConfig ecuConfig;
        ecuConfig.socketPath = root + "/vfsim-bus.sock";
        ecuConfig.bus = "6/14";
        ecuConfig.bs = 0;
        ecuConfig.stmin = 0;
        ecu = std::make_unique<cIsoEcu>(ecuConfig);
        const PASSTHRU_MSG mask = can_msg(0xFFFFFFFF, {}, ISO15765, kPadded), pattern = can_msg(kEcu, {}, ISO15765, kPadded),
                           flow = can_msg(kTester, {}, ISO15765, kPadded);
        uint32_t FilterID = 0;
        SCONFIG zero[] = {{ISO15765_BS, 0}, {ISO15765_STMIN, 0}};
        SCONFIG_LIST list{2, zero};
        ok = PassThruOpen(nullptr, &deviceId) == STATUS_NOERROR &&
             PassThruConnect(deviceId, ISO15765, 0, kBaud, &channelId) == STATUS_NOERROR &&
             PassThruStartMsgFilter(channelId, FLOW_CONTROL_FILTER, &mask, &pattern, &flow, &FilterID) ==
                 STATUS_NOERROR &&
             PassThruIoctl(channelId, SET_CONFIG, &list, nullptr) == STATUS_NOERROR;
    }
    ~sBusInterface()
    {
        PassThruClose(deviceId);
        ecu.reset();
        port.reset();
    }

    std::unique_ptr<cBusPort> port;
    std::unique_ptr<cIsoEcu> ecu;
    uint32_t deviceId = 0;
    uint32_t channelId = 0;
    bool ok = false;
};

void report(benchmark::State& state, double seconds, size_t length)
{
    const double runs = static_cast<double>(state.iterations());
    state.counters["bus_ms"] = message_bus_seconds(length) * 1e3;
    state.counters["took_ms"] = seconds * 1e3 / runs;
    state.counters["ratio_to_bus_time"] = seconds / runs / message_bus_seconds(length);
}

void BM_BusPortSend4092(benchmark::State& state)
{
    constexpr size_t kLength = 4092;
    sBusInterface interface;
    if (!interface.ok) {
        state.SkipWithError("open, connect, filter or configuration failed");
        return;
    }
    interface.ecu->set_handler({}); // takes the request, answers nothing
    const PASSTHRU_MSG msg = can_msg(kTester, counting(kLength), ISO15765, kPadded);
    double seconds = 0;
    size_t sent = 0;
    for (auto _ : state) {
        ++sent;
        const auto start = steady::now();
        uint32_t n = 1;
        if (PassThruWriteMsgs(interface.channelId, &msg, &n, 0) != STATUS_NOERROR ||
            interface.ecu->requests(sent, std::chrono::seconds(5)).size() != sent) {
            state.SkipWithError("the ECU did not get the request");
            return;
        }
        seconds += std::chrono::duration<double>(steady::now() - start).count();
        PassThruIoctl(interface.channelId, CLEAR_RX_BUFFER, nullptr, nullptr); // the confirmation
    }
    report(state, seconds, kLength);
}
BENCHMARK(BM_BusPortSend4092)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BusPortReceive4095(benchmark::State& state)
{
    constexpr size_t kLength = 4095;
    sBusInterface interface;
    if (!interface.ok) {
        state.SkipWithError("open, connect, filter or configuration failed");
        return;
    }
    const cIsoEcu::bytes_t answer(kLength, 0x5A);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = steady::now();
        interface.ecu->send(answer);
        PASSTHRU_MSG msg{};
        for (;;) {
            uint32_t n = 1;
            if (PassThruReadMsgs(interface.channelId, &msg, &n, 5000) != STATUS_NOERROR || n != 1) {
                state.SkipWithError("no answer");
                return;
            }
            if (msg.RxStatus == 0 && msg.DataSize == 4 + kLength)
                break; // not the notice of its first frame
        }
        seconds += std::chrono::duration<double>(steady::now() - start).count();
    }
    report(state, seconds, kLength);
}
BENCHMARK(BM_BusPortReceive4095)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
