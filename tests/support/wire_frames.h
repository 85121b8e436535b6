// Firmware frames that tests capture or script, read and built with the codecs of lib/wire: a
// test says which fields it means and never where they sit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "pt_address.h"
#include "pt_board_report.h"
#include "pt_resource_requests.h"
#include "pt_data_frames.h"
#include "pt_device_requests.h"
#include "pt_frame_header.h"
#include "pt_indications.h"
#include "pt_responses.h"
#include "pt_table_entries.h"
#include "sim_frames.h"

// The header of a captured frame; all zero for a frame too short to hold one, so that scans
// over everything a peer sent pass such a frame by.
inline wireframe_header_t header_of(const std::vector<uint8_t>& frame)
{
    return decode_header(frame.data(), frame.size()).value_or(wireframe_header_t{});
}

// The fields `decode` reads of `frame`; a frame too short for its layout throws
// std::bad_optional_access, which fails the test. The decoder's form that reads bytes of a given
// length is the one taken.
template <typename Fields>
Fields decoded(std::optional<Fields> (*decode)(const uint8_t*, size_t), const std::vector<uint8_t>& frame)
{
    return decode(frame.data(), frame.size()).value();
}

inline std::vector<uint8_t> bytes_of(sByteView view)
{
    return std::vector<uint8_t>(view.data, view.data + view.size);
}

// The frame `encode(buffer, room)` writes, of the length it returns.
template <typename Encode>
std::vector<uint8_t> encoded(Encode encode, size_t room = kEntryFrameMax)
{
    std::vector<uint8_t> frame(room);
    frame.resize(encode(frame.data(), frame.size()));
    return frame;
}

inline sByteView view_of(const std::vector<uint8_t>& bytes)
{
    return {bytes.data(), bytes.size()};
}

// The header of a frame that `resource` sends the host on `link`: on a LIN serial link the host's
// address comes first and the command has bit 15 set.
inline wireframe_header_t host_bound_header(eSimLink link, quarn_address resource, uint16_t command,
                                            uint16_t major = 0, uint16_t minor = 0)
{
    wireframe_header_t header{};
    const bool lin = !is_record_link(link);
    header.device_address = lin ? static_cast<quarn_address>(kHostLinAddress) : resource;
    header.host_address = lin ? resource : static_cast<quarn_address>(kHostMainAddress);
    header.command = lin ? static_cast<uint16_t>(command | kUsbCommandBit) : command;
    header.major_transaction_id = major;
    header.minor_transaction_id = minor;
    return header;
}

// A cInboundData frame of `resource` on `link` with this record; its words may lie.
inline std::vector<uint8_t> inbound_frame(eSimLink link, quarn_address resource, const sDataRecord& record)
{
    const wireframe_header_t header = host_bound_header(link, resource, cInboundData);
    return encoded([&](uint8_t* frame, size_t room) { return encode_inbound_data(frame, room, header, record); },
                   kInboundDataHeadSize + record.data.size);
}
