// The 4-byte header before every frame of the LIN serial link and of the board-monitor serial
// link: the payload length, then the length XOR a constant. Header-only and boost-free, so that
// the board-monitor updater, which links no library of ours, shares it.
#pragma once

#include "pt_bytes.h"

#include <cstddef>
#include <cstdint>
#include <optional>

#pragma pack(push, 1)
struct slp_header_t {
    uint16_t length; // payload bytes that follow the header
    uint16_t check;  // length XOR kSlpCheck
};
#pragma pack(pop)
static_assert(sizeof(slp_header_t) == 4, "SLP header layout");

constexpr uint16_t kSlpCheck = 0x51E6;

// Whether `check` belongs to `length`; each link sets its own limits on the length.
constexpr bool slp_header_matches(uint16_t length, uint16_t check)
{
    return check == (length ^ kSlpCheck);
}

// The header for `length` payload bytes; `out` must hold 4 bytes. Returns 4.
inline size_t encode_slp_header(uint8_t* out, uint16_t length)
{
    write_u16(out + offsetof(slp_header_t, length), length);
    write_u16(out + offsetof(slp_header_t, check), static_cast<uint16_t>(length ^ kSlpCheck));
    return sizeof(slp_header_t);
}

// The header at the start of `bytes`, whether valid or not; nothing when fewer than 4 bytes.
inline std::optional<slp_header_t> decode_slp_header(const uint8_t* bytes, size_t length)
{
    if (length < sizeof(slp_header_t))
        return std::nullopt;
    return slp_header_t{read_u16(bytes + offsetof(slp_header_t, length)),
                        read_u16(bytes + offsetof(slp_header_t, check))};
}
