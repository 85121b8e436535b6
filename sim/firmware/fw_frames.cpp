#include "fw_frames.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "pt_bytes.h"
#include "pt_responses.h"

void encoder_refused(size_t room, size_t length)
{
    std::fprintf(stderr, "vfsim: an encoder gave %zu bytes for a room of %zu\n", length, room);
    std::abort();
}

uint32_t fw_u32(const sim_bytes_t& bytes, size_t offset)
{
    uint8_t word[4] = {};
    if (offset < bytes.size())
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), std::min<size_t>(4, bytes.size() - offset),
                    word);
    return read_u32(word);
}

void fw_append_u32(sim_bytes_t& bytes, uint32_t value)
{
    const size_t at = bytes.size();
    bytes.resize(at + 4);
    write_u32(&bytes[at], value);
}

sim_bytes_t fw_u32_bytes(uint32_t value)
{
    sim_bytes_t bytes;
    fw_append_u32(bytes, value);
    return bytes;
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

wireframe_header_t resource_header(eSimLink link, cQuarnAddress resource, uint16_t command, uint16_t major,
                                   uint16_t minor)
{
    const bool lin = !is_record_link(link);
    const quarn_address host = lin ? kHostLinAddress : kHostMainAddress;
    wireframe_header_t header{};
    header.device_address = lin ? host : resource;
    header.host_address = lin ? static_cast<quarn_address>(resource) : host;
    header.command = static_cast<uint16_t>(lin ? command | kUsbCommandBit : command);
    header.major_transaction_id = major;
    header.minor_transaction_id = minor;
    return header;
}

sim_bytes_t resource_frame(eSimLink link, cQuarnAddress resource, uint16_t command, uint16_t major,
                           uint16_t minor, sim_bytes_t frame)
{
    return with_header(std::move(frame), resource_header(link, resource, command, major, minor));
}

sim_bytes_t with_header(sim_bytes_t frame, const wireframe_header_t& header)
{
    if (frame.size() < kWireHeaderSize)
        frame.resize(kWireHeaderSize);
    encode_header(frame.data(), header);
    return frame;
}

sim_bytes_t response_frame(const wireframe_header_t& header, uint32_t retval, const std::string& text)
{
    if (text.empty())
        return encoded(kGeneralResponseSize, [&](uint8_t* frame) { return encode_response(frame, header, retval); });
    return encoded(kGeneralResponseSize + text.size() + 1, [&](uint8_t* frame) {
        return encode_text_response(frame, kGeneralResponseSize + text.size() + 1, header, retval, text.c_str());
    });
}

sim_bytes_t results_frame(const wireframe_header_t& header, uint32_t retval, const sim_bytes_t& results)
{
    sim_bytes_t frame(kGeneralResponseSize + results.size());
    const size_t head = encode_response(frame.data(), header, retval);
    std::copy(results.begin(), results.end(), frame.begin() + static_cast<long>(head));
    return frame;
}

sim_bytes_t indication_frame(const wireframe_header_t& header, const sIndication& fields, const sim_bytes_t& extra)
{
    sim_bytes_t frame(kIndicationSize + extra.size());
    const size_t head = encode_indication(frame.data(), header, fields);
    std::copy(extra.begin(), extra.end(), frame.begin() + static_cast<long>(head));
    return frame;
}

sim_bytes_t handle_indication_frame(const wireframe_header_t& header, const sIndication& fields, uint32_t handle)
{
    return encoded(kIndicationWithIdSize,
                   [&](uint8_t* frame) { return encode_indication_with_handle(frame, header, fields, handle); });
}

sim_bytes_t inbound_frame(const wireframe_header_t& header, const sDataRecord& record)
{
    const size_t room = kInboundDataHeadSize + record.data.size;
    return encoded(room, [&](uint8_t* frame) { return encode_inbound_data(frame, room, header, record); });
}

sDataRecord data_record(uint32_t filterKey, uint32_t rxStatus, uint32_t timestamp, const sim_bytes_t& data)
{
    const auto size = static_cast<uint16_t>(data.size());
    return {filterKey, rxStatus, timestamp, size, size, {data.data(), data.size()}};
}

void cut_answer(sim_bytes_t& frame)
{
    // Half the return code: two bytes short of the shortest response.
    frame.resize(kRespGeneralMinSize - 2);
}
