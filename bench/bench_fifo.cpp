// Frame-queue throughput: push then pop on one thread, bursts of long messages drained as a reader
// of PassThruReadMsgs would, and a producer thread against a consumer.
#include "pt_vlenfifo.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

constexpr int kBatch = 64; // 64 of the longest records fit the response queue

// Each iteration pushes kBatch frames and then pops as many, so the queue holds at most one batch
// and is drained again before the next. The epoch deadline has long passed, so a pop is not meant
// to wait.
void BM_WireframePushPop(benchmark::State& state)
{
    bool overflow = false;
    cVFrameFIFO_wireframe fifo(nullptr, cVFrameFIFO_wireframe::kCapacity, overflow);
    const size_t length = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> frame(length, 0x11), out(length);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            fifo.data_accept(frame.data(), length);
        for (int i = 0; i < kBatch; ++i)
            benchmark::DoNotOptimize(fifo.data_obtain(out.data(), out.size(), fifo_clock::time_point{}));
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBatch * length));
}
BENCHMARK(BM_WireframePushPop)->Arg(16)->Arg(100)->Arg(4124);

void BM_MessagePushPop(benchmark::State& state)
{
    bool overflow = false;
    cVFrameFIFO_ptmsg fifo(nullptr, overflow);
    PASSTHRU_MSG msg{};
    msg.DataSize = static_cast<uint32_t>(state.range(0));
    std::vector<PASSTHRU_MSG> out(kBatch);
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            fifo.data_accept(&msg);
        benchmark::DoNotOptimize(fifo.data_obtain(out.data(), out.size(), 0));
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_MessagePushPop)->Arg(8)->Arg(4128);

// Bursts of the longest ISO 15765 messages, each drained ten a call before the next arrives: the
// burst sizes below, at and far above what the first ring holds.
void BM_MessageBurstDrain(benchmark::State& state)
{
    constexpr size_t kPerRead = 10;
    bool overflow = false;
    cVFrameFIFO_ptmsg fifo(nullptr, overflow);
    PASSTHRU_MSG msg{};
    msg.DataSize = 4128;
    const size_t burst = static_cast<size_t>(state.range(0));
    std::vector<PASSTHRU_MSG> out(kPerRead);
    size_t taken = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < burst; ++i)
            fifo.data_accept(&msg);
        for (size_t left = burst; left != 0;) {
            const size_t n = fifo.data_obtain(out.data(), std::min(kPerRead, left), 0);
            if (n == 0) {
                state.SkipWithError("a message of the burst was lost");
                return;
            }
            left -= n;
            taken += n;
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(taken));
}
BENCHMARK(BM_MessageBurstDrain)->Arg(8)->Arg(16)->Arg(64)->Arg(256);

void BM_WireframeTwoThreads(benchmark::State& state)
{
    bool overflow = false;
    cVFrameFIFO_wireframe fifo(nullptr, cVFrameFIFO_wireframe::kCapacity, overflow);
    std::vector<uint8_t> frame(100, 0x22), out(100);
    std::atomic<bool> stop{false};
    std::thread producer([&] {
        while (!stop.load(std::memory_order_relaxed))
            fifo.data_accept(frame.data(), frame.size());
    });
    int64_t taken = 0;
    for (auto _ : state) {
        // The one-second deadline bounds the wait for a frame. An attempt that yields none still
        // counts as an iteration but not in taken, so the item rate reflects delivered frames.
        if (fifo.data_obtain(out.data(), out.size(), fifo_clock::now() + std::chrono::seconds(1)) > 0)
            ++taken;
    }
    stop = true;
    // The thread uses fifo, frame and stop by reference, so it must end before they go out of
    // scope.
    producer.join();
    state.SetItemsProcessed(taken);
}
// Wall time is used because the default CPU time would cover the consumer thread alone and miss
// its waits.
BENCHMARK(BM_WireframeTwoThreads)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
