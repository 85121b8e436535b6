// Fields of the firmware's frames and reports: little-endian, at any offset (frames are packed).
#pragma once

#include <cstdint>

inline uint16_t read_u16(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

inline uint32_t read_u32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(read_u16(bytes)) | static_cast<uint32_t>(read_u16(bytes + 2)) << 16;
}

inline void write_u16(uint8_t* bytes, uint16_t value)
{
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
}

inline void write_u32(uint8_t* bytes, uint32_t value)
{
    write_u16(bytes, static_cast<uint16_t>(value));
    write_u16(bytes + 2, static_cast<uint16_t>(value >> 16));
}
