// The analog board samples while its channel is open: every READINGS_PER_MSG readings at the
// SAMPLE_RATE (readings per second) of its parameters it sends one record on the analog link. A
// rate of 0, or no active input, pauses it.
#include "fw_analog.h"

#include <algorithm>
#include <iterator>

#include "fw_firmware.h"
#include "fw_frames.h"
#include "pt_data_frames.h"

namespace {

constexpr size_t kSampleSize = 4;
constexpr auto kPausedPoll = std::chrono::milliseconds(50);
// Falling further behind than this restarts the grid at now instead of catching up.
constexpr auto kMaxLag = std::chrono::seconds(1);

// Clears the lowest set bit in each round, so the loop runs once per active input: 0b1011 takes
// three rounds and gives 3.
unsigned active_count(uint32_t activeInputs)
{
    unsigned n = 0;
    for (; activeInputs != 0; activeInputs &= activeInputs - 1)
        ++n;
    return n;
}

} // namespace

int32_t sWaveform::at(uint64_t sample) const
{
    switch (kind) {
    case eKind::ramp:
        // The product is formed in 64 bits and the sum narrowed at the end: first 100 and second 5
        // give 115 at sample 3.
        return static_cast<int32_t>(first + static_cast<int64_t>(second) * static_cast<int64_t>(sample));
    case eKind::square:
        // A halfPeriod of 0 counts as 1, which keeps the division valid. With 2, samples 0 and 1
        // give first, 2 and 3 give second, and 4 starts over.
        return (sample / std::max<uint32_t>(halfPeriod, 1)) % 2 == 0 ? first : second;
    default:
        return first;
    }
}

uint32_t analog_readings_per_record(uint32_t activeInputs)
{
    const unsigned n = active_count(activeInputs);
    // Whole readings only: 3 inputs take 12 bytes per reading, so 4128 / 12 = 344 fit; 32 inputs
    // take 128 bytes, so 32 fit and the rest stays unused. No active input gives 0 without
    // dividing.
    return n == 0 ? 0 : static_cast<uint32_t>(kAnalogSampleBytes / (kSampleSize * n));
}

sim_bytes_t analog_record(uint32_t timestamp, uint32_t activeInputs, uint32_t readings, const analog_waves_t& waves,
                          uint64_t& sample)
{
    readings = std::min(readings, analog_readings_per_record(activeInputs));
    sim_bytes_t samples;
    samples.reserve(kAnalogSampleBytes);
    for (uint32_t r = 0; r < readings; ++r, ++sample)
        for (size_t input = 0; input < kAnalogInputs; ++input)
            if ((activeInputs >> input & 1) != 0)
                fw_append_u32(samples, static_cast<uint32_t>(waves[input].at(sample)));
    return encoded(kAnalogRecordData, [&](uint8_t* record) {
        return encode_analog_record(record, kAnalogRecordData, timestamp, samples.data(), samples.size());
    });
}

void cFirmware::start_sampling(const sControllerKey& key)
{
    // The epoch of this moment travels with the chain of timed calls; once the controller's epoch
    // differs, the chain ends.
    schedule_sampling(key, controllers[key].epoch, clock_type::now());
}

void cFirmware::schedule_sampling(const sControllerKey& key, uint64_t epoch, clock_type::time_point due)
{
    // `due` is handed on so that a late call can still compute the next time from the planned one.
    // The callback takes the lock because sample_analog() does not.
    clock.at(due, [this, key, epoch, due] {
        lock_t guard(lock);
        sample_analog(key, epoch, due);
    });
}

void cFirmware::sample_analog(const sControllerKey& key, uint64_t epoch, clock_type::time_point due)
{
    const sController& controller = controllers[key];
    // Returning without scheduling again is what ends the chain.
    if (controller.epoch != epoch || controller.state == eChannelState::closed || port == nullptr)
        return;
    const sResourceState* resource = resource_state(controller.openedAt);
    if (resource == nullptr)
        return;
    const auto param = [&](uint32_t id) {
        const auto it = resource->params.find(id);
        return it == resource->params.end() ? 0u : it->second;
    };
    const uint32_t rate = param(paramSampleRate);
    const uint32_t active = param(paramActiveChannels);
    // The inner max keeps the upper bound at 1 or more when no input is active, since std::clamp
    // needs low <= high. With 2 active inputs, a parameter of 1000 is cut to 516.
    const uint32_t readings =
        std::clamp<uint32_t>(param(paramReadingsPerMsg), 1, std::max<uint32_t>(analog_readings_per_record(active), 1));
    if (rate == 0 || active == 0 || controller.state != eChannelState::open) {
        // The chain stays alive while paused, so new parameters are noticed at a later poll, and
        // the grid restarts from that time.
        schedule_sampling(key, epoch, clock_type::now() + kPausedPoll);
        return;
    }
    send_frame(eSimLink::analog, analog_record(now_us(), active, readings, analogWaves, analogSample));
    // Counted from `due`, not from now, so small delays do not add up: 10 readings at a rate of
    // 1000 put the next record 10000 us later. The product is 64 bits wide and cannot overflow.
    auto next = due + std::chrono::microseconds(static_cast<uint64_t>(readings) * 1000000u / rate);
    const auto now = clock_type::now();
    if (now - next > kMaxLag)
        next = now;
    schedule_sampling(key, epoch, next);
}

void cFirmware::set_waveform(unsigned input, const sWaveform& wave)
{
    lock_t guard(lock);
    if (input < kAnalogInputs)
        analogWaves[input] = wave;
}

void cFirmware::send_analog_record(eAnalogRecord kind)
{
    lock_t guard(lock);
    if (port == nullptr)
        return;
    uint64_t sample = analogSample;
    switch (kind) {
    case eAnalogRecord::empty:
        send_frame(eSimLink::analog, analog_record(now_us(), 0, 0, analogWaves, sample));
        return;
    case eAnalogRecord::full:
        send_frame(eSimLink::analog, analog_record(now_us(), 1, analog_readings_per_record(1), analogWaves, sample));
        return;
    case eAnalogRecord::tooShort: {
        // A record of three bytes, too short for the time of a block.
        ADC_INDATA_STRUCT record;
        const uint8_t bytes[] = {0x01, 0x02, 0x03};
        record.length = sizeof bytes;
        std::copy(std::begin(bytes), std::end(bytes), record.data);
        port->send_record(eSimLink::analog, record_bytes(record, record.data + record.length));
        return;
    }
    case eAnalogRecord::overlong: {
        // A driver record of the full size whose length claims more than it holds.
        ADC_INDATA_STRUCT record;
        std::fill(std::begin(record.data), std::end(record.data), 0x5A);
        record.length = sizeof record.data + 100;
        port->send_record(eSimLink::analog, record_bytes(record, std::end(record.data)));
        return;
    }
    }
}
