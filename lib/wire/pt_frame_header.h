// The header that starts every wire frame, read and written field by field, and the rule that
// tells a request's response from the other frames the firmware sends. The codecs of the frame
// families build on it: encoders write a whole frame into the caller's buffer and return its
// length; decoders read no byte past the length they are given and return nothing for a frame too
// short for its layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "pt_wire.h"

// Bytes of a decoded frame that the frame still holds: valid as long as the frame's buffer is.
struct sByteView {
    const uint8_t* data;
    size_t size;
};

// Writes the 12 header bytes, reserved included.
void encode_header(uint8_t* frame, const wireframe_header_t& header);
std::optional<wireframe_header_t> decode_header(const uint8_t* frame, size_t length);

// The command with bit 15 cleared: host-bound frames of the LIN serial link carry it set.
constexpr uint16_t frame_command(const wireframe_header_t& header)
{
    return static_cast<uint16_t>(header.command & ~kUsbCommandBit);
}

// Whether `frame` answers `request` (as cFIFO::frame_send left it): the same major transaction
// identifier, and the request's resource in the frame's first address; a frame with bit 15 of its
// command set comes from the LIN serial link and answers to the request's host address instead.
bool response_matches(const wireframe_header_t& request, const wireframe_header_t& frame);

// A request of nothing but its header (open, close, reset, start firmware, board info, close and
// release a channel); the command is the header's. Returns kWireHeaderSize.
size_t encode_bare_request(uint8_t* frame, const wireframe_header_t& header);

// A request of the header and one or two 32-bit words (the command is set here); returns its
// length, 16 or 20.
size_t encode_word_request(uint8_t* frame, wireframe_header_t header, uint16_t command, uint32_t first);
size_t encode_word_request(uint8_t* frame, wireframe_header_t header, uint16_t command, uint32_t first,
                           uint32_t second);
// The words after the header; nothing when the frame is too short for them.
std::optional<uint32_t> decode_first_word(const uint8_t* frame, size_t length);
bool decode_two_words(const uint8_t* frame, size_t length, uint32_t& first, uint32_t& second);
