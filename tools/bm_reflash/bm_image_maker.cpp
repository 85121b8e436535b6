#include "bm_image_maker.h"

#include "bm_records.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// CRC-16/CCITT, as the board monitor checks its images.
uint16_t crc16_ccitt(const uint8_t* bytes, size_t count)
{
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < count; ++i) {
        crc = static_cast<uint16_t>(crc ^ bytes[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

}  // namespace

std::vector<uint8_t> bm_make_image(const bm_image_spec_t& spec)
{
    std::vector<uint8_t> image(std::max<uint32_t>(spec.size, BM_IMAGE_FIELDS_LEN), 0);
    const char* label = spec.image_type == BM_IMAGE_BOOTLOADER ? "board monitor bootloader"
                                                               : "board monitor firmware";
    size_t body = std::clamp<size_t>(spec.header_len, BM_IMAGE_FIELDS_LEN, image.size());
    // Every byte value turns up, the ones a tty likes to eat among them.
    for (size_t i = body; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>((i - body) * 7 + spec.seed);
    bm_image_header_t header{};
    std::memcpy(header.unused, label, std::strlen(label));
    header.header_len = spec.header_len;
    header.image_type = spec.image_type;
    header.processor = spec.processor;
    header.version = spec.version;
    header.crc = spec.crc ? *spec.crc : crc16_ccitt(image.data() + body, image.size() - body);
    bm_image_header_encode(image.data(), header);
    image.resize(spec.size);
    return image;
}

std::optional<uint32_t> bm_parse_version(const std::string& text)
{
    unsigned parts[4];
    char end;
    if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &parts[0], &parts[1], &parts[2], &parts[3], &end) != 4)
        return std::nullopt;
    uint32_t version = 0;
    for (unsigned part : parts) {
        if (part > 255)
            return std::nullopt;
        version = version << 8 | part;
    }
    return version;
}
