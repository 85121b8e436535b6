#include "pt_address.h"
#include "pt_error.h"
#include "pt_platform.h"
#include "pt_responses.h"
#include "pt_vlenfifo.h"
#include "sim_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// The text holds the frames and bytes stored now, then the lifetime totals, then the overflow
// flag. Tests compare it whole or search it for one count.
std::string dump(const cVFrameFIFO& fifo)
{
    std::ostringstream os;
    os << fifo;
    return os.str();
}

// A wire frame: the header, then filler to the length; cut within the header when shorter.
Bytes wire(const wireframe_header_t& header, size_t length = 16, uint8_t fill = 0x5A)
{
    Bytes f(std::max(length, kWireHeaderSize), fill);
    encode_header(f.data(), header);
    f.resize(length);
    return f;
}

// One from a resource of the main link to the host.
Bytes wire(uint8_t a0, uint8_t a1, uint16_t command, uint16_t tid, size_t length = 16, uint8_t fill = 0x5A)
{
    return wire({{a0, a1}, kHostMainAddress, command, tid, 0, 0}, length, fill);
}

// Takes the oldest frame and sizes out to it; a result that is not positive leaves out empty. With
// the default wait the deadline is already now, so an empty queue gives kTimedOut instead of
// holding up the test.
long obtain(cVFrameFIFO& fifo, Bytes& out, std::chrono::milliseconds wait = 0ms)
{
    // The buffer needs its full size before the call, because that size is the limit at which a
    // longer frame is cut.
    out.assign(8192, 0);
    const long n = fifo.data_obtain(out.data(), out.size(), fifo_clock::now() + wait);
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return n;
}

// The content depends only on size and seed, so a reader can rebuild a message and compare. Data
// is seed xor index: seed 7 gives 7, 6, 5 at indexes 0, 1, 2. A dataSize above the array is kept
// in DataSize, but the fill stops at the end of Data.
PASSTHRU_MSG message(uint32_t dataSize, uint8_t seed)
{
    PASSTHRU_MSG m{};
    m.ProtocolID = 5;
    m.RxStatus = seed;
    m.Timestamp = 1000u + seed;
    m.DataSize = dataSize;
    for (uint32_t i = 0; i < dataSize && i < PASSTHRU_MSG_DATA_SIZE; ++i)
        m.Data[i] = static_cast<uint8_t>(seed ^ i);
    return m;
}

// ---- Storing: drop on full ----

TEST(FrameQueueStore, FrameFitsExactlyOneByteMoreIsDropped)
{
    // 56 + 8 = 64 bytes just fills the ring, 57 + 8 = 65 does not fit.
    struct Case {
        size_t length;
        bool stored;
    } cases[] = {{56, true}, {57, false}, {1, true}};
    for (const Case& c : cases) {
        bool overflow = true; // the queue clears it
        cVFrameFIFO_wireframe fifo(nullptr, 64, overflow);
        EXPECT_FALSE(overflow);
        // The vector is a temporary that dies at the end of this statement, so data_accept has to
        // copy the bytes.
        fifo.data_accept(Bytes(c.length, 7).data(), c.length);
        EXPECT_EQ(!c.stored, overflow) << c.length;
        EXPECT_EQ(c.stored, !fifo.data_empty()) << c.length;
    }
}

// Each 20-byte frame takes 28 bytes, so two leave 64 - 56 = 8 free. The third frame is refused
// rather than pushing out the oldest one. Once a frame has been read the same single byte fits, as
// 28 + 9 = 37.
TEST(FrameQueueStore, FullQueueDropsNewFramesAndKeepsOldOnes)
{
    bool overflow = false;
    cVFrameFIFO_wireframe fifo(nullptr, 64, overflow);
    const Bytes a(20, 0xA1), b(20, 0xB2), c(1, 0xC3);
    fifo.data_accept(a.data(), a.size());
    fifo.data_accept(b.data(), b.size());
    fifo.data_accept(c.data(), c.size()); // needs 9 bytes, 8 are free
    EXPECT_TRUE(overflow);

    overflow = false; // only the owner clears it; a later store does not raise it again
    Bytes out;
    ASSERT_EQ(20, obtain(fifo, out));
    EXPECT_EQ(a, out);
    fifo.data_accept(c.data(), c.size());
    EXPECT_FALSE(overflow);
    ASSERT_EQ(20, obtain(fifo, out));
    EXPECT_EQ(b, out);
    ASSERT_EQ(1, obtain(fifo, out));
    EXPECT_EQ(c, out);
    // Three stores succeeded and one was refused, so the loss is 1 of 4, or 25%. Frames already
    // read still count as contained.
    EXPECT_EQ("      Contains 0 frames / 0 bytes (0.000000% full)\n"
              "      Frame total: Contained 3 / Dropped 1 frames (25.000000% lost)\n"
              "      Overflow is false\n",
              dump(fifo));
}

// One record of 42 + 8 = 50 bytes fills 62.5% of 80, and a second would need 100. Clearing empties
// the ring but keeps the totals and the overflow flag, so whoever clears the queue also has to
// lower the flag to notice new losses.
TEST(FrameQueueStore, DumpOfUnusedQueueAndClearKeepsCounters)
{
    bool overflow = false;
    cVFrameFIFO_wireframe fifo(nullptr, 80, overflow);
    // With nothing stored or dropped the loss has to print as zero, not as the result of dividing
    // 0 by 0.
    EXPECT_EQ("      Contains 0 frames / 0 bytes (0.000000% full)\n"
              "      Frame total: Contained 0 / Dropped 0 frames (0.000000% lost)\n"
              "      Overflow is false\n",
              dump(fifo));

    const Bytes f(42, 1);
    fifo.data_accept(f.data(), f.size());
    fifo.data_accept(f.data(), f.size()); // dropped
    EXPECT_EQ("      Contains 1 frames / 50 bytes (62.500000% full)\n"
              "      Frame total: Contained 1 / Dropped 1 frames (50.000000% lost)\n"
              "      Overflow is true\n",
              dump(fifo));
    fifo.data_clear();
    EXPECT_TRUE(fifo.data_empty());
    EXPECT_EQ("      Contains 0 frames / 0 bytes (0.000000% full)\n"
              "      Frame total: Contained 1 / Dropped 1 frames (50.000000% lost)\n"
              "      Overflow is true\n",
              dump(fifo));
}

// Frames of 11, 12 and 13 bytes go in. A purge of 0 removes nothing and a purge of 1 takes the
// 13-byte frame, so the two older ones still come out in order.
TEST(FrameQueueStore, PurgeBackRemovesNewestFrames)
{
    bool overflow = false;
    cVFrameFIFO_wireframe fifo(nullptr, 1000, overflow);
    for (uint8_t i = 1; i <= 3; ++i) {
        const Bytes f(10 + i, i);
        fifo.data_accept(f.data(), f.size());
    }
    fifo.data_purge_back(0);
    fifo.data_purge_back(1);
    Bytes out;
    ASSERT_EQ(11, obtain(fifo, out));
    ASSERT_EQ(12, obtain(fifo, out));
    EXPECT_TRUE(fifo.data_empty());

    const Bytes f(5, 9);
    fifo.data_accept(f.data(), f.size());
    fifo.data_accept(f.data(), f.size());
    // Two frames are held and three are to go: the count is a precondition, and breaking it
    // throws.
    EXPECT_THROW(fifo.data_purge_back(3), quarnErrorDisconnect);
}

// ---- Taking: deadlines and shutdown ----

TEST(FrameQueueTake, EmptyQueueTimesOutAfterTheDeadline)
{
    bool overflow = false;
    cVFrameFIFO_wireframe fifo(nullptr, 1000, overflow);
    // The deadline is a point in time fixed before the call, so the check below holds however late
    // the thread gets to run.
    const fifo_clock::time_point deadline = fifo_clock::now() + 50ms;
    Bytes out(100);
    EXPECT_EQ(cVFrameFIFO::kTimedOut, fifo.data_obtain(out.data(), out.size(), deadline));
    EXPECT_GE(fifo_clock::now(), deadline);
}

// The 10 s limit is far longer than the producer's 20 ms delay, so a slow machine does not turn
// this into a timeout. The thread uses f and fifo by reference, hence the join before they go out
// of scope.
TEST(FrameQueueTake, FrameArrivingDuringTheWaitIsTaken)
{
    bool overflow = false;
    cVFrameFIFO_wireframe fifo(nullptr, 1000, overflow);
    const Bytes f = wire(0, 0xFE, 1, 1, 110);
    std::thread producer([&] {
        std::this_thread::sleep_for(20ms);
        fifo.data_accept(f.data(), f.size());
    });
    Bytes out;
    EXPECT_EQ(110, obtain(fifo, out, 10s));
    EXPECT_EQ(f, out);
    producer.join();
}

// The limit of 100 cuts the 110-byte frame, and the return value is the number of bytes copied,
// not the length of the frame. The 0xEE fill shows that bytes 100 to 127 of the buffer were not
// touched.
TEST(FrameQueueTake, LongFrameIsCutToTheBuffer)
{
    bool overflow = false;
    cVFrameFIFO_wireframe fifo(nullptr, 1000, overflow);
    Bytes f(110);
    for (size_t i = 0; i < f.size(); ++i)
        f[i] = static_cast<uint8_t>(i);
    fifo.data_accept(f.data(), f.size());
    fifo.data_accept(f.data(), 20);
    Bytes out(128, 0xEE);
    EXPECT_EQ(100, fifo.data_obtain(out.data(), 100, fifo_clock::now()));
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 100), Bytes(out.begin(), out.begin() + 100));
    EXPECT_EQ(Bytes(28, 0xEE), Bytes(out.begin() + 100, out.end()));
    // The rest of the long frame is gone with it.
    EXPECT_EQ(20, fifo.data_obtain(out.data(), 100, fifo_clock::now()));
}

TEST(FrameQueueTake, ShutdownWakesEveryWaiter)
{
    bool overflow = false, rxOverflow = false;
    cVFrameFIFO_wireframe fifo(nullptr, 1000, overflow);
    cVFrameFIFO_ptmsg messages(nullptr, rxOverflow);
    std::atomic<int> entered{0}, disconnected{0};
    const auto expect_disconnect = [&](auto wait) {
        return [&, wait] {
            ++entered;
            try {
                wait();
            } catch (const quarnErrorDisconnect&) {
                ++disconnected;
            }
        };
    };
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i) {
        waiters.emplace_back(expect_disconnect([&] {
            Bytes out(100);
            fifo.data_obtain(out.data(), out.size(), fifo_clock::now() + 60s);
        }));
        waiters.emplace_back(expect_disconnect([&] {
            std::vector<PASSTHRU_MSG> out(3);
            messages.data_obtain(out.data(), out.size(), 60000);
        }));
    }
    waiters.emplace_back(expect_disconnect([&] {
        const Bytes request = wire(0, 0xFE, 1, 9);
        Bytes out(100);
        fifo.data_block_for_response(request.data(), out.data(), out.size());
    }));
    while (entered < static_cast<int>(waiters.size()))
        std::this_thread::yield();
    std::this_thread::sleep_for(100ms); // let them block
    fifo.shutdown();
    messages.shutdown();
    for (std::thread& t : waiters)
        t.join();
    EXPECT_EQ(5, disconnected);

    // A stopped queue stores nothing and returns at once.
    const Bytes f(10, 1);
    fifo.data_accept(f.data(), f.size());
    EXPECT_TRUE(fifo.data_empty());
    Bytes out(100);
    EXPECT_EQ(0, fifo.data_obtain(out.data(), out.size(), fifo_clock::now() + 60s));
    PASSTHRU_MSG m = message(4, 1);
    messages.data_accept(&m);
    EXPECT_EQ(0u, messages.data_obtain(&m, 1, 60000));
    EXPECT_FALSE(overflow);
}

// ---- Receive queue of PASSTHRU_MSGs ----

TEST(MessageQueue, StoresOnlyTheMessageBytes)
{
    bool overflow = false;
    cVFrameFIFO_ptmsg fifo(nullptr, overflow);
    const PASSTHRU_MSG a = message(10, 1), b = message(0, 2);
    fifo.data_accept(&a);
    fifo.data_accept(&b);
    EXPECT_NE(std::string::npos, dump(fifo).find("Contains 2 frames / 74 bytes")) << dump(fifo);

    std::vector<PASSTHRU_MSG> out(3);
    std::memset(out.data(), 0xEE, out.size() * sizeof(PASSTHRU_MSG));
    ASSERT_EQ(2u, fifo.data_obtain(out.data(), out.size(), 0));
    EXPECT_EQ(0, std::memcmp(&a, &out[0], offsetof(PASSTHRU_MSG, Data) + 10));
    EXPECT_EQ(0xEE, out[0].Data[10]); // beyond DataSize: left as it was
    EXPECT_EQ(0, std::memcmp(&b, &out[1], offsetof(PASSTHRU_MSG, Data)));
    EXPECT_EQ(0xEEEEEEEEu, out[2].ProtocolID);
    EXPECT_EQ(0u, fifo.data_obtain(out.data(), 0, 0));
}

TEST(MessageQueue, RecordsThatAreNoMessageAreNeverCopied)
{
    bool overflow = false;
    cVFrameFIFO_ptmsg fifo(nullptr, overflow);
    PASSTHRU_MSG tooLong = message(0, 3);
    tooLong.DataSize = PASSTHRU_MSG_DATA_SIZE + 1;
    fifo.data_accept(&tooLong);
    EXPECT_TRUE(overflow);
    EXPECT_NE(std::string::npos, dump(fifo).find("Contained 0 / Dropped 1")) << dump(fifo);

    // Raw records that do not fit a PASSTHRU_MSG, stored through the common form.
    cVFrameFIFO& raw = fifo;
    const Bytes big(sizeof(PASSTHRU_MSG) + 1, 0x11), small(10, 0x22);
    raw.data_accept(big.data(), big.size());
    raw.data_accept(small.data(), small.size());
    const PASSTHRU_MSG good = message(PASSTHRU_MSG_DATA_SIZE, 4);
    fifo.data_accept(&good);

    std::vector<PASSTHRU_MSG> out(2);
    std::memset(out.data(), 0, out.size() * sizeof(PASSTHRU_MSG));
    ASSERT_EQ(1u, fifo.data_obtain(out.data(), out.size(), 0));
    EXPECT_EQ(0, std::memcmp(&good, &out[0], sizeof good));
    EXPECT_EQ(0u, out[1].ProtocolID);
}

TEST(MessageQueue, WaitsForMaxUntilTheDeadline)
{
    bool overflow = false;
    cVFrameFIFO_ptmsg fifo(nullptr, overflow);
    const PASSTHRU_MSG m = message(8, 1);
    fifo.data_accept(&m);
    fifo.data_accept(&m);
    std::vector<PASSTHRU_MSG> out(5);

    const fifo_clock::time_point start = fifo_clock::now();
    EXPECT_EQ(2u, fifo.data_obtain(out.data(), out.size(), 200));
    EXPECT_GE(fifo_clock::now(), start + 200ms);

    fifo.data_accept(&m);
    fifo.data_accept(&m);
    EXPECT_EQ(2u, fifo.data_obtain(out.data(), out.size(), 0));

    // Messages arriving during the wait are collected up to max.
    std::thread producer([&] {
        for (int i = 0; i < 7; ++i) {
            std::this_thread::sleep_for(5ms);
            fifo.data_accept(&m);
        }
    });
    EXPECT_EQ(5u, fifo.data_obtain(out.data(), out.size(), 60000));
    producer.join();
    EXPECT_EQ(2u, fifo.data_obtain(out.data(), out.size(), 0));
}

// A reader waiting for more messages than the ring holds must empty it before it overflows. The
// producer never fills the ring beyond three quarters: it waits for the reader to make room.
TEST(MessageQueue, ReaderForMoreThanFitsEmptiesTheRingBeforeItOverflows)
{
    bool overflow = false;
    cVFrameFIFO_ptmsg fifo(nullptr, overflow);
    const PASSTHRU_MSG m = message(PASSTHRU_MSG_DATA_SIZE, 3);
    const size_t record = cVFrameFIFO_ptmsg::kMsgHead + PASSTHRU_MSG_DATA_SIZE + 8;
    const size_t threeQuarters = cVFrameFIFO_ptmsg::kCapacity / 4 * 3 / record;
    const size_t total = 3 * threeQuarters;
    std::vector<PASSTHRU_MSG> out(total);
    auto reader = std::async(std::launch::async, [&] { return fifo.data_obtain(out.data(), out.size(), 120000); });
    auto held = [&] {
        const std::string text = dump(fifo);
        return std::stoul(text.substr(text.find("Contains ") + 9));
    };
    for (size_t i = 0; i < total; ++i) {
        const auto until = std::chrono::steady_clock::now() + 60s;
        while (held() >= threeQuarters && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        ASSERT_LT(held(), threeQuarters) << "the waiting reader left the ring full";
        fifo.data_accept(&m);
    }
    ASSERT_EQ(reader.wait_for(60s), std::future_status::ready);
    EXPECT_EQ(reader.get(), total);
    EXPECT_FALSE(overflow);
}

TEST(MessageQueue, MessagesTakenBeforeShutdownAreReturned)
{
    bool overflow = false;
    cVFrameFIFO_ptmsg fifo(nullptr, overflow);
    const PASSTHRU_MSG m = message(8, 1);
    fifo.data_accept(&m);
    fifo.data_accept(&m);
    std::thread stopper([&] {
        std::this_thread::sleep_for(50ms);
        fifo.shutdown();
    });
    std::vector<PASSTHRU_MSG> out(5);
    EXPECT_EQ(2u, fifo.data_obtain(out.data(), out.size(), 60000));
    stopper.join();
}

// ---- Loopback queue ----

TEST(LoopbackQueue, RecordRoundTripAndEmptyQueue)
{
    bool overflow = false;
    cVFrameFIFO_lbdata fifo(nullptr, cVFrameFIFO_lbdata::kCapacity, overflow);
    lbdata_t in{};
    in.major_transaction_id = 0x1234;
    in.minor_transaction_id = 3;
    in.msg = message(100, 7);
    fifo.data_accept(in);
    // The record is 28 bytes ahead of the data plus 100 data bytes, 128 in all, and takes 8 more
    // in the ring.
    EXPECT_NE(std::string::npos, dump(fifo).find("Contains 1 frames / 136 bytes")) << dump(fifo);

    lbdata_t out{};
    ASSERT_EQ(128u, fifo.data_obtain(out));
    EXPECT_EQ(0, std::memcmp(&in, &out, 128));
    EXPECT_EQ(0u, fifo.data_obtain(out));

    // A DataSize beyond the array must not decide how much is copied, so the record is dropped and
    // the flag raised. This form of data_obtain takes no deadline and reports an empty queue as 0.
    in.msg.DataSize = PASSTHRU_MSG_DATA_SIZE + 1;
    fifo.data_accept(in);
    EXPECT_TRUE(overflow);
    EXPECT_EQ(0u, fifo.data_obtain(out));
}

// ---- Concurrency: a small ring that wraps all the time ----

uint32_t checksum(const uint8_t* p, size_t n)
{
    // Xor followed by multiplication makes the result depend on the order of the bytes as well as
    // their values, so shifted bytes show up. The unsigned product wraps by definition, and zero
    // length returns this start value.
    uint32_t sum = 2166136261u;
    for (size_t i = 0; i < n; ++i)
        sum = (sum ^ p[i]) * 16777619u;
    return sum;
}

// One thread writes and one reads. Bytes 0 to 3 of a frame hold its sequence number, 4 to 7 a
// checksum and the rest random payload, so the reader can detect torn or reordered frames from the
// frame alone.
TEST(FrameQueueConcurrency, WrappingRingKeepsEveryFrameIntact)
{
    // 1000 bytes is no multiple of any record size, so records wrap at every offset.
    bool overflow = false;
    cVFrameFIFO_wireframe fifo(nullptr, 1000, overflow);
    constexpr uint32_t kFrames = 20000;
    std::atomic<bool> done{false};
    std::atomic<uint32_t> taken{0};

    std::thread producer([&] {
        // The fixed seed repeats the same lengths and payloads in each run; what varies is the
        // timing of the threads.
        std::mt19937 rng(7);
        uint8_t f[200];
        for (uint32_t seq = 0; seq < kFrames; ++seq) {
            // Lengths run from 8, a frame without payload, to 157, which fits the 200-byte buffers
            // on both sides.
            const size_t n = 8 + rng() % 150;
            std::memcpy(f, &seq, 4);
            for (size_t i = 8; i < n; ++i)
                f[i] = static_cast<uint8_t>(rng());
            const uint32_t sum = checksum(f + 8, n - 8);
            std::memcpy(f + 4, &sum, 4);
            fifo.data_accept(f, n);
            // At most four frames (under 700 bytes) ahead of the reader: the ring wraps with
            // frames in it and never fills, however the threads are scheduled.
            while (seq >= taken + 4)
                std::this_thread::yield();
        }
        done = true;
    });

    uint32_t received = 0, last = 0, bad = 0;
    size_t bytes = 0;
    bool first = true;
    uint8_t buf[200];
    for (;;) {
        // The short deadline brings the loop back to look at done. A timeout by itself may just
        // mean that the producer is late.
        const long n = fifo.data_obtain(buf, sizeof buf, fifo_clock::now() + 20ms);
        if (n == cVFrameFIFO::kTimedOut) {
            if (done)
                break;
            continue;
        }
        ASSERT_GE(n, 8);
        uint32_t seq, sum;
        std::memcpy(&seq, buf, 4);
        std::memcpy(&sum, buf + 4, 4);
        // Sequence numbers have to rise but may skip, since losses are checked against the queue's
        // totals after the loop. The first flag exempts frame 0, which would otherwise fail
        // against the initial last of 0.
        if (sum != checksum(buf + 8, static_cast<size_t>(n) - 8) || (!first && seq <= last))
            ++bad;
        first = false;
        last = seq;
        ++received;
        taken = seq;
        bytes += static_cast<size_t>(n);
    }
    producer.join();
    EXPECT_EQ(0u, bad);
    const std::string counts =
        "Contained " + std::to_string(received) + " / Dropped " + std::to_string(kFrames - received) + " frames";
    EXPECT_NE(std::string::npos, dump(fifo).find(counts)) << dump(fifo);
    // Even at the minimum of 8 bytes, 20000 frames come to 160000 bytes, 160 times the capacity.
    EXPECT_GT(bytes, 10u * 1000u); // the ring wrapped many times
}

TEST(FrameQueueConcurrency, BatchReadsOfMessages)
{
    bool overflow = false;
    cVFrameFIFO_ptmsg fifo(nullptr, overflow);
    constexpr uint32_t kMessages = 3000;
    std::thread producer([&] {
        for (uint32_t i = 0; i < kMessages; ++i) {
            PASSTHRU_MSG m = message(i % 600, static_cast<uint8_t>(i));
            m.ExtraDataIndex = i;
            fifo.data_accept(&m);
        }
    });
    std::vector<PASSTHRU_MSG> out(16);
    uint32_t next = 0, bad = 0;
    while (next < kMessages) {
        const size_t n = fifo.data_obtain(out.data(), std::min<size_t>(out.size(), kMessages - next), 10000);
        ASSERT_GT(n, 0u);
        for (size_t k = 0; k < n; ++k, ++next) {
            const PASSTHRU_MSG want = message(next % 600, static_cast<uint8_t>(next));
            if (out[k].ExtraDataIndex != next ||
                std::memcmp(&want.Data, &out[k].Data, want.DataSize) != 0 || out[k].DataSize != want.DataSize)
                ++bad;
        }
    }
    producer.join();
    EXPECT_EQ(0u, bad);
    EXPECT_FALSE(overflow);
}

// The ring grows past its first size while its frames wrap around its end: every frame comes out
// whole and in order, burst after burst, and a full queue still drops at its capacity.
TEST(FrameQueueStore, RingGrowsKeepingEveryFrame)
{
    bool overflow = false;
    constexpr size_t kCapacity = 0x100000;
    cVFrameFIFO fifo(nullptr, kCapacity, overflow);
    uint32_t stored = 0, taken = 0, bad = 0;
    Bytes out;
    for (int round = 0; round < 3; ++round) {
        // A few frames taken first move the head, so that the growth finds the frames wrapped.
        for (int i = 0; i < 50; ++i, ++stored)
            fifo.data_accept(wire(0, 0, 0, static_cast<uint16_t>(stored), 100 + stored % 900,
                                  static_cast<uint8_t>(stored)).data(), 100 + stored % 900);
        for (int i = 0; i < 30; ++i, ++taken)
            bad += obtain(fifo, out) != static_cast<long>(100 + taken % 900) || out.back() != static_cast<uint8_t>(taken);
        for (size_t bytes = 0; bytes < kCapacity / 2; bytes += 100 + stored % 900 + 8, ++stored)
            fifo.data_accept(wire(0, 0, 0, static_cast<uint16_t>(stored), 100 + stored % 900,
                                  static_cast<uint8_t>(stored)).data(), 100 + stored % 900);
        while (taken < stored) {
            bad += obtain(fifo, out) != static_cast<long>(100 + taken % 900) || out.back() != static_cast<uint8_t>(taken);
            ++taken;
        }
        EXPECT_EQ(obtain(fifo, out), cVFrameFIFO::kTimedOut);
    }
    EXPECT_EQ(bad, 0u);
    EXPECT_FALSE(overflow);
    const Bytes big(kCapacity / 4, 1);
    for (int i = 0; i < 3; ++i)
        fifo.data_accept(big.data(), big.size());
    EXPECT_FALSE(overflow);
    fifo.data_accept(big.data(), big.size());
    EXPECT_TRUE(overflow) << "the capacity still bounds the ring";
}

// A message queue whose ring size and last need of its grown ring the test reads and sets under
// the queue's lock.
class cRingWatchedFifo : public cVFrameFIFO_ptmsg {
public:
    using cVFrameFIFO_ptmsg::cVFrameFIFO_ptmsg;

    size_t ring_size()
    {
        held_lock<BufferLock> guard(*this);
        return ring.size();
    }
    // As if the queue had been quiet this long since.
    void backdate_need(fifo_clock::duration quiet)
    {
        held_lock<BufferLock> guard(*this);
        neededAt -= quiet;
    }
};

// A ring grown for a burst stays while bursts keep coming, and goes back to the system once the
// queue has stayed empty for a while and is read again.
TEST(FrameQueueStore, GrownRingOutlivesTheDrainUntilTheQueueStaysQuiet)
{
    bool overflow = false;
    cRingWatchedFifo fifo(nullptr, overflow);
    const PASSTHRU_MSG msg = message(4128, 7);
    std::vector<PASSTHRU_MSG> out(100);
    constexpr size_t kBurstKib = 8 * 1024;
    auto burst_and_drain = [&] {
        size_t stored = 0;
        for (; stored * (4152 + 8) < kBurstKib * 1024; ++stored)
            fifo.data_accept(&msg);
        for (size_t taken = 0; taken < stored;) {
            const size_t n = fifo.data_obtain(out.data(), out.size(), 0);
            ASSERT_NE(0u, n);
            for (size_t i = 0; i < n; ++i)
                ASSERT_EQ(0, std::memcmp(&out[i], &msg, cVFrameFIFO_ptmsg::kMsgHead + msg.DataSize));
            taken += n;
        }
    };
    for (int round = 0; round < 3; ++round) {
        burst_and_drain();
        EXPECT_GT(fifo.ring_size() / 1024, kBurstKib / 2) << "round " << round << ": the ring was given back at once";
    }
    fifo.backdate_need(std::chrono::hours(1));
    EXPECT_EQ(0u, fifo.data_obtain(out.data(), out.size(), 0));
    EXPECT_LT(fifo.ring_size() / 1024, kBurstKib / 2) << "the quiet queue kept its grown ring";
    burst_and_drain();
    EXPECT_FALSE(overflow);
}

// ---- Response matching ----

TEST(ResponseMatching, Rules)
{
    const Bytes mainRequest = wire(0x00, 0xFE, 0x0001, 5);
    // The host's address as the link manager leaves it for the LIN serial link.
    const Bytes linRequest = wire({{0x01, 0xD3}, kHostLinAddress, 0x0001, 7, 0, 0});
    const Bytes linRequestOther = wire({{0x01, 0xDC}, kHostLinAddress, 0x0001, 7, 0, 0});
    struct Case {
        const char* what;
        const Bytes& request;
        Bytes frame;
        bool matches;
    } cases[] = {
        {"main: same resource and id", mainRequest, wire(0x00, 0xFE, 0x0001, 5), true},
        {"main: other resource", mainRequest, wire(0x01, 0x10, 0x0001, 5), false},
        {"main: other id", mainRequest, wire(0x00, 0xFE, 0x0001, 6), false},
        {"main: id differs in its high byte", mainRequest, wire(0x00, 0xFE, 0x0001, 0x0105), false},
        {"main: the longest frame", mainRequest, wire(0x00, 0xFE, 0x0001, 5, 110), true},
        {"main: shorter than a header", mainRequest, wire(0x00, 0xFE, 0x0001, 5, 11), false},
        {"LIN: host address, bit 15", linRequest, wire(0x00, 0xFD, 0x8001, 7), true},
        {"LIN: any LIN resource", linRequestOther, wire(0x00, 0xFD, 0x8001, 7), true},
        {"LIN: bit 15, addresses not swapped", linRequest, wire(0x01, 0xD3, 0x8001, 7), false},
        {"LIN: host address without bit 15", linRequest, wire(0x00, 0xFD, 0x0001, 7), false},
        {"LIN: other id", linRequest, wire(0x00, 0xFD, 0x8001, 8), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.matches, cVFrameFIFO_wireframe::is_response(c.request.data(), c.frame.data(), c.frame.size()))
            << c.what;
}

// Holds one frame queue and one request with identifier 42. The tests store frames in place of the
// device and then wait for the response in data_block_for_response.
class ResponseWait : public ::testing::Test {
protected:
    // Declared before fifo because members are initialized in this order: the constructor of fifo
    // clears the flag through a reference, so the flag's own initializer has to run first.
    bool overflow = false;
    cVFrameFIFO_wireframe fifo{nullptr, cVFrameFIFO_wireframe::kCapacity, overflow};
    const Bytes request = wire(0x00, 0xFE, 0x0002, 42);

    void put(const Bytes& f) { fifo.data_accept(f.data(), f.size()); }
};

// The wait consumes frames in order: three that do not match are discarded, the fourth is
// returned, and the fifth is left for the next reader.
TEST_F(ResponseWait, UnrelatedFramesAreDroppedUntilTheResponse)
{
    put(wire(0x00, 0xFE, 0x0002, 41));          // late answer to an earlier request
    put(wire(0x01, 0x10, 0x0002, 42));          // another resource
    put(wire(0x01, 0x10, 0x0100, 0, 20, 0x11)); // an indication
    const Bytes response = wire(0x00, 0xFE, 0x0002, 42, 110, 0x77);
    put(response);
    put(wire(0x00, 0xFE, 0x0002, 43)); // after it: stays queued

    Bytes out(200);
    ASSERT_EQ(110u, fifo.data_block_for_response(request.data(), out.data(), out.size()));
    EXPECT_EQ(response, Bytes(out.begin(), out.begin() + 110));
    Bytes rest;
    EXPECT_EQ(16, obtain(fifo, rest));
    EXPECT_TRUE(fifo.data_empty());
}

TEST_F(ResponseWait, ShortResponseKeepsPrefillLongResponseIsCut)
{
    Bytes out(128, 0);
    const char prefill[] = "Waiting for close response";
    encode_text_response(out.data(), out.size(), {}, 0, prefill);
    put(wire(0x00, 0xFE, 0x0002, 42, 16));
    ASSERT_EQ(16u, fifo.data_block_for_response(request.data(), out.data(), out.size()));
    const std::optional<sResponse> kept = decode_response(out.data(), out.size());
    ASSERT_TRUE(kept);
    EXPECT_STREQ(prefill, reinterpret_cast<const char*>(kept->text.data));

    std::fill(out.begin(), out.end(), 0xEE);
    put(wire(0x00, 0xFE, 0x0002, 42, 300, 0x33));
    ASSERT_EQ(100u, fifo.data_block_for_response(request.data(), out.data(), 100));
    EXPECT_EQ(0x33, out[99]);
    EXPECT_EQ(0xEE, out[100]);
}

TEST_F(ResponseWait, FramesQueuedBeforeTheRequestAreClearedByTheRequester)
{
    // A stale answer with the same identifier, from 256 requests ago, then indications that nobody
    // awaited until the queue is full.
    put(wire(0x00, 0xFE, 0x0002, 42, 16, 0xAA));
    while (!overflow)
        put(wire(0x01, 0x10, 0x0100, 0, 20));
    // Without this the stale frame would match by address and identifier and be returned as the
    // response. The 0xBB checked below proves that the new frame was taken.
    fifo.data_clear(); // before the request is sent
    // data_clear leaves the flag up, so it is lowered here for the final check to say something
    // about the new exchange.
    overflow = false;
    std::thread firmware([&] {
        std::this_thread::sleep_for(10ms);
        put(wire(0x00, 0xFE, 0x0002, 42, 16, 0xBB));
    });
    Bytes out(100);
    ASSERT_EQ(16u, fifo.data_block_for_response(request.data(), out.data(), out.size()));
    EXPECT_EQ(0xBB, out[15]);
    firmware.join();
    EXPECT_FALSE(overflow);
}

// On the shortened wait of the simulated platform; that the real one is 10 s is the platform's
// own test.
TEST_F(ResponseWait, NoResponseWithinTheWaitIsALostConnection)
{
    setenv(sim_link::kResponseWaitVariable, "300", 1);
    const auto wait = pt_platform::response_wait();
    // The timing checks below mean nothing unless the shortened wait is in force, so the test
    // stops here if it is not.
    ASSERT_EQ(wait, 300ms);
    // Stray frames keep arriving: the deadline is fixed once and is not pushed back by them.
    std::atomic<bool> stop{false};
    std::thread strays([&] {
        for (int i = 0; i < 600 && !stop; ++i) {
            put(wire(0x00, 0xFE, 0x0002, 41));
            std::this_thread::sleep_for(10ms);
        }
    });
    const fifo_clock::time_point start = fifo_clock::now();
    Bytes out(100);
    try {
        fifo.data_block_for_response(request.data(), out.data(), out.size());
        // Records the failure without leaving the test, so the stray thread is still stopped and
        // joined.
        ADD_FAILURE() << "a response was returned";
    } catch (const quarnErrorDisconnect& e) {
        // Silence is reported as a broken connection, not with the kTimedOut result of
        // data_obtain.
        EXPECT_TRUE(e.broken);
        EXPECT_EQ(ERR_DEVICE_NOT_CONNECTED, e.code);
    }
    const auto waited = fifo_clock::now() - start;
    stop = true;
    strays.join();
    EXPECT_GE(waited, wait);
    // Pushed back by every stray, the wait would last as long as they do (6 s).
    EXPECT_LT(waited, 5s) << "the strays extended the deadline";
}

} // namespace
