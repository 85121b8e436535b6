#pragma once

#include "pt_slp_header.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// One board-monitor frame: slp_header_t (length, length ^ kSlpCheck), the
// payload, then the complement of the 8-bit sum of header and payload.

constexpr unsigned SLP_HEADER_LEN = sizeof(slp_header_t);
constexpr unsigned SLP_MAX_PAYLOAD = 512;
constexpr unsigned SLP_MAX_FRAME = SLP_HEADER_LEN + SLP_MAX_PAYLOAD + 1;

inline uint8_t slp_checksum(const uint8_t* bytes, size_t count)
{
    uint8_t sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum = static_cast<uint8_t>(sum + bytes[i]);
    return static_cast<uint8_t>(~sum);
}

// `out` must hold length + 5 bytes and length must not exceed SLP_MAX_PAYLOAD.
inline size_t slp_encode(uint8_t* out, const uint8_t* payload, uint16_t length)
{
    encode_slp_header(out, length);
    if (length)
        std::memcpy(out + SLP_HEADER_LEN, payload, length);
    out[SLP_HEADER_LEN + length] = slp_checksum(out, SLP_HEADER_LEN + length);
    return SLP_HEADER_LEN + length + 1u;
}
