#include "pt_protocol_info.h"

#include <initializer_list>

#include "pt_rates.h"
#include "pt_sparam.h"

namespace {

struct sFamilyRange {
    uint32_t first;
    uint32_t last;
    uint32_t family;
};

const sFamilyRange family_ranges[] = {
    {J1850PWM, J1850PWM, 1},
    {J1850PWM_PS, J1850PWM_PS, 1},
    {0x9100, 0x917F, 1},
    {J1850VPW, J1850VPW, 2},
    {J1850VPW_PS, J1850VPW_PS, 2},
    {0x9080, 0x90FF, 2},
    {ISO9141, ISO9141, 3},
    {0x9180, 0x91FF, 3},
    {ISO9141_PS, ISO9141_PS, 4},
    {ISO14230, ISO14230, 5},
    {0x9200, 0x927F, 5},
    {ISO14230_PS, ISO14230_PS, 6},
    {CAN, CAN, 7},
    {CAN_PS, CAN_PS, 7},
    {FT_CAN_PS, FT_CAN_PS, 7},
    {0x9000, 0x907F, 7},
    {0x9480, 0x94FF, 7},
    {ISO15765, ISO15765, 8},
    {ISO15765_PS, ISO15765_PS, 8},
    {FT_ISO15765_PS, FT_ISO15765_PS, 8},
    {0x9280, 0x92FF, 8},
    {0x9500, 0x957F, 8},
    {SCI_A_ENGINE, SCI_B_TRANS, 9},
    {J2610_PS, J2610_PS, 9},
    {0x9400, 0x947F, 9},
    {SW_CAN_PS, SW_CAN_PS, 10},
    {0x9300, 0x937F, 10},
    {SW_ISO15765_PS, SW_ISO15765_PS, 11},
    {0x9380, 0x93FF, 11},
    {GM_UART_PS, GM_UART_PS, 12},
    {0x9580, 0x95FF, 12},
    {UART_ECHO_BYTE_PS, UART_ECHO_BYTE_PS, 13},
    {0x9600, 0x967F, 13},
    {HONDA_DIAGH_PS, HONDA_DIAGH_PS, 14},
    {0x9680, 0x96FF, 14},
    {J1939_PS, J1939_PS, 15},
    {0x9700, 0x977F, 15},
    {J1708_PS, J1708_PS, 16},
    {0x9780, 0x97FF, 16},
    {TP2_0_PS, TP2_0_PS, 17},
    {0x9800, 0x987F, 17},
    {ANALOG_IN_1, 0xC01E, 18},
    {0x10000000, 0xFFFFFFFF, 19},
};

// The fault-tolerant ProtocolIDs of families 7 and 8: their rates are the fault-tolerant
// transceiver's, which lacks the high-speed ones.
bool fault_tolerant(uint32_t ProtocolID)
{
    return ProtocolID == FT_CAN_PS || ProtocolID == FT_ISO15765_PS || (ProtocolID >= 0x9480 && ProtocolID <= 0x957F);
}

bool in(uint32_t family, std::initializer_list<uint32_t> families)
{
    for (uint32_t f : families)
        if (f == family)
            return true;
    return false;
}

// The families with pass and block filters: all but the ISO 15765 and analog ones.
bool filtering(uint32_t family)
{
    return in(family, {1, 2, 3, 4, 5, 6, 7, 9, 10, 12, 13, 14, 15, 16, 17, 19});
}

bool rate_supported(bool strictJ2534_1, uint32_t ProtocolID, uint32_t family, uint32_t rate)
{
    if (family == 19)
        return rate_in_table(rate, kLinRates);
    if (fault_tolerant(ProtocolID))
        return rate_in_table(rate, kFaultTolerantRates);
    return valid_high_speed_rate(strictJ2534_1, rate);
}

} // namespace

uint32_t protocol_family_index(uint32_t ProtocolID)
{
    for (const sFamilyRange& range : family_ranges)
        if (ProtocolID >= range.first && ProtocolID <= range.last)
            return range.family;
    return 0;
}

void quarn_get_protocol_info(bool strictJ2534_1, uint32_t ProtocolID, SPARAM& entry)
{
    const uint32_t family = protocol_family_index(ProtocolID);
    entry.Supported = 0;

    switch (entry.Parameter) {
    case MAX_PASS_FILTER:
    case MAX_BLOCK_FILTER:
        if (filtering(family))
            answer_sparam(entry, 10);
        break;
    case MAX_FILTER_MSG_LENGTH:
        if (filtering(family))
            answer_sparam(entry, family == 1 ? 10 : 12);
        break;
    case MAX_PERIODIC_MSGS:
        if (family >= 1 && family != 18)
            answer_sparam(entry, 10);
        break;
    case MAX_PERIODIC_MSG_LENGTH:
        if (family == 1)
            answer_sparam(entry, 10);
        else if (in(family, {8, 11}))
            answer_sparam(entry, 11);
        else if (family >= 2 && family <= 17)
            answer_sparam(entry, 12);
        break;
    case DESIRED_DATA_RATE:
        if (in(family, {7, 8, 19}))
            entry.Supported = rate_supported(strictJ2534_1, ProtocolID, family, entry.Value) ? 1 : 0;
        break;
    case MAX_REPEAT_MESSAGING:
        if (family >= 1 && family <= 17 && family != 13)
            answer_sparam(entry, 10);
        break;
    case NETWORK_LINE_SUPPORTED:
        if (family == 1)
            answer_sparam(entry, 0);
        break;
    case MAX_FUNCT_MSG_LOOKUP:
        if (family == 1)
            answer_sparam(entry, 256);
        break;
    case PARITY_SUPPORTED:
        if (in(family, {3, 4, 5, 6, 12}))
            answer_sparam(entry, 7);
        break;
    case DATA_BITS_SUPPORTED:
        if (in(family, {3, 4, 5, 6, 12}))
            answer_sparam(entry, 3);
        break;
    case FIVE_BAUD_MOD_SUPPORTED:
        if (in(family, {3, 4, 5, 6}))
            answer_sparam(entry, 15);
        break;
    case L_LINE_SUPPORTED:
        if (in(family, {3, 5}))
            entry.Supported = 1;
        break;
    case CAN_11_29_IDS_SUPPORTED:
        if (in(family, {7, 8, 10, 11}))
            entry.Supported = 1;
        break;
    case CAN_MIXED_FORMAT_SUPPORTED:
        if (in(family, {8, 11}))
            entry.Supported = 1;
        break;
    case MAX_FLOW_CONTROL_FILTER:
        if (in(family, {8, 11}))
            answer_sparam(entry, 64);
        break;
    case MAX_ISO15765_WFT_MAX:
        if (in(family, {8, 11}))
            answer_sparam(entry, 255);
        break;
    case TIMESTAMP_RESOLUTION:
        answer_sparam(entry, 100);
        break;
    default:
        break; // not answered
    }
}
