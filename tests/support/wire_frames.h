// Firmware frames that tests capture or script, read and built with the codecs of lib/wire: a
// test says which fields it means and never where they sit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fw_frames.h"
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

inline std::string text_of(sByteView view) { return std::string(reinterpret_cast<const char*>(view.data), view.size); }


inline sByteView view_of(const std::vector<uint8_t>& bytes)
{
    return {bytes.data(), bytes.size()};
}

// A cInboundData frame of `resource` on `link` with this record; its words may lie.
inline std::vector<uint8_t> inbound_frame(eSimLink link, quarn_address resource, const sDataRecord& record)
{
    const wireframe_header_t header = resource_header(link, resource, cInboundData, 0, 0);
    const size_t room = kInboundDataHeadSize + record.data.size;
    return encoded(room, [&](uint8_t* frame) { return encode_inbound_data(frame, room, header, record); });
}
