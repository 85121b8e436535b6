#pragma once

#include "le_bytes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

// One board-monitor frame: slp_header_t (length, length ^ SLP_CHECK), the
// payload, then the complement of the 8-bit sum of header and payload.

constexpr unsigned SLP_HEADER_LEN = 4;
constexpr unsigned SLP_MAX_PAYLOAD = 512;
constexpr unsigned SLP_MAX_FRAME = SLP_HEADER_LEN + SLP_MAX_PAYLOAD + 1;
constexpr uint16_t SLP_CHECK = 0x51E6;

inline bool slp_header_matches(uint16_t length, uint16_t check)
{
    return check == (length ^ SLP_CHECK);
}

struct slp_header_t {
    uint16_t length;  // of the payload
    uint16_t check;   // length ^ SLP_CHECK in a sound header
};

inline size_t slp_header_encode(uint8_t* out, uint16_t length)
{
    put_le16(out, length);
    put_le16(out + 2, static_cast<uint16_t>(length ^ SLP_CHECK));
    return SLP_HEADER_LEN;
}

// The fields as they stand, sound or not.
inline std::optional<slp_header_t> slp_header_decode(const uint8_t* bytes, size_t count)
{
    if (count < SLP_HEADER_LEN)
        return std::nullopt;
    return slp_header_t{get_le16(bytes), get_le16(bytes + 2)};
}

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
    slp_header_encode(out, length);
    if (length)
        std::memcpy(out + SLP_HEADER_LEN, payload, length);
    out[SLP_HEADER_LEN + length] = slp_checksum(out, SLP_HEADER_LEN + length);
    return SLP_HEADER_LEN + length + 1u;
}
