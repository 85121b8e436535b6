// One opened interface device. Only the members that the registry and the exported functions'
// checks read so far; the link manager, queues, topology and requests join them.
#pragma once

#include <cstdint>

#include "pt_threadsafety.h"

class cPassThruDevice {
public:
    cPassThruState state;
    uint32_t deviceId;
};
