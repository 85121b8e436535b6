// Message dumps sit on every write and read path: with debugging off they must cost next to
// nothing, and with it on a dump of a full message is formatted line by line.
#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>

#include "pt_dbug.h"
#include "pt_dll.h"

namespace {

std::unique_ptr<PASSTHRU_MSG[]> full_messages(unsigned count)
{
    std::unique_ptr<PASSTHRU_MSG[]> msgs(new PASSTHRU_MSG[count]());
    for (unsigned m = 0; m < count; ++m) {
        msgs[m].ProtocolID = ISO15765;
        msgs[m].DataSize = PASSTHRU_MSG_DATA_SIZE;
        msgs[m].ExtraDataIndex = PASSTHRU_MSG_DATA_SIZE - 1;
        msgs[m].RxStatus = TX_MSG_TYPE | CAN_29BIT_ID;
    }
    return msgs;
}

void BM_PrintMsgsDebugOff(benchmark::State& state)
{
    quarnDLL.debugEnabled = false;
    auto msgs = full_messages(10);
    std::ostringstream os;
    for (auto _ : state) {
        dbug_printmsgs(os, msgs.get(), "Msg", 10, false);
        benchmark::DoNotOptimize(os);
    }
}
BENCHMARK(BM_PrintMsgsDebugOff);

void BM_PrintMsgDebugOn(benchmark::State& state)
{
    quarnDLL.debugEnabled = true;
    auto msgs = full_messages(1);
    std::ostringstream os;
    for (auto _ : state) {
        os.str("");
        dbug_printmsg(os, msgs[0], "Msg", 0, false);
        benchmark::DoNotOptimize(os);
    }
    state.SetBytesProcessed(state.iterations() * PASSTHRU_MSG_DATA_SIZE);
    quarnDLL.debugEnabled = false;
}
BENCHMARK(BM_PrintMsgDebugOn);

} // namespace

BENCHMARK_MAIN();
