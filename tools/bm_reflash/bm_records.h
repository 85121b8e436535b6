#pragma once

#include "pt_bytes.h"
#include "slp_frame.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

// Commands and records exchanged with the board monitor, and the image header: the one place
// that knows where their fields lie. Encoders write the whole message and return its length;
// decoders read no byte past the length they are given and return nothing when a message is too
// short for its fields.

enum bm_command : uint16_t {
    CMD_STATUS = 0,
    CMD_RESET_TO_BOOTLOADER = 2,
    CMD_RESTART = 3,
    CMD_REFLASH = 4,
    CMD_UNPROTECT = 6,
};

enum bm_reflash_step : uint32_t {
    REFLASH_START = 1,
    REFLASH_DATA = 2,
};

// The bootloader insists on both words before it lets its own region be
// rewritten; the second also guards every DATA message.
constexpr uint32_t BM_GUARD_WORD_1 = 0x7E57AB1E;
constexpr uint32_t BM_GUARD_WORD_2 = 0xF1A5C0DE;

constexpr unsigned BM_MSG_HEADER_LEN = 4;  // sequence number, command code
constexpr unsigned BM_STATUS_LEN = 40;
constexpr unsigned BM_UNPROTECT_LEN = 12;
constexpr unsigned BM_RESULT_REPLY_MIN = 8;  // enough to hold the result word
// Header, result word and the length of the next block, four bytes each.
constexpr unsigned BM_REFLASH_REPLY_LEN = 12;
constexpr unsigned BM_START_FIXED_LEN = 16;
// The 16 bytes a START message also has, plus the guard word at offset 16.
constexpr unsigned BM_DATA_FIXED_LEN = 20;
constexpr unsigned BM_START_HEADER_MAX = SLP_MAX_PAYLOAD - BM_START_FIXED_LEN;  // 496
constexpr unsigned BM_DATA_BLOCK_MAX = SLP_MAX_PAYLOAD - BM_DATA_FIXED_LEN;     // 492

constexpr uint32_t BM_MODE_BOOTLOADER = 0;
constexpr uint32_t BM_MODE_APPLICATION = 1;

// Bytes carried inside a message, pointing into it when decoded.
struct bm_bytes_t {
    const uint8_t* data;
    size_t size;
};

// ---- The head of every message, both ways. On its own it is the whole of the status, reset and
// restart requests.

struct bm_msg_header_t {
    uint16_t sequence;
    uint16_t command;
};

inline size_t bm_header_encode(uint8_t* out, const bm_msg_header_t& h)
{
    write_u16(out, h.sequence);
    write_u16(out + 2, h.command);
    return BM_MSG_HEADER_LEN;
}

inline std::optional<bm_msg_header_t> bm_header_decode(const uint8_t* msg, size_t length)
{
    if (length < BM_MSG_HEADER_LEN)
        return std::nullopt;
    return bm_msg_header_t{read_u16(msg), read_u16(msg + 2)};
}

// ---- The result word that every reply carries after its head; the whole unprotect reply.

struct bm_result_reply_t {
    bm_msg_header_t header;  // as in the request
    uint32_t result;         // 0 = success
};

inline size_t bm_result_reply_encode(uint8_t* out, const bm_result_reply_t& r)
{
    bm_header_encode(out, r.header);
    write_u32(out + 4, r.result);
    return BM_RESULT_REPLY_MIN;
}

inline std::optional<bm_result_reply_t> bm_result_reply_decode(const uint8_t* msg, size_t length)
{
    if (length < BM_RESULT_REPLY_MIN)
        return std::nullopt;
    return bm_result_reply_t{*bm_header_decode(msg, length), read_u32(msg + 4)};
}

// ---- CMD_STATUS reply: a result reply, then the board's state.

struct bm_status_t {
    uint16_t sequence;
    uint16_t command;
    uint32_t result;
    uint32_t unused;
    uint32_t mode;
    uint32_t bl_valid;
    uint32_t bl_version;
    uint32_t bl_crc;
    uint32_t fw_valid;
    uint32_t fw_version;
    uint32_t fw_crc;
};

inline size_t bm_status_encode(uint8_t* out, const bm_status_t& s)
{
    bm_result_reply_encode(out, {{s.sequence, s.command}, s.result});
    write_u32(out + 8, s.unused);
    write_u32(out + 12, s.mode);
    write_u32(out + 16, s.bl_valid);
    write_u32(out + 20, s.bl_version);
    write_u32(out + 24, s.bl_crc);
    write_u32(out + 28, s.fw_valid);
    write_u32(out + 32, s.fw_version);
    write_u32(out + 36, s.fw_crc);
    return BM_STATUS_LEN;
}

inline std::optional<bm_status_t> bm_status_decode(const uint8_t* reply, size_t length)
{
    if (length < BM_STATUS_LEN)
        return std::nullopt;
    const bm_result_reply_t head = *bm_result_reply_decode(reply, length);
    bm_status_t s;
    s.sequence = head.header.sequence;
    s.command = head.header.command;
    s.result = head.result;
    s.unused = read_u32(reply + 8);
    s.mode = read_u32(reply + 12);
    s.bl_valid = read_u32(reply + 16);
    s.bl_version = read_u32(reply + 20);
    s.bl_crc = read_u32(reply + 24);
    s.fw_valid = read_u32(reply + 28);
    s.fw_version = read_u32(reply + 32);
    s.fw_crc = read_u32(reply + 36);
    return s;
}

// ---- CMD_UNPROTECT request; its reply is a result reply.

struct bm_unprotect_t {
    uint16_t sequence;
    uint32_t guard_1;
    uint32_t guard_2;
};

inline size_t bm_unprotect_encode(uint8_t* out, const bm_unprotect_t& u)
{
    bm_header_encode(out, {u.sequence, CMD_UNPROTECT});
    write_u32(out + 4, u.guard_1);
    write_u32(out + 8, u.guard_2);
    return BM_UNPROTECT_LEN;
}

inline std::optional<bm_unprotect_t> bm_unprotect_decode(const uint8_t* msg, size_t length)
{
    if (length < BM_UNPROTECT_LEN)
        return std::nullopt;
    return bm_unprotect_t{read_u16(msg), read_u32(msg + 4), read_u32(msg + 8)};
}

// ---- CMD_REFLASH requests: START, then DATA blocks. Both give their step right after the head.

inline std::optional<uint32_t> bm_reflash_step_decode(const uint8_t* msg, size_t length)
{
    if (length < 8)
        return std::nullopt;
    return read_u32(msg + 4);
}

struct bm_start_t {
    uint16_t sequence;
    uint32_t total;     // the image's size, header included
    bm_bytes_t header;  // the image header, as long as it says
};

// 0 when the message would not fit `room` bytes.
inline size_t bm_start_encode(uint8_t* out, size_t room, const bm_start_t& s)
{
    if (room < BM_START_FIXED_LEN || s.header.size > room - BM_START_FIXED_LEN)
        return 0;
    bm_header_encode(out, {s.sequence, CMD_REFLASH});
    write_u32(out + 4, REFLASH_START);
    write_u32(out + 8, 0);
    write_u32(out + 12, s.total);
    if (s.header.size)
        std::memcpy(out + BM_START_FIXED_LEN, s.header.data, s.header.size);
    return BM_START_FIXED_LEN + s.header.size;
}

// The header is whatever follows the fixed fields.
inline std::optional<bm_start_t> bm_start_decode(const uint8_t* msg, size_t length)
{
    if (length < BM_START_FIXED_LEN)
        return std::nullopt;
    return bm_start_t{read_u16(msg), read_u32(msg + 12), {msg + BM_START_FIXED_LEN, length - BM_START_FIXED_LEN}};
}

struct bm_data_t {
    uint16_t sequence;
    uint32_t length;   // the image bytes the message says it carries
    uint32_t guard;    // BM_GUARD_WORD_2
    bm_bytes_t block;  // the image bytes it does carry
};

// 0 when the message would not fit `room` bytes.
inline size_t bm_data_encode(uint8_t* out, size_t room, const bm_data_t& d)
{
    if (room < BM_DATA_FIXED_LEN || d.block.size > room - BM_DATA_FIXED_LEN)
        return 0;
    bm_header_encode(out, {d.sequence, CMD_REFLASH});
    write_u32(out + 4, REFLASH_DATA);
    write_u32(out + 8, 0);
    write_u32(out + 12, d.length);
    write_u32(out + 16, d.guard);
    if (d.block.size)
        std::memcpy(out + BM_DATA_FIXED_LEN, d.block.data, d.block.size);
    return BM_DATA_FIXED_LEN + d.block.size;
}

// The block is whatever follows the fixed fields, whatever the length word says.
inline std::optional<bm_data_t> bm_data_decode(const uint8_t* msg, size_t length)
{
    if (length < BM_DATA_FIXED_LEN)
        return std::nullopt;
    return bm_data_t{read_u16(msg), read_u32(msg + 12), read_u32(msg + 16),
                     {msg + BM_DATA_FIXED_LEN, length - BM_DATA_FIXED_LEN}};
}

// ---- The reply to START and DATA.

struct bm_reflash_reply_t {
    bm_msg_header_t header;  // as in the request
    uint32_t result;         // 0 = success
    uint32_t next;           // the length of the block wanted next; 0 = the image is complete
};

inline size_t bm_reflash_reply_encode(uint8_t* out, const bm_reflash_reply_t& r)
{
    bm_result_reply_encode(out, {r.header, r.result});
    write_u32(out + 8, r.next);
    return BM_REFLASH_REPLY_LEN;
}

inline std::optional<bm_reflash_reply_t> bm_reflash_reply_decode(const uint8_t* msg, size_t length)
{
    if (length < BM_REFLASH_REPLY_LEN)
        return std::nullopt;
    return bm_reflash_reply_t{*bm_header_decode(msg, length), read_u32(msg + 4), read_u32(msg + 8)};
}

// ---- The header at the start of every image.

constexpr uint16_t BM_IMAGE_BOOTLOADER = 1;
constexpr uint16_t BM_IMAGE_FIRMWARE = 2;
constexpr uint16_t BM_PROCESSOR = 16;
constexpr unsigned BM_IMAGE_FIELDS_LEN = 80;  // header bytes that carry fields
constexpr unsigned BM_IMAGE_UNUSED_LEN = 64;
constexpr unsigned BM_IMAGE_MIN_SIZE = 4096;
// Both limits are compared with the whole image, header included.
constexpr unsigned BM_FIRMWARE_MAX_SIZE = 0x37064;
constexpr unsigned BM_BOOTLOADER_MAX_SIZE = 0x8064;

struct bm_image_header_t {
    uint32_t header_len;
    uint16_t image_type;
    uint16_t processor;
    uint32_t version;
    uint8_t unused[BM_IMAGE_UNUSED_LEN];  // not interpreted by the updater
    uint32_t crc;
};

inline size_t bm_image_header_encode(uint8_t* image, const bm_image_header_t& h)
{
    write_u32(image, h.header_len);
    write_u16(image + 4, h.image_type);
    write_u16(image + 6, h.processor);
    write_u32(image + 8, h.version);
    std::memcpy(image + 12, h.unused, sizeof h.unused);
    write_u32(image + 76, h.crc);
    return BM_IMAGE_FIELDS_LEN;
}

inline std::optional<bm_image_header_t> bm_image_header_decode(const uint8_t* image, size_t length)
{
    if (length < BM_IMAGE_FIELDS_LEN)
        return std::nullopt;
    bm_image_header_t h;
    h.header_len = read_u32(image);
    h.image_type = read_u16(image + 4);
    h.processor = read_u16(image + 6);
    h.version = read_u32(image + 8);
    std::memcpy(h.unused, image + 12, sizeof h.unused);
    h.crc = read_u32(image + 76);
    return h;
}
