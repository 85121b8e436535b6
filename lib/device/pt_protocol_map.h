// What each ProtocolID needs of the interface: controller, transceiver and dialect kinds and,
// for protocols with fixed pins, the pin pair.
#pragma once

#include <cstddef>
#include <cstdint>

// Pins 0/0: a pin-selectable protocol whose pins come later from J1962_PINS.
struct quarn_protocol_map_t {
    uint32_t ProtocolID;
    uint32_t pinMajor;
    uint32_t pinMinor;
    uint32_t controller;
    uint32_t transceiver;
    uint32_t dialect;
};

constexpr size_t kProtocolMapRows = 43;
extern const quarn_protocol_map_t protocol_map[kProtocolMapRows];

// False for a pin-selectable protocol.
inline bool row_has_pins(const quarn_protocol_map_t& row) { return row.pinMajor != 0 || row.pinMinor != 0; }

// True and the row, adjusted by ConnectFlags, when the ProtocolID has a row.
bool quarn_find_protocol(uint32_t ProtocolID, uint32_t ConnectFlags, quarn_protocol_map_t& row);
