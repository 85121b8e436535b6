// The trigger a sleep request carries, checked against the messages the caller gave.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "j2534.h"
#include "wire_frames.h"

// Each trigger field of the sleep request `frame` holds the first `copied` bytes of its message,
// then zeros to its end.
inline void expect_trigger(const std::vector<uint8_t>& frame, const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern,
                           size_t copied)
{
    const sSleepChannel sleep = decoded(decode_sleep_channel, frame);
    std::vector<uint8_t> patternField(pattern.Data, pattern.Data + copied);
    std::vector<uint8_t> maskField(mask.Data, mask.Data + copied);
    patternField.resize(kSleepTriggerBytes);
    maskField.resize(kSleepTriggerBytes);
    EXPECT_EQ(std::vector<uint8_t>(std::begin(sleep.pattern), std::end(sleep.pattern)), patternField);
    EXPECT_EQ(std::vector<uint8_t>(std::begin(sleep.mask), std::end(sleep.mask)), maskField);
}
