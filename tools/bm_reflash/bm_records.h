/*
 * Defines the byte layout shared by the code that builds, sends and checks board monitor data.
 * Integers are read and written one by one at fixed little-endian offsets, so compiler padding in
 * the structs has no effect on the wire or file format. Each decode function has an encode partner
 * with the same offsets, and the two must change together. The length constants bound the messages
 * and replies that the flashing code handles.
 */
#pragma once

#include "le_bytes.h"
#include "slp_frame.h"

#include <cstdint>

// Commands and records exchanged with the board monitor, and the image header.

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

// Two 16-bit and nine 32-bit fields make up BM_STATUS_LEN: 4 + 36 = 40. A new field would need a
// change there and in both functions below.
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

// `reply` must hold BM_STATUS_LEN bytes.
inline bm_status_t bm_status_decode(const uint8_t* reply)
{
    bm_status_t s;
    s.sequence = get_le16(reply);
    s.command = get_le16(reply + 2);
    s.result = get_le32(reply + 4);
    s.unused = get_le32(reply + 8);
    s.mode = get_le32(reply + 12);
    s.bl_valid = get_le32(reply + 16);
    s.bl_version = get_le32(reply + 20);
    s.bl_crc = get_le32(reply + 24);
    s.fw_valid = get_le32(reply + 28);
    s.fw_version = get_le32(reply + 32);
    s.fw_crc = get_le32(reply + 36);
    return s;
}

inline void bm_status_encode(uint8_t* out, const bm_status_t& s)
{
    put_le16(out, s.sequence);
    put_le16(out + 2, s.command);
    put_le32(out + 4, s.result);
    put_le32(out + 8, s.unused);
    put_le32(out + 12, s.mode);
    put_le32(out + 16, s.bl_valid);
    put_le32(out + 20, s.bl_version);
    put_le32(out + 24, s.bl_crc);
    put_le32(out + 28, s.fw_valid);
    put_le32(out + 32, s.fw_version);
    put_le32(out + 36, s.fw_crc);
}

constexpr uint16_t BM_IMAGE_BOOTLOADER = 1;
constexpr uint16_t BM_IMAGE_FIRMWARE = 2;
constexpr uint16_t BM_PROCESSOR = 16;
// The CRC is the last field: offset 76 plus 4 bytes gives 80. `header_len` may be larger, 128 for
// instance.
constexpr unsigned BM_IMAGE_FIELDS_LEN = 80;  // header bytes that carry fields
constexpr unsigned BM_IMAGE_CRC_OFFSET = 76;
constexpr unsigned BM_IMAGE_MIN_SIZE = 4096;
// Both limits are compared with the whole image, header included.
constexpr unsigned BM_FIRMWARE_MAX_SIZE = 0x37064;
constexpr unsigned BM_BOOTLOADER_MAX_SIZE = 0x8064;

struct bm_image_header_t {
    uint32_t header_len;
    uint16_t image_type;
    uint16_t processor;
    uint32_t version;
    uint32_t crc;
};

// `image` must hold BM_IMAGE_FIELDS_LEN bytes.
inline bm_image_header_t bm_image_header_decode(const uint8_t* image)
{
    bm_image_header_t h;
    h.header_len = get_le32(image);
    h.image_type = get_le16(image + 4);
    h.processor = get_le16(image + 6);
    h.version = get_le32(image + 8);
    h.crc = get_le32(image + BM_IMAGE_CRC_OFFSET);
    return h;
}

// Leaves bytes 12 to 75 alone, which is where bm_make_image puts its label. `image` must have room
// for BM_IMAGE_FIELDS_LEN bytes.
inline void bm_image_header_encode(uint8_t* image, const bm_image_header_t& h)
{
    put_le32(image, h.header_len);
    put_le16(image + 4, h.image_type);
    put_le16(image + 6, h.processor);
    put_le32(image + 8, h.version);
    put_le32(image + BM_IMAGE_CRC_OFFSET, h.crc);
}
