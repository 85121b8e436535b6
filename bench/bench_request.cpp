// Round trip of one firmware request through the library and the simulator: PassThruReadVersion
// on an open device (one cGetValue to the device and its answer). Run with
// --benchmark_repetitions=N to get the median and the spread over N runs.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "j2534.h"
#include "pt_board_report.h"
#include "pt_codes.h"
#include "sim_link.h"
#include "vf_simulator.h"

namespace {

sim_bytes_t u32_bytes(uint32_t value)
{
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24)};
}

void answer(cVfSimulator& sim, uint16_t command, const sim_bytes_t& body)
{
    sim.script().add(answer_rule(command, std::nullopt, body));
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
            answer(*sim, command, response_body(eSuccess));
        sBoardReport fields{};
        fields.canSlots[0] = 1;
        sim_bytes_t report(kBoardReportMinSize);
        encode_board_report(report.data(), wireframe_header_t{}, eSuccess, fields);
        // The script answers with what follows the header.
        answer(*sim, cGetBoardInfo, sim_bytes_t(report.begin() + kWireHeaderSize, report.end()));
        sim_bytes_t version = u32_bytes(0);
        const sim_bytes_t value = u32_bytes(0x01020304);
        version.insert(version.end(), value.begin(), value.end());
        answer(*sim, cGetValue, response_body(eSuccess, version));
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
