// bm_reflash's frame receiver on any byte stream from the board monitor, read in pieces while the
// queue is emptied at some pace: every frame it hands over is one that stands whole and intact in
// the stream, and it never touches memory outside its buffers.
#include "slp_frame.h"
#include "slp_serial.h"

#include <cstdlib>
#include <cstring>

// The receiver reports every byte it skips on standard output, at a cost far above its own; the
// lines are not what is under test, so they go nowhere.
extern "C" int printf(const char*, ...) { return 0; }
extern "C" int puts(const char*) { return 0; }
extern "C" int putchar(int c) { return c; }

namespace {

// The frame around `payload` must lie in the stream as it was sent.
void check(const uint8_t* stream, size_t size, const uint8_t* payload, unsigned length)
{
    if (length > SLP_MAX_PAYLOAD)
        std::abort();
    uint8_t frame[SLP_MAX_FRAME];
    size_t total = slp_encode(frame, payload, static_cast<uint16_t>(length));
    if (!memmem(stream, size, frame, total))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    // The first byte sets the size of the reads, the second how many frames are taken after each.
    const size_t piece = 1 + data[0] * 4u;
    const unsigned per_piece = data[1] % 6;
    const uint8_t* stream = data + 2;
    const size_t stream_size = size - 2;

    slp_init(-1);
    const uint8_t* bytes = stream;
    size_t count = stream_size;
    uint8_t payload[SLP_MAX_PAYLOAD];
    for (;;) {
        const size_t offered = count < piece ? count : piece;
        size_t left = offered;
        process_rx_bytes(bytes, left);
        count -= offered - left;
        // Nothing taken in means a full queue: a frame must come out then. At the end, all of them.
        const bool stuck = offered > 0 && left == offered;
        bool any = false;
        for (unsigned taken = 0; count == 0 || taken < per_piece || (stuck && taken == 0); ++taken) {
            std::optional<unsigned> length = take_frame(payload, sizeof payload);
            if (!length) {
                if (stuck && taken == 0)
                    std::abort();
                break;
            }
            any = true;
            check(stream, stream_size, payload, *length);
        }
        if (count == 0 && !any)
            break;
    }
    return 0;
}
