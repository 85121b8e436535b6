// GET_PROTOCOL_INFO: fixed answers per protocol family, and the rate check of the family's
// channel kind for DESIRED_DATA_RATE.
#pragma once

#include <cstdint>

#include "j2534.h"

// The family 1-19 of a ProtocolID, 0 for none.
uint32_t protocol_family_index(uint32_t ProtocolID);

// Answers the entry in place: Value and Supported 1, or Supported 0 and Value kept.
// `strictJ2534_1`: the device is in DEVICE_MODE_STRICT_J2534_1.
void quarn_get_protocol_info(bool strictJ2534_1, uint32_t ProtocolID, SPARAM& entry);
