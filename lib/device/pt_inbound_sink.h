// What the device's dispatch and its connection state need of a channel found in its address map,
// on the reader threads and when the connection breaks. Declared here so that the device knows no
// channel class; cPassThruChannel implements it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>

#include "j2534.h"
#include "pt_data_frames.h"
#include "pt_wire.h"

class cInboundSink {
public:
    virtual ~cInboundSink() = default;

    // One inbound message record.
    virtual void data_accept(const j2534_struct_t& record) = 0;
    // One record of the analog link.
    virtual void data_accept_analog(const sAnalogRecord& record) = 0;
    // Transmit confirmations, periodic confirmations, receive overflow.
    virtual void indication_accept(const inbound_indication_t& indication) = 0;
    // The firmware's positive reply to a periodic or repeat start, or to a receive clear.
    virtual void quarn_add_to_periodic_list(const PASSTHRU_MSG& msg, uint32_t handle, uint32_t MsgID) = 0;
    virtual void quarn_add_to_repeatmsg_list(const REPEAT_MSG_SETUP& setup, uint32_t handle, uint32_t MsgID) = 0;
    virtual void receive_queue_clear() = 0;
    // Wakes every reader of the receive queue for good: the connection is broken.
    virtual void receive_queue_shutdown() = 0;
    virtual void dbug_dumpstate(std::ostream& os) const = 0;
};
