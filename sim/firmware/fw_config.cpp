/*
 * Turns command-line options into fields of sFirmwareConfig and derives the simulator's node
 * configuration from it. apply_firmware_option splits an option at its first equals sign and hands
 * the value to a strict parser, whose verdict becomes applied or invalid.
 */
#include "fw_config.h"

#include <sstream>

const char* const kFirmwareOptionsHelp =
    "  --can-slots=LIST          CAN slots present (0 to 6, comma-separated, or none)\n"
    "  --no-analog               no analog board\n"
    "  --lin=NODES               LIN adapters: usbLIN, usbLINe, both or none\n"
    "  --fixed-list              the variant with the fixed resource list\n"
    "  --firmware-version=A.B.C.D\n"
    "  --vbatt=MILLIVOLTS        vehicle voltage\n"
    "  --tx-queue=N              transmit queue capacity of each channel\n"
    "  --no-pacing               transmit at once instead of at the bit rate\n";

namespace {

bool parse_number(const std::string& text, unsigned long max, unsigned long& value)
{
    // Checking for digits first rejects the signs and blanks that std::stoul would accept. An
    // empty text is refused here too, because std::stoul would throw on it.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 10)
        return false;
    value = std::stoul(text);
    return value <= max;
}

// The list replaces the defaults: "0,1,5" leaves just those three slots present. When it returns
// false, slots may already be partly filled, so the result must be checked.
bool parse_slots(const std::string& text, std::array<bool, sFirmwareConfig::kCanSlots>& slots)
{
    slots.fill(false);
    if (text == "none")
        return true;
    std::istringstream items(text);
    std::string item;
    while (std::getline(items, item, ',')) {
        unsigned long slot;
        if (!parse_number(item, sFirmwareConfig::kCanSlots - 1, slot))
            return false;
        slots[slot] = true;
    }
    // An empty text never enters the loop and is invalid, since no slots at all has to be written
    // as "none".
    return !text.empty();
}

bool parse_lin(const std::string& text, sFirmwareConfig& config)
{
    if (text != "usbLIN" && text != "usbLINe" && text != "both" && text != "none")
        return false;
    config.usbLIN = text == "usbLIN" || text == "both";
    config.usbLINe = text == "usbLINe" || text == "both";
    return true;
}

} // namespace

sSimConfig link_config(const sFirmwareConfig& config, const std::string& root)
{
    sSimConfig links;
    links.root = root;
    links.analog = config.analogBoard;
    links.usbLIN = config.usbLIN;
    links.usbLINe = config.usbLINe;
    return links;
}

bool parse_version(const std::string& text, uint32_t& version)
{
    std::istringstream parts(text);
    std::string part;
    uint32_t value = 0;
    int count = 0;
    while (std::getline(parts, part, '.')) {
        unsigned long byte;
        if (++count > 4 || !parse_number(part, 255, byte))
            return false;
        value = value << 8 | static_cast<uint32_t>(byte);
    }
    // std::getline yields no empty part after a final dot, so "1.2.3.4." also counts four and
    // needs its own test. Four parts imply a text that is not empty, which back() requires.
    if (count != 4 || text.back() == '.')
        return false;
    version = value;
    return true;
}

eOptionResult apply_firmware_option(sFirmwareConfig& config, const std::string& option)
{
    const size_t equals = option.find('=');
    // Without an equals sign the position is npos, and substr then returns the whole option.
    const std::string name = option.substr(0, equals);
    const bool hasValue = equals != std::string::npos;
    const std::string value = hasValue ? option.substr(equals + 1) : std::string();
    const auto result = [](bool ok) { return ok ? eOptionResult::applied : eOptionResult::invalid; };
    unsigned long number;

    if (name == "--can-slots")
        return result(hasValue && parse_slots(value, config.canSlots));
    if (name == "--no-analog") {
        config.analogBoard = false;
        return result(!hasValue);
    }
    if (name == "--lin")
        return result(hasValue && parse_lin(value, config));
    if (name == "--fixed-list") {
        config.configurationWord = 8;
        return result(!hasValue);
    }
    if (name == "--firmware-version")
        return result(hasValue && parse_version(value, config.firmwareVersion));
    if (name == "--vbatt") {
        const bool ok = hasValue && parse_number(value, 0xFFFFFFFFul, number);
        if (ok)
            config.vehicleMillivolts = static_cast<uint32_t>(number);
        return result(ok);
    }
    if (name == "--tx-queue") {
        // A capacity of zero is invalid, and the configured one stays in place.
        const bool ok = hasValue && parse_number(value, 1000000, number) && number > 0;
        if (ok)
            config.txQueueCapacity = number;
        return result(ok);
    }
    if (name == "--no-pacing") {
        config.paced = false;
        return result(!hasValue);
    }
    // Separates an option unknown here from a known one with a bad value.
    return eOptionResult::notMine;
}
