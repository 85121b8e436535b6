// SLP decode throughput: frames fed in reads of the LIN reader's size, and resynchronisation over garbage.
#include "pt_slp.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

constexpr size_t kReadSize = 8192;

std::vector<uint8_t> encoded_stream(unsigned payload, size_t total)
{
    // Only the encoder is used here, so the frame callback does nothing.
    cLineDisciplineSLP encoder{[](const void*, unsigned) {}};
    std::vector<uint8_t> frame(payload, 0x42), stream;
    // Each frame has four bytes of SLP header before its payload.
    std::vector<uint8_t> out(payload + 4);
    // Only whole frames are appended, so the stream may run past total: a 16-byte payload makes
    // 20-byte frames, and 52429 of them give 1048580 bytes for a total of 1048576.
    while (stream.size() < total) {
        encoder.stream_encode(out.data(), frame.data(), payload);
        stream.insert(stream.end(), out.begin(), out.end());
    }
    return stream;
}

void feed(benchmark::State& state, const std::vector<uint8_t>& stream)
{
    size_t frames = 0;
    // One decoder serves all iterations, so a frame cut by a read boundary is completed by the
    // next chunk, and any state left at the stream's end carries into the next pass.
    cLineDisciplineSLP slp{[&frames](const void*, unsigned) { ++frames; }};
    for (auto _ : state) {
        for (size_t at = 0; at < stream.size(); at += kReadSize) {
            const size_t n = std::min(kReadSize, stream.size() - at);
            slp.stream_accept(stream.data() + at, static_cast<unsigned>(n));
        }
    }
    benchmark::DoNotOptimize(frames);
    // Bytes are counted as fed, headers included.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

void BM_SlpDecodeFrames(benchmark::State& state)
{
    feed(state, encoded_stream(static_cast<unsigned>(state.range(0)), 1 << 20));
}
BENCHMARK(BM_SlpDecodeFrames)->Arg(16)->Arg(100)->Arg(1024)->Arg(6144);

void BM_SlpDecodeGarbage(benchmark::State& state)
{
    // The fixed seed gives the same garbage in every run, which keeps results comparable.
    std::mt19937 rng(1);
    std::vector<uint8_t> garbage(1 << 20);
    for (uint8_t& b : garbage)
        b = static_cast<uint8_t>(rng());
    feed(state, garbage);
}
BENCHMARK(BM_SlpDecodeGarbage);

} // namespace

BENCHMARK_MAIN();
