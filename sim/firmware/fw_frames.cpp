/*
 * Encodes and decodes the byte buffers exchanged with the host, with no state kept between calls.
 * The wider readers and writers are built from the narrower ones, so the bounds rule sits in the
 * one-byte reader and the growth rule in the 16-bit writer. The body builders make the payload,
 * and resource_frame puts it behind a fixed-size header whose address order and command depend on
 * the link.
 */
#include "fw_frames.h"

#include <algorithm>
#include <iterator>

#include "pt_bytes.h"
#include "pt_address.h"

uint8_t fw_u8(const sim_bytes_t& bytes, size_t offset)
{
    // A wider read that runs over the end still keeps the bytes that exist: a 16-bit read of the
    // lone byte 0x34 gives 0x0034.
    return offset < bytes.size() ? bytes[offset] : 0;
}

uint16_t fw_u16(const sim_bytes_t& bytes, size_t offset)
{
    return static_cast<uint16_t>(fw_u8(bytes, offset) | fw_u8(bytes, offset + 1) << 8);
}

uint32_t fw_u32(const sim_bytes_t& bytes, size_t offset)
{
    // The high half is widened before the shift, since a uint16_t promotes to int and 0x8000 << 16
    // would not fit a signed int.
    return static_cast<uint32_t>(fw_u16(bytes, offset)) | static_cast<uint32_t>(fw_u16(bytes, offset + 2)) << 16;
}

void fw_put_u16(sim_bytes_t& bytes, size_t offset, uint16_t value)
{
    // Any gap between the old end and the offset is filled with zeros; an offset equal to the size
    // appends.
    if (bytes.size() < offset + 2)
        bytes.resize(offset + 2);
    write_u16(&bytes[offset], value);
}

void fw_put_u32(sim_bytes_t& bytes, size_t offset, uint32_t value)
{
    // Low half first: 0x12345678 is stored as 78 56 34 12.
    fw_put_u16(bytes, offset, static_cast<uint16_t>(value));
    fw_put_u16(bytes, offset + 2, static_cast<uint16_t>(value >> 16));
}

void fw_append_u32(sim_bytes_t& bytes, uint32_t value)
{
    fw_put_u32(bytes, bytes.size(), value);
}

sim_bytes_t fw_u32_bytes(uint32_t value)
{
    sim_bytes_t bytes;
    fw_append_u32(bytes, value);
    return bytes;
}

void fw_append_text(sim_bytes_t& bytes, const std::string& text)
{
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
}

eSimLink home_link(cQuarnAddress resource)
{
    const auto* route = std::find(std::begin(usb_route_addresses), std::end(usb_route_addresses), resource);
    if (route == std::end(usb_route_addresses))
        return eSimLink::main;
    // The position in the table picks the link: indexes 0 to 3 are on usbLIN, later ones on
    // usbLINe, so reordering the table moves resources between links.
    return route - std::begin(usb_route_addresses) < 4 ? eSimLink::usbLIN : eSimLink::usbLINe;
}

bool is_lin_board_resource(cQuarnAddress resource)
{
    return home_link(resource) != eSimLink::main;
}

sim_bytes_t resource_frame(eSimLink link, cQuarnAddress resource, uint16_t command, uint16_t major,
                           uint16_t minor, const sim_bytes_t& body)
{
    // One allocation per frame: the interface sends many.
    sim_bytes_t frame;
    frame.reserve(kWireHeaderSize + body.size());
    frame.resize(kWireHeaderSize, 0);
    const bool lin = !is_record_link(link);
    const quarn_address host = lin ? kHostLinAddress : kHostMainAddress;
    const quarn_address first = lin ? host : resource;
    const quarn_address second = lin ? static_cast<quarn_address>(resource) : host;
    frame[0] = first.board;
    frame[1] = first.addr;
    frame[2] = second.board;
    frame[3] = second.addr;
    fw_put_u16(frame, kCommandOffset, static_cast<uint16_t>(lin ? command | kUsbCommandBit : command));
    fw_put_u16(frame, kMajorTidOffset, major);
    fw_put_u16(frame, kMinorTidOffset, minor);
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

sim_bytes_t indication_body(uint32_t code, uint32_t timestamp, const sim_bytes_t& extra)
{
    sim_bytes_t body;
    body.reserve(8 + extra.size());
    fw_append_u32(body, code);
    fw_append_u32(body, timestamp);
    body.insert(body.end(), extra.begin(), extra.end());
    return body;
}

sim_bytes_t inbound_body(uint32_t filterKey, uint32_t rxStatus, uint32_t timestamp, const sim_bytes_t& data)
{
    sim_bytes_t body;
    body.reserve(16 + data.size());
    fw_append_u32(body, filterKey);
    fw_append_u32(body, rxStatus);
    fw_append_u32(body, timestamp);
    const uint16_t size = static_cast<uint16_t>(data.size());
    // The current size as offset appends, so the two copies land at offsets 12 and 14; both hold
    // the true length only up to 65535 bytes.
    fw_put_u16(body, body.size(), size);
    fw_put_u16(body, body.size(), size);
    body.insert(body.end(), data.begin(), data.end());
    return body;
}
