// CAN messages as the tests write them, and the data of messages they read.
#pragma once

#include <algorithm>
#include <cstdint>

#include "j2534.h"
#include "sim_frames.h"

// `size` payload bytes counting up from `seed`.
inline sim_bytes_t counting(uint32_t size, uint8_t seed = 0)
{
    sim_bytes_t bytes(size);
    for (uint32_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i);
    return bytes;
}

// A message of the CAN family: the identifier's four bytes, most significant first, then the
// payload.
inline PASSTHRU_MSG can_msg(uint32_t id, const sim_bytes_t& payload = {}, uint32_t ProtocolID = CAN,
                            uint32_t TxFlags = 0)
{
    PASSTHRU_MSG msg{};
    msg.ProtocolID = ProtocolID;
    msg.TxFlags = TxFlags;
    msg.DataSize = static_cast<uint32_t>(4 + payload.size());
    for (int i = 0; i < 4; ++i)
        msg.Data[i] = static_cast<uint8_t>(id >> (24 - 8 * i));
    for (size_t i = 0; i < payload.size(); ++i)
        msg.Data[4 + i] = payload[i];
    return msg;
}

// A message of these bytes, as a host hands it to an encoder.
inline PASSTHRU_MSG msg_of(const sim_bytes_t& data, uint32_t TxFlags = 0)
{
    PASSTHRU_MSG msg{};
    msg.TxFlags = TxFlags;
    msg.DataSize = static_cast<uint32_t>(data.size());
    std::copy(data.begin(), data.end(), msg.Data);
    return msg;
}

// The message with a DataSize of its own, shorter or longer than its bytes: for the size checks.
inline PASSTHRU_MSG sized(PASSTHRU_MSG msg, uint32_t DataSize)
{
    msg.DataSize = DataSize;
    return msg;
}

inline sim_bytes_t data_of(const PASSTHRU_MSG& msg) { return sim_bytes_t(msg.Data, msg.Data + msg.DataSize); }
