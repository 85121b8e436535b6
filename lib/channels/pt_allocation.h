// Whether a device can meet a request for a resource: which free resource a channel gets, whether
// pins collide with pins in use, and whether one more pin-selectable channel would leave a
// channel without a controller. Decided from the device's topology and the channels already
// registered for it; all run on the caller's thread.
#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "pt_address.h"
#include "pt_codes.h"
#include "pt_resources.h"
#include "pt_topology.h"

class cPassThruDevice;

// Whether an address has an open channel of the device.
quarn_address_in_use_t quarn_address_in_use(cPassThruDevice& device);

using quarn_controller_resources_t = std::multimap<cBoardAndController, sQuarnResource>;

// True when a resource of the controller has a channel at its address.
bool quarn_check_controller_in_use(cPassThruDevice& device, uint8_t board, uint32_t index);
// The first free resource of exactly these kinds and pins; `out` is left alone when none.
bool quarn_get_resource(cPassThruDevice& device, quarn_controller_t controller, quarn_transceiver_t transceiver,
                        quarn_dialect_t dialect, const quarn_pins_t& pins, quarn_address& out);
// The raw CAN resource on the same controller and pins as the resource at `address`, free or not.
bool quarn_get_resource(const cPassThruDevice& device, quarn_address address, quarn_address& out);
// True when a pin of the pair is the programming-voltage pin, the ground pin or a channel's pin.
bool quarn_determine_pin_conflict(const cPassThruDevice& device, const quarn_pins_t& pins);
// True when the pin cannot be shorted to ground: it carries programming voltage or a channel.
bool quarn_determine_gnd_conflict(const cPassThruDevice& device, uint32_t pin);
// True when the pin cannot carry programming voltage: it is grounded or carries a channel.
bool quarn_determine_vpp_conflict(const cPassThruDevice& device, uint32_t pin);
// The controllers among `resources` that serve the ProtocolID; none for an unknown one.
std::set<cBoardAndController> quarn_controllers_for_protocol(const quarn_controller_resources_t& resources,
                                                            uint32_t ProtocolID, uint32_t ConnectFlags);
// True when the topology has a resource for the ProtocolID, free or not.
bool quarn_determine_protocol_possible(const cPassThruDevice& device, uint32_t ProtocolID, uint32_t ConnectFlags);
// True when no controller would be left for one more channel of the ProtocolID.
bool quarn_determine_resource_shortage(const cPassThruDevice& device, uint32_t ProtocolID, uint32_t ConnectFlags);
