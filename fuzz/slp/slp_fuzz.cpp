// The LIN serial link's SLP decoder on any byte stream, cut into reads as the reader might get
// them: it must deliver exactly the frames a plain reading of the stream finds, in order, and touch
// nothing outside its ring.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pt_slp.h"

namespace {

struct sFrame {
    size_t offset; // of the payload in the stream
    unsigned length;
};

// The stream as the framing defines it: a valid header and its payload make a frame, anything else
// is skipped one byte at a time.
void plain_reading(const uint8_t* data, size_t size, std::vector<sFrame>& frames)
{
    frames.clear();
    size_t at = 0;
    while (size - at >= cLineDisciplineSLP::kHeaderSize) {
        const slp_header_t header = *decode_slp_header(data + at, size - at);
        const unsigned length = header.length;
        if (length == 0 || length > 6144 || header.check != (length ^ kSlpCheck)) {
            ++at;
            continue;
        }
        if (size - at - cLineDisciplineSLP::kHeaderSize < length)
            break;
        frames.push_back({at + cLineDisciplineSLP::kHeaderSize, length});
        at += cLineDisciplineSLP::kHeaderSize + length;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // The first two bytes choose the size of the reads, up to the reader's buffer.
    const size_t piece = 1 + (data[0] | data[1] << 8) % 8192;
    data += 2;
    size -= 2;

    static std::vector<sFrame> expected;
    plain_reading(data, size, expected);
    size_t next = 0;
    cLineDisciplineSLP slp([&](const void* frame, unsigned length) {
        if (next == expected.size() || expected[next].length != length ||
            std::memcmp(frame, data + expected[next].offset, length) != 0)
            std::abort();
        ++next;
    });
    for (size_t at = 0; at < size; at += piece)
        slp.stream_accept(data + at, static_cast<unsigned>(size - at < piece ? size - at : piece));
    if (next != expected.size())
        std::abort();
    return 0;
}
