// The virtual CAN buses: controllers are wired to named buses by their pins, and every frame put
// on a bus is logged with its time, for a test that acts as a peer on it.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "pt_address.h"
#include "sim_frames.h"

struct sBusFrame {
    std::chrono::steady_clock::time_point time; // when it had left the bus (its end)
    uint32_t timestamp = 0;                     // the firmware's clock, microseconds
    std::string bus;
    bool fromPeer = false;
    uint64_t peer = 0;   // which peer, when a peer sent it through the bus port
    cQuarnAddress from;  // the resource that sent it, unless the peer did
    bool extended = false; // a 29-bit identifier
    sim_bytes_t message; // the identifier (4 bytes, most significant first), then the payload

    uint32_t id() const;
    sim_bytes_t payload() const;
};

// The identifier and payload as one message of a channel.
sim_bytes_t can_message(uint32_t id, const sim_bytes_t& payload);

// Which bus a pin pair is on: the bus a test wired it to, else a bus of its own named after the
// pins ("6/14", "21/0").
class cCanWiring {
public:
    void wire(const quarn_pins_t& pins, const std::string& bus);
    std::string bus_of(const quarn_pins_t& pins) const;
    // A name wire() gave, or the name of a pin pair's own bus.
    bool is_bus(const std::string& name) const;

private:
    std::map<cQuarnPins, std::string> buses;
};

std::string pins_name(const quarn_pins_t& pins);

// The bit rate of a channel opened without one (a wake-open) and of a bus timed at rate 0.
constexpr uint32_t kDefaultBaud = 500000;

// How long the frame of a message holds a bus at a bit rate (arbitration, control, payload of at
// most 8 bytes, CRC and end of frame, without stuff bits).
std::chrono::nanoseconds frame_time(const sim_bytes_t& message, bool extended, uint32_t baud);

// The order of arbitration: of two frames that start together the lower key wins (the 11 bits of
// the base identifier, then a standard frame before an extended one, then the 18 extension bits).
uint64_t arbitration_key(uint32_t id, bool extended);
