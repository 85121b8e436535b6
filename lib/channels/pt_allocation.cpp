#include "pt_allocation.h"

#include <map>
#include <set>
#include <vector>

#include "pt_chan.h"
#include "pt_device.h"
#include "pt_dll.h"
#include "pt_protocol_map.h"
#include "pt_resources.h"

namespace {

bool pair_has(const quarn_pins_t& pins, uint32_t pin)
{
    return pin_conflict(pins.pinMajor, pin) || pin_conflict(pins.pinMinor, pin);
}

bool used_by_a_channel(const cPassThruDevice& device, uint32_t pin) TS_REQUIRES(device.allocationLock)
{
    for (const auto& entry : quarnDLL.channels_of_device(device.deviceId))
        if (pair_has(entry.second->pins, pin))
            return true;
    return device.claims.any_of([pin](const sAllocationClaim& claim) { return pair_has(claim.pins, pin); });
}

const cInboundSink* sink_of(const cPassThruChannel& channel) { return &channel; }

using quarn_controller_resources_t = std::multimap<cBoardAndController, sQuarnResource>;

// The controllers among `resources` that serve the ProtocolID; none for an unknown one.
std::set<cBoardAndController> quarn_controllers_for_protocol(const quarn_controller_resources_t& resources,
                                                            uint32_t ProtocolID, uint32_t ConnectFlags)
{
    std::set<cBoardAndController> controllers;
    quarn_protocol_map_t row;
    if (!quarn_find_protocol(ProtocolID, ConnectFlags, row))
        return controllers;
    for (const auto& entry : resources)
        if (quarn_resource_matches(entry.second, row))
            controllers.insert(entry.first);
    return controllers;
}

} // namespace

quarn_address_in_use_t quarn_address_in_use(cPassThruDevice& device)
{
    std::set<cQuarnAddress> claimed;
    for (const auto& entry : device.claims)
        if (cQuarnAddress(entry.second.address) != kNoAddress)
            claimed.insert(entry.second.address);
    return [&device, claimed](const cQuarnAddress& address) {
        return claimed.count(address) != 0 || device.channelsByAddress.find_threadsafe(address) != nullptr;
    };
}

bool quarn_protocol_in_use(const cPassThruDevice& device, uint32_t ProtocolID)
{
    for (const auto& entry : quarnDLL.channels_of_device(device.deviceId))
        if (entry.second->getProtocolIDSpecial() == ProtocolID)
            return true;
    return device.claims.any_of(
        [ProtocolID](const sAllocationClaim& claim) { return claim.channel == nullptr && claim.ProtocolID == ProtocolID; });
}

bool quarn_check_controller_in_use(cPassThruDevice& device, uint8_t board, uint32_t index)
{
    return quarn_check_controller_in_use(device.topologyList, board, index, quarn_address_in_use(device));
}

bool quarn_get_resource(cPassThruDevice& device, quarn_controller_t controller, quarn_transceiver_t transceiver,
                        quarn_dialect_t dialect, const quarn_pins_t& pins, quarn_address& out)
{
    return quarn_get_resource(device.topologyList, controller, transceiver, dialect, pins, quarn_address_in_use(device),
                              out);
}

bool quarn_get_resource(const cPassThruDevice& device, quarn_address address, quarn_address& out)
{
    const sQuarnResource* found = nullptr;
    for (const sQuarnResource& resource : device.topologyList)
        if (resource.address == cQuarnAddress(address)) {
            found = &resource;
            break;
        }
    if (!found)
        return false;
    for (const sQuarnResource& resource : device.topologyList)
        if (resource.address.board == found->address.board && resource.index == found->index &&
            resource.controller == found->controller && resource.transceiver == found->transceiver &&
            cQuarnPins(resource.pins) == cQuarnPins(found->pins) && resource.dialect == dialectCan) {
            out = resource.address;
            return true;
        }
    return false;
}

bool quarn_determine_pin_conflict(const cPassThruDevice& device, const quarn_pins_t& pins)
{
    if (pins.pinMajor == 0 && pins.pinMinor == 0)
        return false;
    if (pair_has(pins, device.vppPin) || pair_has(pins, device.gndPin))
        return true;
    auto collides = [&pins](const quarn_pins_t& used) {
        return pair_has(pins, used.pinMajor) || pair_has(pins, used.pinMinor);
    };
    for (const auto& entry : quarnDLL.channels_of_device(device.deviceId))
        if (collides(entry.second->pins))
            return true;
    return device.claims.any_of([&collides](const sAllocationClaim& claim) { return collides(claim.pins); });
}

bool quarn_determine_gnd_conflict(const cPassThruDevice& device, uint32_t pin)
{
    if (pin == 0)
        return false;
    return pin == device.vppPin || used_by_a_channel(device, pin);
}

bool quarn_determine_vpp_conflict(const cPassThruDevice& device, uint32_t pin)
{
    if (pin == 0)
        return false;
    return pin == device.gndPin || used_by_a_channel(device, pin);
}

bool quarn_determine_protocol_possible(const cPassThruDevice& device, uint32_t ProtocolID, uint32_t ConnectFlags)
{
    quarn_protocol_map_t row;
    if (!quarn_find_protocol(ProtocolID, ConnectFlags, row))
        return false;
    for (const sQuarnResource& resource : device.topologyList)
        if (quarn_resource_matches(resource, row))
            return true;
    return false;
}

bool quarn_determine_resource_shortage(const cPassThruDevice& device, uint32_t ProtocolID, uint32_t ConnectFlags)
{
    quarn_protocol_map_t row;
    if (!quarn_find_protocol(ProtocolID, ConnectFlags, row))
        return true;
    auto channels = quarnDLL.channels_of_device(device.deviceId);
    quarn_controller_resources_t free;
    for (const sQuarnResource& resource : device.topologyList)
        free.emplace(cBoardAndController(resource.address.board, resource.index), resource);

    // The controller of the first resource whose address `holds` names is no longer free.
    const auto take_controller = [&](auto&& holds) {
        for (const sQuarnResource& resource : device.topologyList)
            if (holds(resource.address)) {
                free.erase(cBoardAndController(resource.address.board, resource.index));
                return;
            }
    };
    // A claim of an open in flight counts as its channel; a J1962_PINS claim stands in for the
    // channel it is for, which no longer waits.
    std::vector<uint32_t> waitingClaims;
    for (const auto& entry : device.claims) {
        const sAllocationClaim& claim = entry.second;
        if (claim.ProtocolID == 0)
            continue;
        if (claim.channel != nullptr)
            for (auto it = channels.begin(); it != channels.end(); ++it)
                if (sink_of(*it->second) == claim.channel) {
                    channels.erase(it);
                    break;
                }
        const cQuarnAddress claimed(claim.address);
        if (claimed != kNoAddress)
            take_controller([&claimed](const cQuarnAddress& address) { return address == claimed; });
        else
            waitingClaims.push_back(claim.ProtocolID);
    }
    // An open channel takes its controller. One whose address names no resource of the topology
    // holds nothing that could be counted, and is left out.
    for (auto it = channels.begin(); it != channels.end();) {
        const cPassThruChannel* channel = it->second.get();
        if (!channel->isOpen()) {
            ++it;
            continue;
        }
        take_controller([channel](const cQuarnAddress& address) { return channel->isSameAddress(address); });
        it = channels.erase(it);
    }

    const std::set<cBoardAndController> usable = quarn_controllers_for_protocol(free, ProtocolID, ConnectFlags);
    const size_t n = usable.size();
    if (n == 0)
        return true;
    if (row_has_pins(row))
        return false;

    // The channels still waiting for their pins each need a controller of their own: those of
    // another protocol that only share the controllers this one could use take them from it.
    std::multiset<uint32_t> byProtocol(waitingClaims.begin(), waitingClaims.end());
    size_t same = byProtocol.count(ProtocolID);
    byProtocol.erase(ProtocolID);
    for (const auto& entry : channels) {
        if (entry.second->isSameProtocolID(ProtocolID))
            ++same;
        else
            byProtocol.insert(entry.second->getProtocolIDSpecial());
    }
    size_t extra = 0;
    for (auto it = byProtocol.begin(); it != byProtocol.end(); it = byProtocol.upper_bound(*it)) {
        const size_t waiting = byProtocol.count(*it);
        const std::set<cBoardAndController> theirs = quarn_controllers_for_protocol(free, *it, ConnectFlags);
        size_t shared = 0;
        for (const cBoardAndController& controller : theirs)
            shared += usable.count(controller);
        const size_t own = theirs.size() - shared;
        if (own < waiting)
            extra += waiting - own;
    }
    return same + extra >= n;
}
