// Records per second from the firmware simulator through read_blocking, as the main reader
// takes them: up to 300 records per read.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ftw.h>
#include <string>

#include "pt_hwserial_linux.h"
#include "sim_link.h"
#include "vf_simulator.h"

namespace {

// Holds the scratch directory for one benchmark run. It is declared before the simulator and the
// stream there, so it is destroyed after them and removes the tree last. The path stays empty when
// mkdtemp fails, and the destructor then removes nothing.
struct sScratchRoot {
    sScratchRoot()
    {
        char pattern[] = "/tmp/trovex-bench-XXXXXX";
        if (::mkdtemp(pattern) != nullptr)
            path = pattern;
    }
    ~sScratchRoot()
    {
        // FTW_DEPTH visits a directory's entries before the directory, since remove fails on one
        // that is not empty. FTW_PHYS keeps the walk from following symbolic links out of the
        // tree.
        if (!path.empty())
            ::nftw(path.c_str(), [](const char* entry, const struct stat*, int, struct FTW*) { return ::remove(entry); },
                   16, FTW_DEPTH | FTW_PHYS);
    }
    std::string path;
};

void BM_ReadBlocking(benchmark::State& state)
{
    sScratchRoot root;
    if (root.path.empty()) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    ::setenv(sim_link::kRootVariable, root.path.c_str(), 1);
    sSimConfig config;
    config.root = root.path;
    config.usbLIN = false;
    cVfSimulator sim(config);
    cHardwareStream stream(nullptr);
    stream.startup("/dev/vf4");

    const size_t batch = static_cast<size_t>(state.range(0));
    const sim_bytes_t frame(28 + 8, 0x5A); // an inbound 8-byte CAN message
    static CAN_INBOUND_MSG records[kRecordsPerRead];
    int64_t total = 0;
    for (auto _ : state) {
        // Sending the batch is inside the timed loop, so the reported rate covers the simulator's
        // sending as well as the reads.
        sim.hold(eSimLink::main, true);
        for (size_t i = 0; i < batch; ++i)
            sim.send_frame(eSimLink::main, frame);
        sim.hold(eSimLink::main, false);
        size_t got = 0;
        // One read may bring only part of the batch. A zero or negative result adds nothing to the
        // count and the loop reads again.
        while (got < batch) {
            const int n = stream.read_blocking(records, kRecordsPerRead);
            got += static_cast<size_t>(n > 0 ? n : 0);
        }
        total += static_cast<int64_t>(got);
    }
    state.SetItemsProcessed(total);
    stream.shutdown();
    stream.close_device();
}

} // namespace

BENCHMARK(BM_ReadBlocking)->Arg(1)->Arg(100)->Arg(300)->UseRealTime();

BENCHMARK_MAIN();
