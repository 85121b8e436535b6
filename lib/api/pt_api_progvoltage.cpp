// PassThruSetProgrammingVoltage: a pin shorted to ground, programming voltage on a pin, or either
// switched off. Both outputs are board resources, allocated like a channel's.
#include <boost/format.hpp>

#include "j2534.h"
#include "pt_allocation.h"
#include "pt_dbug.h"
#include "pt_device.h"
#include "pt_export.h"

namespace {

// Both limits are themselves allowed: 5000 and 20000 pass the test in set_voltage, 4999 and 20001
// fail it.
constexpr uint32_t kMinMillivolts = 5000;
constexpr uint32_t kMaxMillivolts = 20000;

// PinNumber is what the caller gave, for the texts; pin is the device's number for it.
// The pin is claimed while the firmware switches it, so that no channel takes it meanwhile.
allocation_claim claim_pin(cPassThruDevice& device, uint32_t pin, quarn_address address)
    TS_REQUIRES(device.allocationLock)
{
    return device.claim({0, address, {pin, 0}, nullptr});
}

void short_to_ground(cPassThruDevice& device, uint32_t PinNumber, uint32_t pin)
{
    quarn_address address;
    allocation_claim claim = [&] {
        held_lock<const Lock> guard(device.allocationLock);
        if (!quarn_get_resource(device, ctrlGroundSwitch, xcvrGround, dialectNone, {pin, 0}, address))
            j2534_fail(ERR_PIN_INVALID, boost::format("Pin %d cannot be shorted to ground") % PinNumber, &device);
        if (device.gndPin != 0 && device.gndPin != pin)
            j2534_fail(ERR_FAILED, boost::format("Ground is currently in use on %s") % device.gndPin, &device);
        if (quarn_determine_gnd_conflict(device, pin))
            j2534_fail(ERR_PIN_INVALID, boost::format("Pin %d is in use, cannot be shorted to ground") % PinNumber,
                       &device);
        return claim_pin(device, pin, address);
    }();
    device.quarn_pin_attach(address, pin);
    claim.commit([&] {
        device.allocationLock.assert_held();
        device.gndPin = pin;
        device.gndAddress = address;
    });
}

// The outputs are copied under the lock and switched outside it, which is never held across a
// firmware request.
void switch_off(cPassThruDevice& device, uint32_t pin)
{
    uint32_t vppPin;
    quarn_address vppAddress;
    uint32_t gndPin;
    quarn_address gndAddress;
    {
        held_lock<const Lock> guard(device.allocationLock);
        vppPin = device.vppPin;
        vppAddress = device.vppAddress;
        gndPin = device.gndPin;
        gndAddress = device.gndAddress;
    }
    if (pin == vppPin) {
        device.quarn_pin_detatch(vppAddress, vppPin);
        device.quarn_set_param(paramProgVoltage, 0);
        held_lock<const Lock> guard(device.allocationLock);
        device.vppPin = 0;
        device.vppAddress = kNoAddress;
    } else if (pin == gndPin) {
        device.quarn_pin_detatch(gndAddress, gndPin);
        held_lock<const Lock> guard(device.allocationLock);
        device.gndPin = 0;
        device.gndAddress = kNoAddress;
    }
}

void set_voltage(cPassThruDevice& device, uint32_t PinNumber, uint32_t pin, uint32_t Voltage)
{
    quarn_address address;
    allocation_claim claim = [&] {
        held_lock<const Lock> guard(device.allocationLock);
        if (!quarn_get_resource(device, ctrlVppSupply, xcvrVpp, dialectNone, {pin, 0}, address))
            j2534_fail(ERR_PIN_INVALID, boost::format("Pin %d cannot set a programmable voltage") % PinNumber,
                       &device);
        if (device.vppPin != 0 && device.vppPin != pin)
            j2534_fail(ERR_FAILED, boost::format("Voltage is currently in use on pin %d") % device.vppPin, &device);
        if (quarn_determine_vpp_conflict(device, pin))
            j2534_fail(ERR_PIN_INVALID,
                       boost::format("Pin %d is in use, cannot enable programming voltage") % PinNumber, &device);
        if (Voltage < kMinMillivolts || Voltage > kMaxMillivolts)
            j2534_fail(ERR_FAILED,
                       boost::format("Specified voltage %f wasn't between 5.000 V and 20.000 V") %
                           (Voltage / 1000.0),
                       &device);
        return claim_pin(device, pin, address);
    }();
    device.quarn_set_param(paramProgVoltage, Voltage);
    try {
        device.quarn_pin_attach(address, pin);
    } catch (const quarnErrorBase& error) {
        // A voltage that reaches no pin must not stay on; over a lost link nothing can be sent.
        if (!error.broken) {
            try {
                device.quarn_set_param(paramProgVoltage, 0);
            } catch (...) {
                // The attach failure is the one reported.
            }
        }
        throw;
    }
    claim.commit([&] {
        device.allocationLock.assert_held();
        device.vppPin = pin;
        device.vppAddress = address;
    });
}

} // namespace

extern "C" int32_t PassThruSetProgrammingVoltage(uint32_t DeviceID, uint32_t PinNumber, uint32_t Voltage)
{
    return export_frame(entry_line("** PTSetProgrammingVoltage(%lu, %lu, %lu)", DeviceID, PinNumber, Voltage), [&] {
        log_line("   %s on %s", dbug_voltage(Voltage), dbug_voltagepin(PinNumber));
        cPassThruDevice* device = device_check(DeviceID);
        // Pin 0 stands for j1962_ext on the device. Checks and records use the translated number,
        // so switching off must pass through the same translation to find the pin again.
        const uint32_t pin = PinNumber == 0 ? static_cast<uint32_t>(j1962_ext) : PinNumber;
        // The two special Voltage values must be picked out first, since set_voltage treats its
        // argument as millivolts and applies the range test.
        if (Voltage == SHORT_TO_GROUND)
            short_to_ground(*device, PinNumber, pin);
        else if (Voltage == VOLTAGE_OFF)
            switch_off(*device, pin);
        else
            set_voltage(*device, PinNumber, pin, Voltage);
    });
}
