/*
 * Converts between a CAN identifier with its payload and one byte string, names the bus of a pin
 * pair, and works out bus time. can_message and the sBusFrame accessors share one layout, so the
 * four-byte identifier prefix must change in all of them together.
 */
#include <algorithm>

#include "fw_can_bus.h"

uint32_t sBusFrame::id() const
{
    uint32_t value = 0;
    // Missing bytes count as zero, so a message of just 01 02 gives 0x01020000.
    for (size_t i = 0; i < 4; ++i)
        value = value << 8 | (i < message.size() ? message[i] : 0);
    return value;
}

sim_bytes_t sBusFrame::payload() const
{
    return message.size() <= 4 ? sim_bytes_t{} : sim_bytes_t(message.begin() + 4, message.end());
}

sim_bytes_t can_message(uint32_t id, const sim_bytes_t& payload)
{
    sim_bytes_t message(4 + payload.size());
    for (size_t i = 0; i < 4; ++i)
        message[i] = static_cast<uint8_t>(id >> (24 - 8 * i));
    std::copy(payload.begin(), payload.end(), message.begin() + 4);
    return message;
}

void cCanWiring::wire(const quarn_pins_t& pins, const std::string& bus)
{
    buses[cQuarnPins(pins)] = bus;
}

std::string cCanWiring::bus_of(const quarn_pins_t& pins) const
{
    const auto it = buses.find(cQuarnPins(pins));
    return it == buses.end() ? pins_name(pins) : it->second;
}

std::string pins_name(const quarn_pins_t& pins)
{
    return std::to_string(pins.pinMajor) + "/" + std::to_string(pins.pinMinor);
}

std::chrono::nanoseconds frame_time(const sim_bytes_t& message, bool extended, uint32_t baud)
{
    constexpr uint32_t kDefaultBaud = 500000;
    const uint64_t payload = std::min<size_t>(message.size() > 4 ? message.size() - 4 : 0, 8);
    // An extended frame with 8 bytes has 67 + 64 = 131 bits, which is 262000 ns at 500000 baud.
    const uint64_t bits = (extended ? 67 : 47) + 8 * payload;
    return std::chrono::nanoseconds(bits * 1000000000ull / (baud == 0 ? kDefaultBaud : baud));
}
