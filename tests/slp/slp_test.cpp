#include "pt_dll.h"
#include "pt_frame_header.h"
#include "pt_slp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr unsigned kSlpHeader = cLineDisciplineSLP::kHeaderSize;

// The check is a parameter of its own so that tests can build headers whose check doesn't match
// the length.
Bytes header(uint16_t length, uint16_t check)
{
    return {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(check),
            static_cast<uint8_t>(check >> 8)};
}

// Byte i is seed + 7 * i modulo 256, so seed 1 gives 1, 8, 15. Payloads of equal length but
// different seeds differ in each byte, which exposes frames that are swapped or shifted.
Bytes payload_of(size_t length, uint8_t seed)
{
    Bytes p(length);
    for (size_t i = 0; i < length; ++i)
        p[i] = static_cast<uint8_t>(seed + i * 7);
    return p;
}

// The length field counts the payload without the four header bytes: a payload of 12 makes a frame
// of 16.
Bytes frame_of(const Bytes& payload)
{
    Bytes f = header(static_cast<uint16_t>(payload.size()), static_cast<uint16_t>(payload.size() ^ kSlpCheck));
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// rfind() with position 0 can match only at the start of the line, so this is a prefix test; the
// leading spaces in `start` count. Gives an empty string if no line matches.
std::string line_of(const std::string& dump, const std::string& start)
{
    std::istringstream in(dump);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(start, 0) == 0)
            return line;
    return "";
}

// The callback uses members declared after `slp`, which works because it runs only from feed(),
// once the whole fixture is constructed. The payload is copied, so the comparison doesn't rely on
// the decoder's buffer staying unchanged.
class SlpDecode : public ::testing::Test {
protected:
    // Each delivery records the payload and the number of the read that completed it.
    cLineDisciplineSLP slp{[this](const void* frame, unsigned length) {
        const uint8_t* p = static_cast<const uint8_t*>(frame);
        delivered.emplace_back(p, p + length);
        deliveredAtRead.push_back(reads);
    }};
    std::vector<Bytes> delivered;
    std::vector<int> deliveredAtRead;
    int reads = 0;

    void feed(const Bytes& bytes) { feed(bytes.data(), bytes.size()); }
    void feed(const uint8_t* data, size_t length)
    {
        // Counted before the bytes go in, so a frame completed by the first read is noted with 1.
        ++reads;
        slp.stream_accept(data, static_cast<unsigned>(length));
    }
    std::string dump() const
    {
        std::ostringstream os;
        os << slp;
        return os.str();
    }
    std::string out_of_sync() const { return line_of(dump(), "    Out of sync:"); }
};

TEST(SlpEncode, TwelveByteFrameGetsHeaderAndCountsAsSent)
{
    cLineDisciplineSLP slp{[](const void*, unsigned) {}};
    const Bytes frame = payload_of(12, 1);
    uint8_t out[32];
    ASSERT_EQ(16u, slp.stream_encode(out, frame.data(), 12));
    EXPECT_EQ(Bytes({0x0C, 0x00, 0xEA, 0x51}), Bytes(out, out + kSlpHeader));
    EXPECT_EQ(frame, Bytes(out + kSlpHeader, out + kSlpHeader + frame.size()));

    std::ostringstream os;
    os << slp;
    EXPECT_EQ("    Frames: 1 TX / 0 RX", line_of(os.str(), "    Frames:"));
    EXPECT_EQ("    Bytes total: 16 TX / 0 RX", line_of(os.str(), "    Bytes total:"));
}

TEST(SlpEncode, DataFrameFromMessageAndAddressChoice)
{
    cLineDisciplineSLP slp{[](const void*, unsigned) {}};
    PASSTHRU_MSG msg{};
    msg.ProtocolID = 2;
    msg.TxFlags = 0x11223344;
    msg.DataSize = 5;
    msg.ExtraDataIndex = 3;
    std::memcpy(msg.Data, "\x01\x02\x03\x04\x05", 5);

    uint8_t out[64];
    ASSERT_EQ(37u, slp.stream_encode(out, quarn_address{1, 0xD3}, msg, 0x0102, 7, 0xA0B0C0D0));
    const Bytes expected = cat({header(33, 33 ^ kSlpCheck),
                                {0x01, 0xD3, 0xFF, 0xFD, 0x08, 0x00, 0x02, 0x01, 0x07, 0x00, 0x00, 0x00},
                                {0x00, 0x00, 0x00, 0x00, 0x44, 0x33, 0x22, 0x11, 0xD0, 0xC0, 0xB0, 0xA0},
                                {0x05, 0x00, 0x03, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05}});
    EXPECT_EQ(expected, Bytes(out, out + 37));

    struct Case {
        uint32_t protocol1, protocol2;
        uint8_t addr;
    } cases[] = {{2, 9, 0xD3}, {9, 2, 0xDC}, {2, 2, 0xDC}, {8, 9, 0xD3}};
    for (const Case& c : cases) {
        const unsigned length = slp.stream_encode(out, c.protocol1, quarn_address{1, 0xD3}, c.protocol2,
                                                  quarn_address{1, 0xDC}, msg, 1, 0, 0);
        ASSERT_GE(length, kSlpHeader);
        const std::optional<wireframe_header_t> h = decode_header(out + kSlpHeader, length - kSlpHeader);
        ASSERT_TRUE(h);
        EXPECT_EQ(c.addr, h->device_address.addr) << c.protocol1 << "/" << c.protocol2;
    }

    msg.DataSize = PASSTHRU_MSG_DATA_SIZE + 1;
    EXPECT_EQ(0u, slp.stream_encode(out, quarn_address{1, 0xD3}, msg, 1, 0, 0));
    std::ostringstream os;
    os << slp;
    EXPECT_EQ("    Frames: 5 TX / 0 RX", line_of(os.str(), "    Frames:"));
}

TEST_F(SlpDecode, GarbageBeforeFrameIsSkippedByteByByte)
{
    const Bytes payload = payload_of(12, 3);
    feed(cat({{0x55}, frame_of(payload)}));
    ASSERT_EQ(1u, delivered.size());
    EXPECT_EQ(payload, delivered[0]);
    EXPECT_EQ("    Out of sync: 1 RX", out_of_sync());
}

TEST_F(SlpDecode, FalseHeadersAreSkipped)
{
    // Each false header is followed by a valid frame; its four bytes are skipped one at a time.
    const Bytes falseHeaders[] = {
        header(0, kSlpCheck),            // length 0
        header(6145, 6145 ^ kSlpCheck),  // one byte above the limit, with a matching check
        header(12, 12 ^ kSlpCheck ^ 1),  // check off by one bit
    };
    const Bytes payload = payload_of(12, 9);
    for (const Bytes& bad : falseHeaders) {
        delivered.clear();
        const std::string before = out_of_sync();
        // The same decoder is used for all three, so the count of skipped bytes grows by 4 each
        // time and ends at 12. `before` in the failure message tells which round failed.
        feed(cat({bad, frame_of(payload)}));
        ASSERT_EQ(1u, delivered.size()) << before;
        EXPECT_EQ(payload, delivered[0]);
    }
    EXPECT_EQ("    Out of sync: 12 RX", out_of_sync());
}

TEST_F(SlpDecode, FrameSplitOverThreeReadsArrivesWithItsLastByte)
{
    const Bytes frame = frame_of(payload_of(40, 5));
    feed(frame.data(), 2);
    feed(frame.data() + 2, 20);
    EXPECT_TRUE(delivered.empty());
    feed(frame.data() + 22, frame.size() - 22);
    ASSERT_EQ(1u, delivered.size());
    EXPECT_EQ(payload_of(40, 5), delivered[0]);
    EXPECT_EQ(3, deliveredAtRead[0]);
}

TEST_F(SlpDecode, TwoFramesInOneReadInOrder)
{
    const Bytes a = payload_of(12, 1), b = payload_of(30, 2);
    feed(cat({frame_of(a), frame_of(b)}));
    ASSERT_EQ(2u, delivered.size());
    EXPECT_EQ(a, delivered[0]);
    EXPECT_EQ(b, delivered[1]);
    // Both frames must come out of the same read, without waiting for more input.
    EXPECT_EQ(deliveredAtRead[0], deliveredAtRead[1]);
    EXPECT_EQ("    Out of sync: 0 RX", out_of_sync());
}

TEST_F(SlpDecode, LongestFrameIsDeliveredOneLongerIsNot)
{
    const Bytes longest = payload_of(6144, 4);
    feed(frame_of(longest));
    ASSERT_EQ(1u, delivered.size());
    EXPECT_EQ(longest, delivered[0]);

    // A 6145-byte frame is never taken whole; its header is skipped and the rest is searched.
    feed(frame_of(payload_of(6145, 0)));
    EXPECT_EQ(1u, delivered.size());
    EXPECT_NE("    Out of sync: 0 RX", out_of_sync());
}

TEST_F(SlpDecode, RandomSplitsDeliverEveryFrame)
{
    // The fixed seed makes the same sizes and cuts on each run, so a failure can be repeated.
    std::mt19937 rng(1234);
    std::vector<Bytes> sent;
    Bytes stream;
    for (int i = 0; i < 200; ++i) {
        sent.push_back(payload_of(1 + rng() % 6144, static_cast<uint8_t>(i)));
        const Bytes f = frame_of(sent.back());
        stream.insert(stream.end(), f.begin(), f.end());
    }
    for (size_t at = 0; at < stream.size();) {
        // Reads of 1 to 9000 bytes against payloads of 1 to 6144 mean that a read may hold a
        // fragment or several frames; the minimum keeps the last one within the stream.
        const size_t n = std::min<size_t>(1 + rng() % 9000, stream.size() - at);
        feed(stream.data() + at, n);
        at += n;
    }
    EXPECT_EQ(sent, delivered);
    EXPECT_EQ("    Out of sync: 0 RX", out_of_sync());
}

TEST_F(SlpDecode, ReadLongerThanTheRingLosesNoFrame)
{
    std::vector<Bytes> sent;
    Bytes stream;
    for (int i = 0; i < 12; ++i) {
        sent.push_back(payload_of(5000, static_cast<uint8_t>(i)));
        const Bytes f = frame_of(sent.back());
        stream.insert(stream.end(), f.begin(), f.end());
    }
    // Guards the premise of the test: 12 frames of 5004 bytes make 60048, and if the buffer grew
    // past a third of that, this would fail rather than pass without testing anything.
    ASSERT_GT(stream.size(), 3u * cLineDisciplineSLP::kBufferSize);
    feed(stream);
    EXPECT_EQ(sent, delivered);
}

TEST(SlpDecodeFailure, FrameWhoseDispatchThrowsIsNotDeliveredAgain)
{
    int calls = 0;
    cLineDisciplineSLP slp{[&](const void*, unsigned) {
        if (++calls == 1)
            throw std::runtime_error("dispatch failed");
    }};
    const Bytes a = frame_of(payload_of(12, 1)), b = frame_of(payload_of(12, 2));
    // The exception must come out of stream_accept(), and the frame must count as consumed. If it
    // were still held, the next read would deliver it again and make three calls.
    EXPECT_THROW(slp.stream_accept(a.data(), static_cast<unsigned>(a.size())), std::runtime_error);
    slp.stream_accept(b.data(), static_cast<unsigned>(b.size()));
    EXPECT_EQ(2, calls);
}

TEST_F(SlpDecode, StatisticsDump)
{
    uint8_t out[32];
    const Bytes twelve = payload_of(12, 0);
    slp.stream_encode(out, twelve.data(), 12);
    feed(cat({{0xAA, 0xBB}, frame_of(payload_of(20, 1)), frame_of(payload_of(12, 2))}));
    const Bytes partial = frame_of(payload_of(100, 3));
    feed(partial.data(), 48); // held, waiting for the rest

    // The 40 bytes received are the two complete frames, 24 + 16; neither the two garbage bytes
    // nor the 48 held ones are included. 48 bytes at 0.292969% correspond to a buffer of 16384.
    EXPECT_EQ("  SLP line discipline has seen:\n"
              "    Frames: 1 TX / 2 RX\n"
              "    Bytes total: 16 TX / 40 RX\n"
              "    Out of sync: 2 RX\n"
              "    inProgressBuf is holding 48 bytes (0.292969% full)\n",
              dump());
}

TEST(SlpDebug, DumpOfOneFrameHeader)
{
    std::ostringstream log;
    quarnDLL.logStream = &log;
    quarnDLL.debugEnabled = true;
    cLineDisciplineSLP slp{[](const void*, unsigned) {}};
    const Bytes good = header(12, 12 ^ kSlpCheck), bad = header(12, 0x1234);
    slp.dbug_dumpslpframe(good.data(), kSlpHeader);
    slp.dbug_dumpslpframe(bad.data(), kSlpHeader);
    slp.dbug_dumpslpframe(bad.data(), kSlpHeader - 1); // too short to hold a header
    EXPECT_EQ("Len[12]   (check 51ea == 51ea)\nLen[12]   (check 1234 != 51ea)\n", log.str());

    log.str("");
    quarnDLL.debugEnabled = false;
    slp.dbug_dumpslpframe(good.data(), kSlpHeader);
    EXPECT_EQ("", log.str());
}

} // namespace
