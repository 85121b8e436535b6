// An entry of a GET_DEVICE_INFO or GET_PROTOCOL_INFO list that the interface answers.
#pragma once

#include <cstdint>

#include "j2534.h"

inline void answer_sparam(SPARAM& entry, uint32_t value)
{
    entry.Value = value;
    entry.Supported = 1;
}
