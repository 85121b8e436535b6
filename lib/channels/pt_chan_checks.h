// What the message and configuration checks of every channel class share: the value tests, and
// the form in which a message check throws so that a write can keep its error for later.
#pragma once

#include <cstdint>

#include <boost/exception/exception.hpp>

#include "j2534.h"
#include "pt_error.h"

// True when value is one of the first count entries of list.
bool check_values(uint32_t value, uint32_t count, const uint32_t* list);
// True when min <= value <= max; min must be below max.
bool check_minmax(uint32_t value, uint32_t min, uint32_t max);

// The mask and pattern of a filter or trigger describe the same bytes: equal DataSize and TxFlags.
void require_same_shape(cPassThruDevice* owner, const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern);

// A broken message rule, thrown so that boost::current_exception can capture it whole.
template <typename Text>
[[noreturn]] void j2534_fail_capturable(long code, const Text& text, cPassThruDevice* device)
{
    j2534Error error(device, code);
    error.stream << text;
    throw boost::enable_current_exception(quarnErrorBase(error));
}
