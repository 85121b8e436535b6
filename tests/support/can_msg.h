// CAN messages as the tests write them, and the data of messages they read.
#pragma once

#include <cstdint>

#include "j2534.h"
#include "sim_frames.h"

// A CAN message with an 11-bit identifier and `size` payload bytes counting `seed` up.
inline PASSTHRU_MSG can_msg(uint32_t id, uint32_t size, uint8_t seed = 0)
{
    PASSTHRU_MSG msg{};
    msg.ProtocolID = CAN;
    msg.DataSize = 4 + size;
    msg.Data[0] = static_cast<uint8_t>(id >> 24);
    msg.Data[1] = static_cast<uint8_t>(id >> 16);
    msg.Data[2] = static_cast<uint8_t>(id >> 8);
    msg.Data[3] = static_cast<uint8_t>(id);
    for (uint32_t i = 0; i < size; ++i)
        msg.Data[4 + i] = static_cast<uint8_t>(seed + i);
    return msg;
}

inline sim_bytes_t data_of(const PASSTHRU_MSG& msg) { return sim_bytes_t(msg.Data, msg.Data + msg.DataSize); }
