#include "pt_resources.h"

#include <set>

namespace {

bool same_kinds(const sQuarnResource& resource, uint32_t controller, uint32_t transceiver, uint32_t dialect)
{
    return static_cast<uint32_t>(resource.controller) == controller &&
           static_cast<uint32_t>(resource.transceiver) == transceiver &&
           static_cast<uint32_t>(resource.dialect) == dialect;
}

} // namespace

bool quarn_resource_matches(const sQuarnResource& resource, const quarn_protocol_map_t& row)
{
    if (!same_kinds(resource, row.controller, row.transceiver, row.dialect))
        return false;
    if (row.pinMajor == 0 && row.pinMinor == 0)
        return true;
    return resource.pins.pinMajor == row.pinMajor && resource.pins.pinMinor == row.pinMinor;
}

bool quarn_check_controller_in_use(const quarn_topology_t& topology, uint8_t board, uint32_t index,
                                   const quarn_address_in_use_t& inUse)
{
    for (const sQuarnResource& resource : topology)
        if (resource.address.board == board && resource.index == index && inUse(resource.address))
            return true;
    return false;
}

bool quarn_get_resource(const quarn_topology_t& topology, quarn_controller_t controller,
                        quarn_transceiver_t transceiver, quarn_dialect_t dialect, const quarn_pins_t& pins,
                        const quarn_address_in_use_t& inUse, quarn_address& out)
{
    for (const sQuarnResource& resource : topology) {
        if (!same_kinds(resource, static_cast<uint32_t>(controller), static_cast<uint32_t>(transceiver),
                        static_cast<uint32_t>(dialect)))
            continue;
        if (resource.pins.pinMajor != pins.pinMajor || resource.pins.pinMinor != pins.pinMinor)
            continue;
        if (quarn_check_controller_in_use(topology, resource.address.board, resource.index, inUse))
            continue;
        out = resource.address;
        return true;
    }
    return false;
}

size_t quarn_count_resource(const quarn_topology_t& topology, const quarn_protocol_map_t& row)
{
    std::set<cQuarnPins> counted;
    for (const sQuarnResource& resource : topology)
        if (quarn_resource_matches(resource, row))
            counted.insert(resource.pins);
    return counted.size();
}

size_t quarn_count_controllers(const quarn_topology_t& topology, const quarn_protocol_map_t& row)
{
    std::set<cBoardAndController> counted;
    for (const sQuarnResource& resource : topology)
        if (quarn_resource_matches(resource, row))
            counted.insert(cBoardAndController(resource.address.board, resource.index));
    return counted.size();
}
