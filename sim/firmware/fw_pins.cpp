// Pins switched to a resource (cSetPin) and the sleep mode of a resource (cSetSleepMode).
#include "fw_firmware.h"
#include "fw_frames.h"
#include "pt_device_requests.h"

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
    const std::optional<sPinControl> control = request_fields(request, decode_pin_control);
    if (!control)
        return;
    const bool attach = control->attach != 0;
    const quarn_pins_t pins{control->pin, control->extra};
    if (!attach) {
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
    const std::optional<sSetSleepMode> mode = request_fields(request, decode_set_sleep_mode);
    if (!mode)
        return;
    sleepModes[request.address] = {mode->mode, mode->value};
    reply(request, eSuccess);
}
