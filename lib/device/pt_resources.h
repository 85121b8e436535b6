// Lookups over a topology that the device's resource allocation and its information answers
// share. Whether a resource's address has an open channel is the caller's to say.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "pt_protocol_map.h"
#include "pt_topology.h"

using quarn_address_in_use_t = std::function<bool(const cQuarnAddress&)>;

// Kinds equal the row's and, unless the row is pin-selectable, the pins too.
bool quarn_resource_matches(const sQuarnResource& resource, const quarn_protocol_map_t& row);

// True when any resource of the controller has an open channel at its address.
bool quarn_check_controller_in_use(const quarn_topology_t& topology, uint8_t board, uint32_t index,
                                   const quarn_address_in_use_t& inUse);

// The first resource of exactly these kinds and pins whose controller is free; `out` is left
// alone when there is none.
bool quarn_get_resource(const quarn_topology_t& topology, quarn_controller_t controller,
                        quarn_transceiver_t transceiver, quarn_dialect_t dialect, const quarn_pins_t& pins,
                        const quarn_address_in_use_t& inUse, quarn_address& out);

// Distinct pin pairs, and distinct controllers, among the resources matching the row.
size_t quarn_count_resource(const quarn_topology_t& topology, const quarn_protocol_map_t& row);
size_t quarn_count_controllers(const quarn_topology_t& topology, const quarn_protocol_map_t& row);
