// The analog board's samples: waveforms a test chooses per input, and the records of the analog
// link (ADC_INDATA_STRUCT data: a 32-bit time stamp, then readings of one 32-bit sample in mV per
// active input, inputs in ascending order).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "sim_frames.h"

struct sWaveform {
    enum class eKind { constant, ramp, square };
    eKind kind = eKind::constant;
    int32_t first = 0;       // constant: the value; ramp: the start; square: the low value
    int32_t second = 0;      // ramp: the step per sample; square: the high value
    uint32_t halfPeriod = 1; // square: samples per level

    int32_t at(uint64_t sample) const;
};

constexpr size_t kAnalogInputs = 32;
// A record holds the time stamp and at most this many sample bytes.
constexpr size_t kAnalogSampleBytes = 4128;
using analog_waves_t = std::array<sWaveform, kAnalogInputs>;

// At most `readings` readings of the active inputs, as many as fit a record; `sample` counts the
// readings made so far and advances.
sim_bytes_t analog_record(uint32_t timestamp, uint32_t activeInputs, uint32_t readings, const analog_waves_t& waves,
                          uint64_t& sample);
// Readings of the active inputs that fit one record.
uint32_t analog_readings_per_record(uint32_t activeInputs);

// Records of the analog link made on demand.
enum class eAnalogRecord {
    empty,    // the time stamp alone
    full,     // the time stamp and 4128 sample bytes
    tooShort, // three bytes, less than a time stamp
    overlong, // a record whose length field exceeds the record
};
