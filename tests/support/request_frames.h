// The header fields of requests as the library sends them, for tests that play the host to the
// simulated firmware.
#pragma once

#include <cstdint>

#include "pt_address.h"
#include "pt_frame_header.h"
#include "sim_frames.h"
#include "sim_link.h"

// The header of a request as the library sends it on `link`.
inline wireframe_header_t request_header(eSimLink link, cQuarnAddress to, uint16_t command, uint16_t tid,
                                         uint16_t minor = 0)
{
    wireframe_header_t header{};
    header.device_address = to;
    header.host_address = is_record_link(link) ? kHostMainAddress : kHostLinAddress;
    header.command = command;
    header.major_transaction_id = tid;
    header.minor_transaction_id = minor;
    return header;
}

// The four address bytes of a frame's header, in their order on the wire.
inline sim_bytes_t address_bytes(const wireframe_header_t& header)
{
    return {header.device_address.board, header.device_address.addr, header.host_address.board,
            header.host_address.addr};
}
