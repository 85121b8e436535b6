#include "pt_responses.h"

#include <cstring>

#include "pt_bytes.h"
#include "pt_device_requests.h"

namespace {

#pragma pack(push, 1)
struct table_handle_reply_t {
    wireframe_header_t h;
    uint32_t retval;
    uint32_t unused;
    uint32_t handle;
};
struct value_reply_t {
    wireframe_header_t h;
    uint32_t retval;
    uint32_t unused;
    uint32_t unused2;
    uint32_t value;
};
struct string_reply_t {
    wireframe_header_t h;
    uint32_t retval;
    uint32_t unused;
    uint32_t unused2;
    char text[1];
};
struct repeat_running_reply_t {
    wireframe_header_t h;
    uint32_t retval;
    uint32_t unused;
    uint8_t running;
    uint8_t pad[3];
};
#pragma pack(pop)

static_assert(offsetof(resp_general_t, retval) == 12 && kRespGeneralMinSize == 16, "response layout");
static_assert(offsetof(resp_general_t, text) == kGeneralResponseSize, "response layout");
static_assert(offsetof(table_handle_reply_t, handle) == 20, "table handle reply layout");
static_assert(sizeof(table_handle_reply_t) == kTableHandleReplySize, "table handle reply layout");
static_assert(offsetof(value_reply_t, value) == 24, "value reply layout");
static_assert(sizeof(value_reply_t) == kValueReplySize, "value reply layout");
static_assert(offsetof(string_reply_t, text) == 24, "string reply layout");
static_assert(offsetof(repeat_running_reply_t, running) == 20, "repeat reply layout");
static_assert(sizeof(repeat_running_reply_t) == kRepeatRunningReplySize, "repeat reply layout");
static_assert(offsetof(get_data_resp_t, Parameter) == 20 && offsetof(get_data_resp_t, DataSize) == 24 &&
                  offsetof(get_data_resp_t, data) == kNvReplyHead,
              "get data reply layout");

size_t head(uint8_t* frame, const wireframe_header_t& header, uint32_t retval)
{
    encode_header(frame, header);
    write_u32(frame + offsetof(resp_general_t, retval), retval);
    write_u32(frame + offsetof(resp_general_t, unused), 0);
    return kGeneralResponseSize;
}

// The text and its NUL at `offset`, cut to `room`; 0 when not even the NUL fits.
size_t put_text(uint8_t* frame, size_t room, size_t offset, const char* text)
{
    if (room <= offset)
        return 0;
    const size_t length = strnlen(text, room - offset - 1);
    memcpy(frame + offset, text, length);
    frame[offset + length] = 0;
    return offset + length + 1;
}

sByteView text_at(const uint8_t* frame, size_t length, size_t offset)
{
    if (length <= offset)
        return {frame + length, 0};
    const uint8_t* start = frame + offset;
    const void* nul = memchr(start, 0, length - offset);
    return {start, nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - start) : length - offset};
}

} // namespace

size_t encode_response(uint8_t* frame, const wireframe_header_t& header, uint32_t retval)
{
    return head(frame, header, retval);
}

size_t encode_text_response(uint8_t* frame, size_t room, const wireframe_header_t& header, uint32_t retval,
                            const char* text)
{
    if (room <= kGeneralResponseSize)
        return 0;
    head(frame, header, retval);
    return put_text(frame, room, offsetof(resp_general_t, text), text);
}

size_t encode_table_handle_reply(uint8_t* frame, const wireframe_header_t& header, uint32_t retval, uint32_t handle)
{
    head(frame, header, retval);
    write_u32(frame + offsetof(table_handle_reply_t, handle), handle);
    return sizeof(table_handle_reply_t);
}

size_t encode_value_reply(uint8_t* frame, const wireframe_header_t& header, uint32_t retval, uint32_t value)
{
    head(frame, header, retval);
    write_u32(frame + offsetof(value_reply_t, unused2), 0);
    write_u32(frame + offsetof(value_reply_t, value), value);
    return sizeof(value_reply_t);
}

size_t encode_string_reply(uint8_t* frame, size_t room, const wireframe_header_t& header, uint32_t retval,
                           const char* text)
{
    if (room <= offsetof(string_reply_t, text))
        return 0;
    head(frame, header, retval);
    write_u32(frame + offsetof(string_reply_t, unused2), 0);
    return put_text(frame, room, offsetof(string_reply_t, text), text);
}

size_t encode_repeat_running_reply(uint8_t* frame, const wireframe_header_t& header, uint32_t retval, bool running)
{
    head(frame, header, retval);
    write_u32(frame + offsetof(repeat_running_reply_t, running), running ? 1 : 0);
    return sizeof(repeat_running_reply_t);
}

size_t encode_nv_reply(uint8_t* frame, size_t room, const wireframe_header_t& header, uint32_t retval,
                       const uint8_t* data, uint32_t length)
{
    if (room < kNvReplyHead || room - kNvReplyHead < length)
        return 0;
    head(frame, header, retval);
    write_u32(frame + offsetof(get_data_resp_t, Parameter), kUserDataArea);
    write_u32(frame + offsetof(get_data_resp_t, DataSize), length);
    if (length)
        memcpy(frame + kNvReplyHead, data, length);
    return kNvReplyHead + length;
}

std::optional<sResponse> decode_response(const uint8_t* frame, size_t length)
{
    if (length < kRespGeneralMinSize)
        return std::nullopt;
    return sResponse{read_u32(frame + offsetof(resp_general_t, retval)),
                     text_at(frame, length, offsetof(resp_general_t, text))};
}

std::optional<uint32_t> decode_table_handle_reply(const uint8_t* frame, size_t length)
{
    if (length < sizeof(table_handle_reply_t))
        return std::nullopt;
    return read_u32(frame + offsetof(table_handle_reply_t, handle));
}

std::optional<uint32_t> decode_value_reply(const uint8_t* frame, size_t length)
{
    if (length < sizeof(value_reply_t))
        return std::nullopt;
    return read_u32(frame + offsetof(value_reply_t, value));
}

std::optional<sByteView> decode_string_reply(const uint8_t* frame, size_t length)
{
    if (length < offsetof(string_reply_t, text))
        return std::nullopt;
    return text_at(frame, length, offsetof(string_reply_t, text));
}

std::optional<bool> decode_repeat_running_reply(const uint8_t* frame, size_t length)
{
    if (length <= offsetof(repeat_running_reply_t, running))
        return std::nullopt;
    return frame[offsetof(repeat_running_reply_t, running)] != 0;
}

std::optional<sNvReply> decode_nv_reply(const uint8_t* frame, size_t length)
{
    if (length < kNvReplyHead)
        return std::nullopt;
    const uint32_t size = read_u32(frame + offsetof(get_data_resp_t, DataSize));
    if (size > length - kNvReplyHead)
        return std::nullopt;
    return sNvReply{read_u32(frame + offsetof(get_data_resp_t, Parameter)), size, {frame + kNvReplyHead, size}};
}
