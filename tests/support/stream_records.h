// Frames into and out of the main link's driver records, for tests that drive a stream directly.
#pragma once

#include <algorithm>
#include <cstring>

#include "pt_hwserial_linux.h"
#include "sim_frames.h"

inline CAN_OUTBOUND_MSG record_of(const sim_bytes_t& frame)
{
    CAN_OUTBOUND_MSG record{};
    record.length = static_cast<uint32_t>(frame.size());
    memcpy(record.data, frame.data(), std::min(frame.size(), sizeof record.data));
    return record;
}

// The next frame on the main link, or nothing after a hundred empty reads.
inline sim_bytes_t read_one(cHardwareStream& stream)
{
    CAN_INBOUND_MSG record[1];
    int n = 0;
    for (int i = 0; i < 100 && n == 0; ++i)
        n = stream.read_blocking(record, 1);
    if (n != 1)
        return {};
    return sim_bytes_t(record[0].data, record[0].data + std::min<uint32_t>(record[0].length, kInboundRecordData));
}
