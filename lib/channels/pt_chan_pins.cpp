// The resource a channel gets for its J1962_PINS, with the error of each rule it can break.
#include "pt_chan_pins.h"

#include <boost/format.hpp>

#include "pt_allocation.h"
#include "pt_enums.h"
#include "pt_error.h"
#include "pt_protocol_map.h"

allocation_claim j1962_pins_claim(cPassThruDevice* owner, const cInboundSink* channel, const quarn_pins_t& current,
                                  uint32_t ProtocolID, uint32_t connectFlags, const quarn_pins_t& wanted,
                                  quarn_address& resource)
{
    held_lock<const Lock> guard(owner->allocationLock);
    // A setting in flight on the same channel has the pins already.
    if (current.pinMajor != 0 || current.pinMinor != 0 ||
        owner->claims.any_of([channel](const sAllocationClaim& claim) { return claim.channel == channel; }))
        j2534_fail(ERR_CHANNEL_IN_USE, "Channel is already assigned to pins", owner);
    quarn_protocol_map_t row;
    if (!quarn_find_protocol(ProtocolID, connectFlags, row))
        j2534_fail(ERR_NOT_SUPPORTED,
                   boost::format("Unknown or unsupported protocol %s") % e_protocol_id(ProtocolID), owner);
    if (quarn_determine_pin_conflict(*owner, wanted))
        j2534_fail(ERR_FAILED, "Another channel is already using these pins", owner);
    if (!quarn_get_resource(*owner, static_cast<quarn_controller_t>(row.controller),
                            static_cast<quarn_transceiver_t>(row.transceiver),
                            static_cast<quarn_dialect_t>(row.dialect), wanted, resource))
        j2534_fail(ERR_NOT_SUPPORTED, "No resource available to satisfy this request", owner);
    return owner->claim({ProtocolID, resource, wanted, channel});
}
