// What the tables of frames written out by hand share: bytes put together from their parts, and
// decoded fields shown as text, so that a row states them once and a failure shows them all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

inline std::string hex(const uint8_t* bytes, size_t n)
{
    std::string text;
    char byte[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(byte, sizeof byte, i ? " %02x" : "%02x", bytes[i]);
        text += byte;
    }
    return "[" + text + "]";
}

// "none" for a frame the decoder refused, else the fields as `show_fields` writes them.
template <class T, class Show>
std::string show(const std::optional<T>& decoded, Show show_fields)
{
    return decoded ? show_fields(*decoded) : std::string("none");
}
