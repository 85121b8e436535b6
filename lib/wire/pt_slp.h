// SLP framing of the LIN serial link: a 4-byte header (length, length XOR a constant) before every
// wire frame, and a decoder that cuts a byte stream back into frames, skipping garbage byte by byte.
#pragma once

#include "j2534.h"
#include "pt_slp_header.h"
#include "pt_wire.h"

#include <boost/circular_buffer.hpp>
#include <atomic>
#include <cstdint>
#include <functional>
#include <ostream>

class cLineDisciplineSLP {
public:
    // Receives every complete payload in order; the link manager hands it on to its LIN dispatch.
    using frame_sink_t = std::function<void(const void* frame, unsigned length)>;

    static constexpr unsigned kBufferSize = 16384;
    static constexpr unsigned kHeaderSize = sizeof(slp_header_t);

    explicit cLineDisciplineSLP(frame_sink_t owner_);
    cLineDisciplineSLP(const cLineDisciplineSLP&) = delete;
    cLineDisciplineSLP& operator=(const cLineDisciplineSLP&) = delete;

    // out must hold length + 4 bytes.
    unsigned stream_encode(void* out, const void* frame, unsigned length);
    // A cOutboundData frame for one message; out must hold DataSize + 32 bytes. 0 when DataSize
    // exceeds the message's data.
    unsigned stream_encode(void* out, quarn_address address, const PASSTHRU_MSG& msg, uint16_t major_transaction_id,
                           uint16_t minor_transaction_id, uint32_t word);
    // As above, addressed to the pair whose ProtocolID is the message's (the second pair wins a tie;
    // the first pair's address when neither matches).
    unsigned stream_encode(void* out, uint32_t protocol1, quarn_address address1, uint32_t protocol2,
                           quarn_address address2, const PASSTHRU_MSG& msg, uint16_t major_transaction_id,
                           uint16_t minor_transaction_id, uint32_t word);
    void stream_accept(const void* data, unsigned length);
    // Debug text; in the library only (pt_slp_dump.cpp), since the codec writes no log.
    void dbug_dumpslpframe(const void* frame, unsigned length) const;

private:
    bool is_valid(const slp_header_t& header) const;
    slp_header_t peek_header() const;
    void copy_payload(unsigned length);

    frame_sink_t owner;
    boost::circular_buffer<uint8_t> inProgressBuf;
    uint8_t payload[kBufferSize];
    uint32_t lastLength;
    const unsigned maxLength = 6144;
    const uint16_t checkConstant = kSlpCheck;

    // Encoding runs on callers' threads, decoding on the LIN reader; the dump may run anywhere.
    std::atomic<uint32_t> rxBytes;
    std::atomic<uint32_t> rxFrames;
    std::atomic<uint32_t> outOfSync;
    std::atomic<uint32_t> txBytes;
    std::atomic<uint32_t> txFrames;

    friend std::ostream& operator<<(std::ostream& os, const cLineDisciplineSLP& slp);
};

// The ring's fill level is read without a lock: dump while the LIN reader is idle. In the library
// only (pt_slp_dump.cpp).
std::ostream& operator<<(std::ostream& os, const cLineDisciplineSLP& slp);
