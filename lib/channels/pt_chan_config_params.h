// The configuration parameters that are one device parameter each: the entry of a channel's table
// with the check of its value, the value lists the tables share, and the lookup by parameter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pt_codes.h"

struct sConfigParam {
    uint32_t parameter;
    e_quarn_param deviceParam;
    // rate, samplePoint and txOverride are checks of the ISO 15765 channel only.
    enum { any, list, range, rate, samplePoint, txOverride } check;
    uint32_t min; // range; for a list, the number of values
    uint32_t max;
    const uint32_t* values;
};

inline constexpr uint32_t kOffOn[] = {0, 1};
inline constexpr uint32_t kResistorSwitch[] = {0, 1, 2};

template <size_t N>
const sConfigParam* find_param(const sConfigParam (&table)[N], uint32_t parameter)
{
    for (const sConfigParam& entry : table)
        if (entry.parameter == parameter)
            return &entry;
    return nullptr;
}
