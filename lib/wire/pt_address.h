// Firmware addresses of resources, connector pin pairs and controller identities, with the
// orderings the device's maps and sets are kept in.
#pragma once

#include <cstdint>

#include "pt_wire.h"

// An address as a map key. Ordered by its little-endian 16-bit value, so by `addr` first and
// `board` second: scans meet all boards' resources of one address byte together.
struct cQuarnAddress : quarn_address {
    constexpr cQuarnAddress() : quarn_address{0xFF, 0xFF} {}
    constexpr cQuarnAddress(uint8_t board_, uint8_t addr_) : quarn_address{board_, addr_} {}
    constexpr cQuarnAddress(const quarn_address& a) : quarn_address(a) {}

    constexpr uint16_t value() const { return static_cast<uint16_t>(board | (addr << 8)); }

    friend constexpr bool operator<(const cQuarnAddress& a, const cQuarnAddress& b) { return a.value() < b.value(); }
    friend constexpr bool operator==(const cQuarnAddress& a, const cQuarnAddress& b) { return a.value() == b.value(); }
    friend constexpr bool operator!=(const cQuarnAddress& a, const cQuarnAddress& b) { return !(a == b); }
};

// Fixed addresses.
constexpr cQuarnAddress kDeviceAddress{0x00, 0xFE};
constexpr cQuarnAddress kLinBoardAddress{0x01, 0xD3};
constexpr cQuarnAddress kAnalogAddress{0x00, 0x12};
constexpr cQuarnAddress kNoAddress{0xFF, 0xFF};
// The host's address in a request: on the main link, and on the LIN serial link.
constexpr cQuarnAddress kHostMainAddress{0xFF, 0xFD};
constexpr cQuarnAddress kHostLinAddress{0x00, 0xFD};

// The resources whose frames go over the LIN serial link: the four of the board on
// "/dev/usbLIN", then the four of the board on "/dev/usbLINe".
constexpr cQuarnAddress usb_route_addresses[8] = {
    {0x01, 0xD3}, {0x01, 0xDC}, {0x01, 0xC5}, {0x01, 0xC6},
    {0x01, 0xF3}, {0x01, 0xFC}, {0x01, 0xE5}, {0x01, 0xE6},
};

// A pair of connector pins; 0/0 is none, pinMinor 0 a one-pin protocol.
struct quarn_pins_t {
    uint32_t pinMajor;
    uint32_t pinMinor;
};

// The J1962_PINS configuration value of a pair.
constexpr uint32_t j1962_pins_value(const quarn_pins_t& p) { return p.pinMajor << 8 | p.pinMinor; }
// The pair of a J1962_PINS configuration value.
constexpr quarn_pins_t j1962_pins_of(uint32_t value) { return {(value >> 8) & 0xFF, value & 0xFF}; }

// Two pin numbers collide when they are the same pin; 0 is no pin.
constexpr bool pin_conflict(unsigned a, unsigned b) { return a == b && a != 0; }

// A pin pair as a set key, ordered by pinMajor, then pinMinor.
struct cQuarnPins : quarn_pins_t {
    constexpr cQuarnPins() : quarn_pins_t{0, 0} {}
    constexpr cQuarnPins(uint32_t major, uint32_t minor) : quarn_pins_t{major, minor} {}
    constexpr cQuarnPins(const quarn_pins_t& p) : quarn_pins_t(p) {}

    friend constexpr bool operator<(const cQuarnPins& a, const cQuarnPins& b) {
        return a.pinMajor != b.pinMajor ? a.pinMajor < b.pinMajor : a.pinMinor < b.pinMinor;
    }
    friend constexpr bool operator==(const cQuarnPins& a, const cQuarnPins& b) {
        return a.pinMajor == b.pinMajor && a.pinMinor == b.pinMinor;
    }
    friend constexpr bool operator!=(const cQuarnPins& a, const cQuarnPins& b) { return !(a == b); }
};

// One controller: resources with the same pair share it.
struct cBoardAndController {
    uint8_t board;
    uint32_t index;

    constexpr cBoardAndController(uint8_t board_, uint32_t index_) : board(board_), index(index_) {}

    friend constexpr bool operator<(const cBoardAndController& a, const cBoardAndController& b) {
        return a.board != b.board ? a.board < b.board : a.index < b.index;
    }
    friend constexpr bool operator==(const cBoardAndController& a, const cBoardAndController& b) {
        return a.board == b.board && a.index == b.index;
    }
};
