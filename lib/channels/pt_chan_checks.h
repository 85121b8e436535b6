// What the message and configuration checks of every channel class share: the value tests, and
// the form in which a message check throws so that a write can keep its error for later.
#pragma once

#include <cstdint>

#include <boost/exception/exception.hpp>

#include "j2534.h"
#include "pt_device.h"
#include "pt_error.h"

// True when value is one of the first count entries of list.
bool check_values(uint32_t value, uint32_t count, const uint32_t* list);
// True when min <= value <= max; min must be below max.
bool check_minmax(uint32_t value, uint32_t min, uint32_t max);

// The mask and pattern of a filter or trigger describe the same bytes: equal DataSize and TxFlags.
void require_same_shape(cPassThruDevice* owner, const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern);

// A firmware table entry carries what its one-byte size fields can state, in one frame: anything
// more is refused with ERR_INVALID_MSG before the entry is sent, by the entry encoders' own rule.
void require_entry_size_field(cPassThruDevice* owner, const char* what, uint32_t DataSize);
void require_entry_frame(cPassThruDevice* owner, const char* what, uint64_t length);

// A broken message rule, thrown so that boost::current_exception can capture it whole.
template <typename Text>
[[noreturn]] void j2534_fail_capturable(long code, const Text& text, cPassThruDevice* device)
{
    j2534Error error(device, code);
    error.stream << text;
    throw boost::enable_current_exception(quarnErrorBase(error));
}

// The texts of the CAN identifier rules, by the check that applies them.
struct sIdTexts {
    const char* only29;
    const char* only11;
    const char* range11;
    const char* range29;
};

// Messages to send.
inline constexpr sIdTexts kSendTexts = {
    "Channel opened for 29-bit-only, cannot send an 11-bit message",
    "Channel opened for 11-bit-only, cannot send a 29-bit message",
    "Data[0:3] must be 0x00000000-0x000007FF for an 11-bit CAN channel",
    "Data[0:3] must be 0x00000000-0x1FFFFFFF for a 29-bit CAN channel",
};
// The pattern of a repeat message: only its width is checked.
inline constexpr sIdTexts kRepeatPatternTexts = {
    "Channel opened for 29-bit-only, cannot establish an 11-bit filter",
    "Channel opened for 11-bit-only, cannot establish a 29-bit filter",
    nullptr,
    nullptr,
};

bool is_29bit(const PASSTHRU_MSG& msg);
// Data[0..3], most significant byte first.
uint32_t can_identifier(const PASSTHRU_MSG& msg);
// Without CAN_ID_BOTH the message's width must be the channel's.
void width_rule(cPassThruDevice* owner, uint32_t connectFlags, const PASSTHRU_MSG& msg, const sIdTexts& texts);
// The identifier must fit its width.
void range_rule(cPassThruDevice* owner, const PASSTHRU_MSG& msg, const sIdTexts& texts);
// The identifier rules of a repeat message: the message is checked as one to send, its mask and
// pattern have one shape, and the pattern's width is the channel's.
void repeat_id_rules(cPassThruDevice* owner, uint32_t connectFlags, const REPEAT_MSG_SETUP& setup);
