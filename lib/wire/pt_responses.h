// The firmware's responses to requests: the general response (return code, then its text or the
// request's results), and the replies that carry a table handle, a value, a text, the running flag
// of a repeat message or data of the user area. Encoders take the response's header as it goes
// to the host (command and identifier of the request).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "pt_frame_header.h"

// The reply buffer of every request to a channel's resource.
constexpr size_t kChannelReplySize = 100;

// Lengths of the fixed replies as the encoders write them.
constexpr size_t kGeneralResponseSize = 20;    // return code and the unread word
constexpr size_t kTableHandleReplySize = 24;   // cTableAddEntry
constexpr size_t kValueReplySize = 28;         // cGetValue
constexpr size_t kRepeatRunningReplySize = 24; // cIoctl ioctlQueryRepeat
constexpr size_t kNvReplyHead = 28;            // cGetData, before the data

struct sResponse {
    uint32_t retval;
    // The text from offset 20 up to its NUL or the end of the frame; empty when there is none.
    sByteView text;
};

size_t encode_response(uint8_t* frame, const wireframe_header_t& header, uint32_t retval);
// The text with its NUL, cut to what `room` holds; 0 when `room` holds no text at all.
size_t encode_text_response(uint8_t* frame, size_t room, const wireframe_header_t& header, uint32_t retval,
                            const char* text);
size_t encode_table_handle_reply(uint8_t* frame, const wireframe_header_t& header, uint32_t retval, uint32_t handle);
size_t encode_value_reply(uint8_t* frame, const wireframe_header_t& header, uint32_t retval, uint32_t value);
// cGetString: the text at offset 24 with its NUL, cut to what `room` holds; 0 when it holds none.
size_t encode_string_reply(uint8_t* frame, size_t room, const wireframe_header_t& header, uint32_t retval,
                           const char* text);
size_t encode_repeat_running_reply(uint8_t* frame, const wireframe_header_t& header, uint32_t retval, bool running);
// 0 when `room` cannot hold kNvReplyHead + length bytes.
size_t encode_nv_reply(uint8_t* frame, size_t room, const wireframe_header_t& header, uint32_t retval,
                       const uint8_t* data, uint32_t length);

std::optional<sResponse> decode_response(const uint8_t* frame, size_t length);
std::optional<uint32_t> decode_table_handle_reply(const uint8_t* frame, size_t length);
std::optional<uint32_t> decode_value_reply(const uint8_t* frame, size_t length);
// The text at offset 24 up to its NUL or the end of the frame.
std::optional<sByteView> decode_string_reply(const uint8_t* frame, size_t length);
std::optional<bool> decode_repeat_running_reply(const uint8_t* frame, size_t length);

struct sNvReply {
    uint32_t Parameter;
    uint32_t DataSize;
    sByteView data; // DataSize bytes
};
// Nothing when the frame holds fewer data bytes than its DataSize says.
std::optional<sNvReply> decode_nv_reply(const uint8_t* frame, size_t length);
