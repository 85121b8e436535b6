#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Builds board-monitor images, good ones to ship and bad ones to test with.

struct bm_image_spec_t {
    uint16_t image_type = 2;
    uint16_t processor = 16;
    uint32_t version = 0;
    uint32_t size = 4096;  // header included
    uint32_t header_len = 128;
    std::optional<uint32_t> crc;  // by default the CRC of the body
    uint8_t seed = 0;             // varies the body
};

std::vector<uint8_t> bm_make_image(const bm_image_spec_t& spec);

// "a.b.c.d" with parts of 0 to 255, most significant first.
std::optional<uint32_t> bm_parse_version(const std::string& text);
