// Whether a device can meet a request for a resource: which free resource a channel gets, whether
// pins collide with pins in use, and whether one more pin-selectable channel would leave a
// channel without a controller. Decided from the device's topology, the channels already
// registered for it and the claims of opens in flight, which count as open channels; all run on
// the caller's thread under the device's allocationLock.
#pragma once

#include <cstdint>

#include "pt_address.h"
#include "pt_codes.h"
#include "pt_device.h"
#include "pt_resources.h"
#include "pt_topology.h"

// Whether an address has an open channel of the device or a claim in flight.
quarn_address_in_use_t quarn_address_in_use(cPassThruDevice& device) TS_REQUIRES(device.allocationLock);

// True when a resource of the controller has a channel or a claim in flight at its address.
bool quarn_check_controller_in_use(cPassThruDevice& device, uint8_t board, uint32_t index)
    TS_REQUIRES(device.allocationLock);
// The first free resource of exactly these kinds and pins; `out` is left alone when none.
bool quarn_get_resource(cPassThruDevice& device, quarn_controller_t controller, quarn_transceiver_t transceiver,
                        quarn_dialect_t dialect, const quarn_pins_t& pins, quarn_address& out)
    TS_REQUIRES(device.allocationLock);
// The raw CAN resource on the same controller and pins as the resource at `address`, free or not.
bool quarn_get_resource(const cPassThruDevice& device, quarn_address address, quarn_address& out);
// True when a pin of the pair is the programming-voltage pin, the ground pin or a pin of a
// channel or of a claim in flight.
bool quarn_determine_pin_conflict(const cPassThruDevice& device, const quarn_pins_t& pins)
    TS_REQUIRES(device.allocationLock);
// True when the pin cannot be shorted to ground: it carries programming voltage, a channel or a
// claim in flight.
bool quarn_determine_gnd_conflict(const cPassThruDevice& device, uint32_t pin) TS_REQUIRES(device.allocationLock);
// True when the pin cannot carry programming voltage: it is grounded or carries a channel or a
// claim in flight.
bool quarn_determine_vpp_conflict(const cPassThruDevice& device, uint32_t pin) TS_REQUIRES(device.allocationLock);
// True when the topology has a resource for the ProtocolID, free or not.
bool quarn_determine_protocol_possible(const cPassThruDevice& device, uint32_t ProtocolID, uint32_t ConnectFlags);
// True when a channel or a claim of the device has the ProtocolID.
bool quarn_protocol_in_use(const cPassThruDevice& device, uint32_t ProtocolID) TS_REQUIRES(device.allocationLock);
// True when no controller would be left for one more channel of the ProtocolID.
bool quarn_determine_resource_shortage(const cPassThruDevice& device, uint32_t ProtocolID, uint32_t ConnectFlags)
    TS_REQUIRES(device.allocationLock);
