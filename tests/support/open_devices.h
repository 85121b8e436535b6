// Devices a test left open, closed while their interface still stands.
#pragma once

#include <cstdint>
#include <vector>

#include "j2534.h"
#include "pt_dll.h"

inline void close_open_devices()
{
    // Closing takes a device out of the map, so the ids are collected first.
    std::vector<uint32_t> open;
    for (const auto& entry : quarnDLL.devices())
        open.push_back(entry.first);
    for (uint32_t id : open)
        PassThruClose(id);
}
