// Reading requests and building host-bound frames the way the firmware does: little-endian
// fields, and frames of a resource in the form of the link they travel on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pt_address.h"
#include "sim_frames.h"

// Reads past the end give 0: a handler checks the length it needs before it trusts a field.
uint8_t fw_u8(const sim_bytes_t& bytes, size_t offset);
uint16_t fw_u16(const sim_bytes_t& bytes, size_t offset);
uint32_t fw_u32(const sim_bytes_t& bytes, size_t offset);
// Writes grow the buffer as needed.
void fw_put_u16(sim_bytes_t& bytes, size_t offset, uint16_t value);
void fw_put_u32(sim_bytes_t& bytes, size_t offset, uint32_t value);
void fw_append_u32(sim_bytes_t& bytes, uint32_t value);
sim_bytes_t fw_u32_bytes(uint32_t value);
void fw_append_text(sim_bytes_t& bytes, const std::string& text); // with its NUL

// The link on which a resource talks to the host: the LIN boards' resources over their serial
// links, everything else over the main link.
eSimLink home_link(cQuarnAddress resource);
// The LIN board whose serial link the frame came on owns these resources.
bool is_lin_board_resource(cQuarnAddress resource);

// A frame from `resource` to the host. On a LIN link the command has bit 15 set and the host's
// address 0x00, 0xFD comes first.
sim_bytes_t resource_frame(eSimLink link, cQuarnAddress resource, uint16_t command, uint16_t major,
                           uint16_t minor, const sim_bytes_t& body);
// The body of a cIndication: code, the firmware's time, then the code's own bytes.
sim_bytes_t indication_body(uint32_t code, uint32_t timestamp, const sim_bytes_t& extra = {});
// The body of a cInboundData: filter key, RxStatus, the firmware's time, DataSize and
// ExtraDataIndex (both the data's length), then the data.
sim_bytes_t inbound_body(uint32_t filterKey, uint32_t rxStatus, uint32_t timestamp, const sim_bytes_t& data);
