// The abstract root of every protocol channel. Only the members that the exported functions'
// channel check reads so far; the channel operations join them.
#pragma once

#include <cstdint>

#include "pt_address.h"

class cPassThruDevice;

class cPassThruChannel {
public:
    virtual ~cPassThruChannel() = 0;

    cPassThruDevice* owner;
    uint32_t channelId;
    uint32_t awake;
    quarn_pins_t pins;
};

inline cPassThruChannel::~cPassThruChannel() = default;
