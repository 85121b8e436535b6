#include "pt_slp.h"

#include "pt_data_frames.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

cLineDisciplineSLP::cLineDisciplineSLP(frame_sink_t owner_)
    : owner(std::move(owner_)), inProgressBuf(kBufferSize), payload{}, lastLength(0), rxBytes(0), rxFrames(0),
      outOfSync(0), txBytes(0), txFrames(0)
{
}

bool cLineDisciplineSLP::is_valid(const slp_header_t& header) const
{
    return header.length != 0 && header.length <= maxLength && slp_header_matches(header.length, header.check);
}

unsigned cLineDisciplineSLP::stream_encode(void* out, const void* frame, unsigned length)
{
    uint8_t* bytes = static_cast<uint8_t*>(out);
    encode_slp_header(bytes, static_cast<uint16_t>(length));
    std::memcpy(bytes + kHeaderSize, frame, length);
    txFrames.fetch_add(1, std::memory_order_relaxed);
    txBytes.fetch_add(length + kHeaderSize, std::memory_order_relaxed);
    return length + kHeaderSize;
}

unsigned cLineDisciplineSLP::stream_encode(void* out, quarn_address address, const PASSTHRU_MSG& msg,
                                           uint16_t major_transaction_id, uint16_t minor_transaction_id, uint32_t word)
{
    if (msg.DataSize > PASSTHRU_MSG_DATA_SIZE)
        return 0;
    uint8_t* frame = static_cast<uint8_t*>(out) + kHeaderSize;
    const unsigned length = encode_outbound_data(frame, address, msg, major_transaction_id, minor_transaction_id, word);
    encode_slp_header(static_cast<uint8_t*>(out), static_cast<uint16_t>(length));
    txFrames.fetch_add(1, std::memory_order_relaxed);
    txBytes.fetch_add(length + kHeaderSize, std::memory_order_relaxed);
    return length + kHeaderSize;
}

unsigned cLineDisciplineSLP::stream_encode(void* out, uint32_t protocol1, quarn_address address1, uint32_t protocol2,
                                           quarn_address address2, const PASSTHRU_MSG& msg,
                                           uint16_t major_transaction_id, uint16_t minor_transaction_id, uint32_t word)
{
    (void)protocol1; // the first pair is also the fallback
    const quarn_address address = msg.ProtocolID == protocol2 ? address2 : address1;
    return stream_encode(out, address, msg, major_transaction_id, minor_transaction_id, word);
}

slp_header_t cLineDisciplineSLP::peek_header() const
{
    uint8_t bytes[sizeof(slp_header_t)];
    std::copy_n(inProgressBuf.begin(), sizeof bytes, bytes);
    return *decode_slp_header(bytes, sizeof bytes);
}

void cLineDisciplineSLP::copy_payload(unsigned length)
{
    // The ring is at most two contiguous runs; the payload starts after the header.
    auto one = inProgressBuf.array_one();
    auto two = inProgressBuf.array_two();
    // With a first run of 3 bytes, skip falls to 1 and copying starts at the second byte of the
    // second run. With a first run of 9 and a 10-byte payload, each run supplies five bytes.
    size_t skip = kHeaderSize;
    size_t done = 0;
    for (auto run : {one, two}) {
        if (skip >= run.second) {
            skip -= run.second;
            continue;
        }
        const size_t n = std::min<size_t>(run.second - skip, length - done);
        std::memcpy(payload + done, run.first + skip, n);
        done += n;
        skip = 0;
        if (done == length)
            break;
    }
}

void cLineDisciplineSLP::stream_accept(const void* data, unsigned length)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // Taken in pieces that fit beside what the ring holds, so a long read never overwrites bytes
    // that could still complete a frame.
    while (length > 0) {
        // Never 0: the inner loop leaves less than one whole frame, at most 6147 bytes, so each
        // pass takes at least one byte.
        const unsigned room = static_cast<unsigned>(inProgressBuf.capacity() - inProgressBuf.size());
        const unsigned take = std::min(room, length);
        inProgressBuf.insert(inProgressBuf.end(), bytes, bytes + take);
        bytes += take;
        length -= take;

        while (inProgressBuf.size() >= kHeaderSize) {
            const slp_header_t header = peek_header();
            if (!is_valid(header)) {
                // Only one byte goes, since a real header may begin at the next one.
                inProgressBuf.erase_begin(1);
                outOfSync.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            const unsigned total = header.length + kHeaderSize;
            if (inProgressBuf.size() < total)
                break;
            copy_payload(header.length);
            rxFrames.fetch_add(1, std::memory_order_relaxed);
            rxBytes.fetch_add(total, std::memory_order_relaxed);
            lastLength = header.length;
            // Removed before delivery: a dispatch that throws must not see the frame again.
            inProgressBuf.erase_begin(total);
            // The next frame overwrites payload, so owner must use or copy the bytes before it
            // returns.
            owner(payload, header.length);
        }
    }
}
