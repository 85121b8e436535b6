// A LIN board's clock sync is never answered, so it may reach the simulator's log after
// PassThruOpen returned: tests that count what the host sent wait for it first.
#pragma once

#include <chrono>
#include <cstdint>

#include "pt_codes.h"
#include "pt_device.h"
#include "pt_dll.h"
#include "vf_simulator.h"

// True once the device's clock sync is in the log, or at once for a device without a LIN board.
inline bool clock_sync_logged(cVfSimulator& sim, uint32_t deviceId)
{
    const cPassThruDevice* device = quarnDLL.find_device(deviceId).get();
    if (device == nullptr)
        return false;
    if (!device->linBoardPresent && !device->linEBoardPresent)
        return true;
    return sim.log()
        .wait_for([](const sHostFrame& f) { return f.command() == cSyncClock; }, std::chrono::seconds(5))
        .has_value();
}
