// Pins switched to a resource (cSetPin) and the sleep mode of a resource (cSetSleepMode).
#include "fw_firmware.h"
#include "fw_frames.h"

namespace {

// Tries all four pairings of the two pins on each side; one conflict is enough.
bool shares_pin(const quarn_pins_t& a, const quarn_pins_t& b)
{
    for (uint32_t x : {a.pinMajor, a.pinMinor})
        for (uint32_t y : {b.pinMajor, b.pinMinor})
            if (pin_conflict(x, y))
                return true;
    return false;
}

} // namespace

void cFirmware::set_pin(const sRequest& request)
{
    // Three words are read, at offsets 12, 16 and 20, so 24 bytes must be there before the first
    // read.
    if (!require_length(request, 24))
        return;
    const sim_bytes_t& bytes = request.frame.bytes;
    const bool attach = fw_u32(bytes, 12) != 0;
    const quarn_pins_t pins{fw_u32(bytes, 16), fw_u32(bytes, 20)};
    if (!attach) {
        // Detaching needs only one pin in common with the attached pair, but removes the whole
        // pair.
        const auto it = attachedPins.find(request.address);
        if (it == attachedPins.end() || !shares_pin(it->second, pins)) {
            refuse(request, eInvalidValue, "Pin not attached");
            return;
        }
        attachedPins.erase(it);
        reply(request, eSuccess);
        return;
    }
    if (pins.pinMajor == 0) {
        refuse(request, ePinNotSupported, "No pin");
        return;
    }
    // The resource's own pins are left out of the check, so it can switch to another pair without
    // detaching first. Nothing is stored until every other resource has been checked, so a refusal
    // leaves the earlier pins attached.
    for (const auto& [address, other] : attachedPins)
        if (address != request.address && shares_pin(other, pins)) {
            refuse(request, ePinConflict, "Pin in use");
            return;
        }
    attachedPins[request.address] = pins;
    reply(request, eSuccess);
}

void cFirmware::set_sleep_mode(const sRequest& request)
{
    if (!require_length(request, 20))
        return;
    // A later request replaces both words kept for this address.
    sleepModes[request.address] = {fw_u32(request.frame.bytes, 12), fw_u32(request.frame.bytes, 16)};
    reply(request, eSuccess);
}
