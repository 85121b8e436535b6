// The resource a channel gets for its J1962_PINS: the part of setting the pins that the CAN, LIN
// and ISO 15765 channels share.
#pragma once

#include <cstdint>

#include "pt_address.h"

class cPassThruDevice;

// The free resource for a channel of the ProtocolID that is not yet on pins (`current`), on
// `wanted`; fails with the J2534 error of the first rule the request breaks.
quarn_address j1962_pins_resource(cPassThruDevice* owner, const quarn_pins_t& current, uint32_t ProtocolID,
                                  uint32_t connectFlags, const quarn_pins_t& wanted);
