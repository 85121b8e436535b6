#include "pt_frame_header.h"

#include "pt_bytes.h"

static_assert(offsetof(wireframe_header_t, device_address) == 0, "header layout");
static_assert(offsetof(wireframe_header_t, host_address) == 2, "header layout");
static_assert(offsetof(wireframe_header_t, command) == 4, "header layout");
static_assert(offsetof(wireframe_header_t, major_transaction_id) == 6, "header layout");
static_assert(offsetof(wireframe_header_t, minor_transaction_id) == 8, "header layout");
static_assert(offsetof(wireframe_header_t, reserved) == 10, "header layout");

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
