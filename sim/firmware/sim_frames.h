// The links of the simulated interface and the frames that travel on them, as the firmware sees
// them: host frames decoded from driver records and SLP frames, host-bound frames built for them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pt_frame_header.h"

enum class eSimLink : uint8_t { main, analog, usbLIN, usbLINe };
constexpr eSimLink kSimLinks[] = {eSimLink::main, eSimLink::analog, eSimLink::usbLIN, eSimLink::usbLINe};

// "main", "analog", "usbLIN", "usbLINe".
const char* link_name(eSimLink link);
bool link_from_name(const std::string& name, eSimLink& link);
// The fixed path of the link's device file on the interface.
const char* link_device_path(eSimLink link);
// The main and analog links carry driver records; the LIN links a byte stream of SLP frames.
bool is_record_link(eSimLink link);

using sim_bytes_t = std::vector<uint8_t>;

// One frame the host sent, as the firmware received it.
struct sHostFrame {
    sHostFrame() = default;
    sHostFrame(eSimLink link, std::chrono::steady_clock::time_point time, sim_bytes_t bytes, bool wellFormed);

    eSimLink link = eSimLink::main;
    std::chrono::steady_clock::time_point time{};
    // The wire frame: the record's length bytes, or an SLP payload. Its header is read once, when
    // the frame is made: a frame of other bytes is a new frame.
    sim_bytes_t bytes;
    // False for a record whose length field exceeds its record, or a datagram of the wrong size.
    bool wellFormed = false;

    bool has_header() const { return head.has_value(); }
    // The header; all 0 when the frame is shorter than one.
    wireframe_header_t header() const { return head.value_or(wireframe_header_t{}); }
    quarn_address device_address() const { return header().device_address; }
    quarn_address host_address() const { return header().host_address; }
    uint16_t command() const { return header().command; }
    uint16_t major_transaction_id() const { return header().major_transaction_id; }
    uint16_t minor_transaction_id() const { return header().minor_transaction_id; }

private:
    std::optional<wireframe_header_t> head;
};

// The bytes of a driver record (pt_wire.h) from its length word up to `end` within its data.
template <typename Record>
sim_bytes_t record_bytes(const Record& record, const uint8_t* end)
{
    return sim_bytes_t(reinterpret_cast<const uint8_t*>(&record), end);
}

// The firmware's answer to a request: `frame` (as an encoder wrote it, whatever its header) under
// the request's header. On a LIN link the command has bit 15 set and the two addresses are swapped,
// the host's address 0x00, 0xFD first.
sim_bytes_t reply_frame(const sHostFrame& request, sim_bytes_t frame);

// Hex text of bytes ("0c00ea51"), and back; false on anything but pairs of hex digits.
std::string to_hex(const sim_bytes_t& bytes);
bool from_hex(const std::string& text, sim_bytes_t& bytes);
