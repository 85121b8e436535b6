// What the tables of frames written out by hand share: bytes put together from their parts,
// decoded fields shown as text, so that a row states them once and a failure shows them all, and
// the checks each row goes through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

// Decoded fields, or a header, as text; "none" for bytes the decoder refused.
using shown_t = std::function<std::string(const uint8_t*, size_t)>;

// One frame of a family: its bytes written out by hand, and what the family's codecs make of them.
struct sByteRow {
    const char* family;
    Bytes bytes;                            // written out by hand
    std::function<size_t(uint8_t*)> encode; // the row's fields through the family's encoder
    shown_t decode;                         // the family's decoder, shown as text
    std::string fields;                     // what decoding must show
    std::string header;                     // what the header decoder must show; "" for no header
};

// Encoding a row into `room` bytes gives its bytes and writes nothing past them; decoding them
// gives its fields, and its header as `show_header` shows it.
inline void expect_rows_encode_and_decode(const std::vector<sByteRow>& rows, size_t room, const shown_t& show_header)
{
    for (const sByteRow& row : rows) {
        SCOPED_TRACE(row.family);
        Bytes out(room, 0xEE);
        const size_t length = row.encode(out.data());
        ASSERT_EQ(length, row.bytes.size());
        EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<long>(length)), row.bytes);
        EXPECT_EQ(out[length], 0xEE) << "nothing written past the frame";
        EXPECT_EQ(row.decode(row.bytes.data(), row.bytes.size()), row.fields);
        if (!row.header.empty()) {
            EXPECT_EQ(show_header(row.bytes.data(), row.bytes.size()), row.header);
        }
    }
}

// Each prefix of a row's bytes sits in a buffer of exactly its size, so that a read past the length
// given is caught by the address sanitizer; a prefix shorter than `headerSize` has no header.
inline void expect_rows_read_within_length(const std::vector<sByteRow>& rows, size_t headerSize,
                                           const shown_t& show_header)
{
    for (const sByteRow& row : rows) {
        SCOPED_TRACE(row.family);
        for (size_t n = 0; n < row.bytes.size(); ++n) {
            std::unique_ptr<uint8_t[]> prefix(new uint8_t[n == 0 ? 1 : n]);
            std::memcpy(prefix.get(), row.bytes.data(), n);
            row.decode(prefix.get(), n);
            if (n < headerSize) {
                EXPECT_EQ(show_header(prefix.get(), n), "none");
            }
        }
    }
}
