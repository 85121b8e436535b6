// Firmware frames that tests capture or script, read and built with the codecs of lib/wire: a
// test says which fields it means and never where they sit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pt_board_report.h"
#include "pt_channel_requests.h"
#include "pt_data_frames.h"
#include "pt_device_requests.h"
#include "pt_frame_header.h"
#include "pt_indications.h"
#include "pt_responses.h"
#include "pt_table_entries.h"

// The header of a captured frame; all zero for a frame too short to hold one, so that scans
// over everything a peer sent pass such a frame by.
inline wireframe_header_t header_of(const std::vector<uint8_t>& frame)
{
    return decode_header(frame.data(), frame.size()).value_or(wireframe_header_t{});
}

// The fields `decode` reads of `frame`; a frame too short for its layout throws
// std::bad_optional_access, which fails the test.
template <typename Decode>
auto decoded(Decode decode, const std::vector<uint8_t>& frame)
{
    return decode(frame.data(), frame.size()).value();
}

inline std::vector<uint8_t> bytes_of(sByteView view)
{
    return std::vector<uint8_t>(view.data, view.data + view.size);
}

// The frame `encode(buffer, room)` writes, of the length it returns.
template <typename Encode>
std::vector<uint8_t> encoded(Encode encode)
{
    std::vector<uint8_t> frame(kEntryFrameMax);
    frame.resize(encode(frame.data(), frame.size()));
    return frame;
}
