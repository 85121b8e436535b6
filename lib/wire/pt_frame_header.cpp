#include "pt_frame_header.h"

#include "pt_bytes.h"

namespace {

#pragma pack(push, 1)
struct word_request_t {
    wireframe_header_t h;
    uint32_t first;
};
struct two_word_request_t {
    wireframe_header_t h;
    uint32_t first;
    uint32_t second;
};
#pragma pack(pop)

static_assert(offsetof(word_request_t, first) == 12 && sizeof(word_request_t) == 16, "one-word request layout");
static_assert(offsetof(two_word_request_t, second) == 16 && sizeof(two_word_request_t) == 20,
              "two-word request layout");

} // namespace

static_assert(offsetof(wireframe_header_t, device_address) == 0, "header layout");
static_assert(offsetof(wireframe_header_t, host_address) == 2, "header layout");
static_assert(offsetof(wireframe_header_t, command) == 4, "header layout");
static_assert(offsetof(wireframe_header_t, major_transaction_id) == 6, "header layout");
static_assert(offsetof(wireframe_header_t, minor_transaction_id) == 8, "header layout");
static_assert(offsetof(wireframe_header_t, reserved) == 10, "header layout");
static_assert(sizeof(wireframe_header_t) == kWireHeaderSize, "header layout");

void encode_header(uint8_t* frame, const wireframe_header_t& header)
{
    frame[offsetof(wireframe_header_t, device_address)] = header.device_address.board;
    frame[offsetof(wireframe_header_t, device_address) + 1] = header.device_address.addr;
    frame[offsetof(wireframe_header_t, host_address)] = header.host_address.board;
    frame[offsetof(wireframe_header_t, host_address) + 1] = header.host_address.addr;
    write_u16(frame + offsetof(wireframe_header_t, command), header.command);
    write_u16(frame + offsetof(wireframe_header_t, major_transaction_id), header.major_transaction_id);
    write_u16(frame + offsetof(wireframe_header_t, minor_transaction_id), header.minor_transaction_id);
    write_u16(frame + offsetof(wireframe_header_t, reserved), header.reserved);
}

std::optional<wireframe_header_t> decode_header(const uint8_t* frame, size_t length)
{
    if (length < kWireHeaderSize)
        return std::nullopt;
    wireframe_header_t header;
    header.device_address = {frame[offsetof(wireframe_header_t, device_address)],
                             frame[offsetof(wireframe_header_t, device_address) + 1]};
    header.host_address = {frame[offsetof(wireframe_header_t, host_address)],
                           frame[offsetof(wireframe_header_t, host_address) + 1]};
    header.command = read_u16(frame + offsetof(wireframe_header_t, command));
    header.major_transaction_id = read_u16(frame + offsetof(wireframe_header_t, major_transaction_id));
    header.minor_transaction_id = read_u16(frame + offsetof(wireframe_header_t, minor_transaction_id));
    header.reserved = read_u16(frame + offsetof(wireframe_header_t, reserved));
    return header;
}

bool response_matches(const wireframe_header_t& request, const wireframe_header_t& frame)
{
    if (frame.major_transaction_id != request.major_transaction_id)
        return false;
    const quarn_address& expected =
        (frame.command & kUsbCommandBit) != 0 ? request.host_address : request.device_address;
    return frame.device_address.board == expected.board && frame.device_address.addr == expected.addr;
}

size_t encode_bare_request(uint8_t* frame, const wireframe_header_t& header)
{
    encode_header(frame, header);
    return kWireHeaderSize;
}

size_t encode_word_request(uint8_t* frame, wireframe_header_t header, uint16_t command, uint32_t first)
{
    header.command = command;
    encode_header(frame, header);
    write_u32(frame + offsetof(word_request_t, first), first);
    return sizeof(word_request_t);
}

size_t encode_word_request(uint8_t* frame, wireframe_header_t header, uint16_t command, uint32_t first,
                           uint32_t second)
{
    encode_word_request(frame, header, command, first);
    write_u32(frame + offsetof(two_word_request_t, second), second);
    return sizeof(two_word_request_t);
}

std::optional<uint32_t> decode_first_word(const uint8_t* frame, size_t length)
{
    if (length < sizeof(word_request_t))
        return std::nullopt;
    return read_u32(frame + offsetof(word_request_t, first));
}

bool decode_two_words(const uint8_t* frame, size_t length, uint32_t& first, uint32_t& second)
{
    if (length < sizeof(two_word_request_t))
        return false;
    first = read_u32(frame + offsetof(two_word_request_t, first));
    second = read_u32(frame + offsetof(two_word_request_t, second));
    return true;
}
