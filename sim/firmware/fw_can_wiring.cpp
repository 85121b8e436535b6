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

bool cCanWiring::is_bus(const std::string& name) const
{
    for (const auto& [pins, bus] : buses)
        if (bus == name)
            return true;
    // A pin pair names a bus only as pins_name() writes it: "6/14", not "06/14" or "6/14x".
    const size_t slash = name.find('/');
    if (slash == std::string::npos || name.size() > 16)
        return false;
    const auto number = [](const std::string& text, uint32_t& value) {
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
            return false;
        value = static_cast<uint32_t>(std::stoul(text));
        return true;
    };
    quarn_pins_t pins{};
    return number(name.substr(0, slash), pins.pinMajor) && number(name.substr(slash + 1), pins.pinMinor) &&
           pins_name(pins) == name;
}

std::string pins_name(const quarn_pins_t& pins)
{
    return std::to_string(pins.pinMajor) + "/" + std::to_string(pins.pinMinor);
}

std::chrono::nanoseconds frame_time(const sim_bytes_t& message, bool extended, uint32_t baud)
{
    const uint64_t payload = std::min<size_t>(message.size() > 4 ? message.size() - 4 : 0, 8);
    const uint64_t bits = (extended ? 67 : 47) + 8 * payload;
    return std::chrono::nanoseconds(bits * 1000000000ull / (baud == 0 ? kDefaultBaud : baud));
}

uint64_t arbitration_key(uint32_t id, bool extended)
{
    if (!extended)
        return uint64_t{id & 0x7FF} << 19;
    return uint64_t{id >> 18 & 0x7FF} << 19 | uint64_t{1} << 18 | (id & 0x3FFFF);
}
