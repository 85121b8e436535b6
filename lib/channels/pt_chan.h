// The abstract root of every protocol channel. Only the members that the exported functions'
// channel check reads so far; the channel operations join them.
#pragma once

#include <cstdint>
#include <ostream>

#include "j2534.h"
#include "pt_address.h"
#include "pt_wire.h"

class cPassThruDevice;

class cPassThruChannel {
public:
    virtual ~cPassThruChannel() = 0;

    // The device's inbound dispatch calls these on a reader thread.
    virtual void quarn_add_to_periodic_list(const PASSTHRU_MSG& msg, uint32_t handle, uint32_t MsgID) = 0;
    virtual void quarn_add_to_repeatmsg_list(const REPEAT_MSG_SETUP& setup, uint32_t handle, uint32_t MsgID) = 0;
    virtual void dbug_dumpstate(std::ostream& os) const = 0;
    virtual void data_accept(const j2534_struct_t& record) = 0;
    virtual void indication_accept(const inbound_indication_t& indication) = 0;

    cPassThruDevice* owner;
    uint32_t channelId;
    uint32_t awake;
    quarn_pins_t pins;
};

inline cPassThruChannel::~cPassThruChannel() = default;
