// Reading requests and building host-bound frames the way the firmware does: every layout comes
// from the lib/wire codecs, and frames of a resource take the form of the link they travel on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pt_address.h"
#include "pt_data_frames.h"
#include "pt_indications.h"
#include "sim_frames.h"

// Little-endian words of bytes that are no frame (samples, a peer's own bytes). Bytes past the end
// read as 0.
uint32_t fw_u32(const sim_bytes_t& bytes, size_t offset);
void fw_append_u32(sim_bytes_t& bytes, uint32_t value);
sim_bytes_t fw_u32_bytes(uint32_t value);

// The link on which a resource talks to the host: the LIN boards' resources over their serial
// links, everything else over the main link.
eSimLink home_link(cQuarnAddress resource);
// The LIN board whose serial link the frame came on owns these resources.
bool is_lin_board_resource(cQuarnAddress resource);

// The header of a frame from `resource` to the host. On a LIN link the command has bit 15 set and
// the host's address 0x00, 0xFD comes first.
wireframe_header_t resource_header(eSimLink link, cQuarnAddress resource, uint16_t command, uint16_t major,
                                   uint16_t minor);
// `frame` (as an encoder wrote it, whatever its header) under that header.
sim_bytes_t resource_frame(eSimLink link, cQuarnAddress resource, uint16_t command, uint16_t major,
                           uint16_t minor, sim_bytes_t frame);
// `frame` with `header` written over its own; a frame shorter than a header grows to one.
sim_bytes_t with_header(sim_bytes_t frame, const wireframe_header_t& header);

// An encoder that refused its fields (or overran its room) is a fault of the simulator's own: it
// stops the simulator rather than send an empty frame.
[[noreturn]] void encoder_refused(size_t room, size_t length);

// The frame a lib/wire encoder writes into at most `room` bytes; `encode(frame)` gives its length.
template <typename Encode>
sim_bytes_t encoded(size_t room, Encode&& encode)
{
    sim_bytes_t frame(room);
    const size_t length = encode(frame.data());
    if (length == 0 || length > room)
        encoder_refused(room, length);
    frame.resize(length);
    return frame;
}

// Frames under a header as it goes to the host. A peer that sends a frame under a header of its
// own making (resource_frame, reply_frame, an answer rule) gives them an empty one.
sim_bytes_t response_frame(const wireframe_header_t& header, uint32_t retval, const std::string& text = {});
// A general response followed by `results` as given: the request's results, or a text as sent.
sim_bytes_t results_frame(const wireframe_header_t& header, uint32_t retval, const sim_bytes_t& results);
// A cIndication and the code's own bytes, as given.
sim_bytes_t indication_frame(const wireframe_header_t& header, const sIndication& fields, const sim_bytes_t& extra = {});
sim_bytes_t handle_indication_frame(const wireframe_header_t& header, const sIndication& fields, uint32_t handle);
sim_bytes_t inbound_frame(const wireframe_header_t& header, const sDataRecord& record);
// The record of a received message: DataSize and ExtraDataIndex both the data's length. It holds
// `data` by reference.
sDataRecord data_record(uint32_t filterKey, uint32_t rxStatus, uint32_t timestamp, const sim_bytes_t& data);
// An answer cut within its return code (the rule eMalformed::cutAnswer).
void cut_answer(sim_bytes_t& frame);
