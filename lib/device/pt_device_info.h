// GET_DEVICE_INFO: what the interface offers, computed from its topology one SPARAM at a time.
#pragma once

#include <cstdint>

#include "j2534.h"
#include "pt_resources.h"

// The value layout of the counting answers.
constexpr uint32_t ppqqrrss(uint32_t p, uint32_t q, uint32_t r)
{
    return (p & 0xFF) << 16 | (q & 0xFF) << 8 | (r & 0xFF);
}

// The ProtocolID whose protocol-map row a GET_DEVICE_INFO parameter is about; any other
// Parameter throws quarnErrorBase (7).
uint32_t parameter_to_protocol(uint32_t Parameter);

// A copy of the ProtocolID's row as ConnectFlags 0 gives it; no row throws quarnErrorBase (7).
quarn_protocol_map_t quarn_find_details(uint32_t ProtocolID);

// Answers the entry in place: Value and Supported 1, or Supported 0 and Value kept for an
// unknown parameter or an invalid pin query. Never throws for any Parameter.
void quarn_get_device_info(const quarn_topology_t& topology, const quarn_address_in_use_t& inUse, SPARAM& entry);

// Visits entries 1 to NumOfParams of the caller's list in place, as answer(i, N, entry); nothing
// beyond the list is read or copied.
template <typename Answer>
void quarn_walk_sparam_list(SPARAM_LIST& list, Answer&& answer)
{
    const uint32_t count = list.NumOfParams;
    for (uint32_t i = 0; i < count; ++i)
        answer(i + 1, count, list.ParamPtr[i]);
}
