// The bit rates each channel kind accepts, shared by the channel classes and the protocol
// information answers so that a rate reported as supported is one that connects.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kFaultTolerantRates[] = {33300, 33333, 50000, 62500, 83300, 83333,
                                            95238, 100000, 125000, 166666, 166667};
constexpr uint32_t kSingleWireRates[] = {33300, 33333, 83300, 83333};
// The fault-tolerant rates, then the fast ones.
constexpr uint32_t kHighSpeedRates[] = {33300,  33333,  50000,  62500,  83300,  83333,
                                        95238,  100000, 125000, 166666, 166667, 200000,
                                        250000, 500000, 666666, 666667, 1000000};
constexpr uint32_t kHighSpeedStrictRates[] = {125000, 250000, 500000};
constexpr uint32_t kLinRates[] = {4800, 9600, 10400, 19200, 20000};

// Compared at full width: an unsigned long rate above 32 bits matches nothing.
template <size_t N>
constexpr bool rate_in_table(unsigned long rate, const uint32_t (&table)[N])
{
    for (uint32_t entry : table)
        if (rate == entry)
            return true;
    return false;
}

// High-speed CAN and ISO 15765; strict J2534-1 mode allows only its three rates.
constexpr bool valid_high_speed_rate(bool strictJ2534_1, unsigned long rate)
{
    return strictJ2534_1 ? rate_in_table(rate, kHighSpeedStrictRates) : rate_in_table(rate, kHighSpeedRates);
}
