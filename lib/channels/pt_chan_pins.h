// The resource a channel gets for its J1962_PINS: the part of setting the pins that the CAN, LIN
// and ISO 15765 channels share.
#pragma once

#include <cstdint>

#include "pt_address.h"
#include "pt_device.h"

// Claims the free resource for `channel`, of the ProtocolID and not yet on pins (`current`, read
// under the device's allocationLock), on `wanted`: the rules are tested and the claim taken in one
// step. Fails with the J2534 error of the first rule the request breaks. The channel takes its
// `resource` and pins when it commits the claim.
allocation_claim j1962_pins_claim(cPassThruDevice* owner, const cInboundSink* channel, const quarn_pins_t& current,
                                  uint32_t ProtocolID, uint32_t connectFlags, const quarn_pins_t& wanted,
                                  quarn_address& resource) TS_EXCLUDES(owner->allocationLock);
