#include "pt_device_info.h"

#include "pt_error.h"
#include "pt_sparam.h"

namespace {

struct sProtocolOfParameters {
    uint32_t ProtocolID;
    uint32_t parameters[4]; // 0 ends a shorter list
};

const sProtocolOfParameters parameter_protocols[] = {
    {J1850PWM_PS, {2, 25, 53}},      {J1850VPW_PS, {3, 26, 54}},       {ISO9141_PS, {4, 27, 28, 55}},
    {ISO14230_PS, {5, 29, 30, 56}},  {CAN_PS, {6, 31, 57}},            {ISO15765_PS, {7, 32, 58}},
    {SCI_A_ENGINE, {8, 59}},         {SCI_A_TRANS, {9, 60}},           {SCI_B_ENGINE, {10, 61}},
    {SCI_B_TRANS, {11, 62}},         {SW_ISO15765_PS, {12, 34, 63}},   {SW_CAN_PS, {13, 33, 64}},
    {GM_UART_PS, {14, 35, 65}},      {UART_ECHO_BYTE_PS, {15, 36, 66}}, {HONDA_DIAGH_PS, {16, 37, 67}},
    {J1939_PS, {17, 38, 68}},        {J1708_PS, {18, 39, 69}},         {TP2_0_PS, {19, 40, 70}},
    {J2610_PS, {20, 41, 71}},        {ANALOG_IN_1, {21, 72}},          {FT_CAN_PS, {49, 51}},
    {FT_ISO15765_PS, {50, 52}},      {ZR_LIN_PS, {260}},
};

// Connector pins in a query: pin n is bit n - 1 of a 16-bit half. 0 is an empty half.
struct sPinHalf {
    bool valid; // at most one bit
    uint32_t pin;
};

sPinHalf pin_of(uint32_t half)
{
    if (half == 0)
        return {true, 0};
    if ((half & (half - 1)) != 0)
        return {false, 0};
    uint32_t pin = 1;
    while ((half & 1) == 0) {
        half >>= 1;
        ++pin;
    }
    return {true, pin};
}

// A valid query: exactly one pin in the half it needs, at most one in the other.
struct sPinQuery {
    bool valid;
    uint32_t high; // pinMajor of a pair query
    uint32_t low;  // pinMinor of a pair query
};

sPinQuery read_pin_query(uint32_t value, bool needHigh)
{
    const sPinHalf high = pin_of(value >> 16);
    const sPinHalf low = pin_of(value & 0xFFFF);
    const bool needed = needHigh ? high.pin != 0 : low.pin != 0;
    return {high.valid && low.valid && needed, high.pin, low.pin};
}

// A ground switch or programming-voltage supply on the pin.
bool switch_on_pin(const quarn_topology_t& topology, quarn_controller_t controller,
                   quarn_transceiver_t transceiver, uint32_t pin)
{
    const quarn_protocol_map_t row{0, 0, 0, controller, transceiver, dialectNone};
    for (const sQuarnResource& resource : topology)
        if (quarn_resource_matches(resource, row) && resource.pins.pinMajor == pin && pin != 0 && pin != 30)
            return true;
    return false;
}

bool line_on_pin(const quarn_topology_t& topology, const quarn_protocol_map_t& row, bool kLine, uint32_t pin)
{
    const quarn_protocol_map_t kinds{row.ProtocolID, 0, 0, row.controller, row.transceiver, row.dialect};
    for (const sQuarnResource& resource : topology)
        if (quarn_resource_matches(resource, kinds) &&
            (kLine ? resource.pins.pinMajor : resource.pins.pinMinor) == pin)
            return true;
    return false;
}

} // namespace

uint32_t parameter_to_protocol(uint32_t Parameter)
{
    for (const sProtocolOfParameters& entry : parameter_protocols)
        for (uint32_t p : entry.parameters)
            if (p != 0 && p == Parameter)
                return entry.ProtocolID;
    quarnError error(nullptr);
    error.stream << "Unknown Parameter Id " << Parameter;
    throw quarnErrorBase(error);
}

quarn_protocol_map_t quarn_find_details(uint32_t ProtocolID)
{
    quarn_protocol_map_t row{};
    if (quarn_find_protocol(ProtocolID, 0, row))
        return row;
    quarnError error(nullptr);
    error.stream << "No definition found for Protocol ID " << ProtocolID;
    throw quarnErrorBase(error);
}

void quarn_get_device_info(const quarn_topology_t& topology, const quarn_address_in_use_t& inUse, SPARAM& entry)
{
    const uint32_t parameter = entry.Parameter;
    entry.Supported = 0;

    switch (parameter) {
    case ANALOG_IN_SUPPORTED:
    case ANALOG_IN_SIMULTANEOUS:
        answer_sparam(entry, 0);
        return;
    case MAX_NON_VOLATILE_STORAGE:
        answer_sparam(entry, 10);
        return;
    case SHORT_TO_GND_J1962:
    case PGM_VOLTAGE_J1962: {
        const bool ground = parameter == SHORT_TO_GND_J1962;
        const sPinQuery query = read_pin_query(entry.Value, !ground);
        if (query.valid)
            entry.Supported = ground ? switch_on_pin(topology, ctrlGroundSwitch, xcvrGround, query.low)
                                     : switch_on_pin(topology, ctrlVppSupply, xcvrVpp, query.high);
        return;
    }
    default:
        break;
    }

    const bool counted = (parameter >= J1850PWM_SUPPORTED && parameter <= J2610_SUPPORTED) ||
                         parameter == FT_CAN_SUPPORTED || parameter == FT_ISO15765_SUPPORTED ||
                         parameter == LIN_SUPPORTED;
    const bool simultaneous = parameter >= J1850PWM_SIMULTANEOUS && parameter <= J2610_SIMULTANEOUS;
    const bool pinQuery = (parameter >= J1850PWM_PS_J1962 && parameter <= J2610_PS_J1962) ||
                          parameter == FT_CAN_PS_J1962 || parameter == FT_ISO15765_PS_J1962;
    if (!counted && !simultaneous && !pinQuery)
        return; // not answered

    const quarn_protocol_map_t row = quarn_find_details(parameter_to_protocol(parameter));

    if (counted || simultaneous) {
        const uint32_t n = static_cast<uint32_t>(counted ? quarn_count_resource(topology, row)
                                                         : quarn_count_controllers(topology, row));
        const uint32_t first = counted ? J1850PWM_SUPPORTED : J1850PWM_SIMULTANEOUS;
        const uint32_t offset = parameter - first; // LIN and FT fall outside 0-9
        if (offset <= 5) // J1850PWM to ISO15765
            answer_sparam(entry, ppqqrrss(0, n, n > 0 ? 1 : 0));
        else if (offset <= 9) // the SCI kinds
            answer_sparam(entry, n > 0 ? 1 : 0);
        else
            answer_sparam(entry, ppqqrrss(0, n, 0));
        return;
    }

    const sPinQuery query = read_pin_query(entry.Value, true);
    if (!query.valid)
        return;
    switch (parameter) {
    case ISO9141_PS_K_LINE_J1962:
    case ISO14230_PS_K_LINE_J1962:
        entry.Supported = line_on_pin(topology, row, true, query.high);
        return;
    case ISO9141_PS_L_LINE_J1962:
    case ISO14230_PS_L_LINE_J1962:
        entry.Supported = query.low != 0 && line_on_pin(topology, row, false, query.low);
        return;
    default: {
        quarn_address unused{};
        entry.Supported = quarn_get_resource(topology, static_cast<quarn_controller_t>(row.controller),
                                             static_cast<quarn_transceiver_t>(row.transceiver),
                                             static_cast<quarn_dialect_t>(row.dialect),
                                             {query.high, query.low}, inUse, unused);
        return;
    }
    }
}
