// Round trip of one firmware request through the library and the simulator: PassThruReadVersion
// on an open device (one cGetValue to the device and its answer). Run with
// --benchmark_repetitions=N to get the median and the spread over N runs.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "fw_frames.h"
#include "j2534.h"
#include "pt_board_report.h"
#include "pt_codes.h"
#include "pt_responses.h"
#include "sim_link.h"
#include "vf_simulator.h"

namespace {

void answer(cVfSimulator& sim, uint16_t command, const sim_bytes_t& frame)
{
    sim.script().add(answer_rule(command, std::nullopt, frame));
}

// An interface with one CAN board and no analog or LIN board, which answers what opening, reading
// the version and closing ask.
struct sInterface {
    sInterface()
    {
        char pattern[] = "/tmp/trovex-bench-XXXXXX";
        root = mkdtemp(pattern);
        setenv(sim_link::kRootVariable, root.c_str(), 1);
        sSimConfig config;
        config.root = root;
        config.analog = false;
        config.usbLIN = false;
        sim = std::make_unique<cVfSimulator>(config);
        for (uint16_t command : {cOpenDevice, cSetValue, cCloseDevice})
            answer(*sim, command, response_frame({}, eSuccess));
        sBoardReport fields{};
        fields.canSlots[0] = 1;
        answer(*sim, cGetBoardInfo, encoded(kBoardReportMinSize, [&](uint8_t* frame) {
                   return encode_board_report(frame, {}, eSuccess, fields);
               }));
        answer(*sim, cGetValue, encoded(kValueReplySize, [](uint8_t* frame) {
                   return encode_value_reply(frame, {}, eSuccess, 0x01020304);
               }));
    }
    ~sInterface()
    {
        sim.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    std::string root;
    std::unique_ptr<cVfSimulator> sim;
};

void BM_ReadVersionRoundTrip(benchmark::State& state)
{
    sInterface interface;
    uint32_t id = 0;
    if (PassThruOpen(nullptr, &id) != STATUS_NOERROR) {
        state.SkipWithError("PassThruOpen failed");
        return;
    }
    char fw[80], dll[80], api[80];
    for (auto _ : state) {
        if (PassThruReadVersion(id, fw, dll, api) != STATUS_NOERROR) {
            state.SkipWithError("PassThruReadVersion failed");
            break;
        }
        benchmark::DoNotOptimize(fw);
    }
    PassThruClose(id);
}
BENCHMARK(BM_ReadVersionRoundTrip)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
