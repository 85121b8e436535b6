#include "pt_protocol_info.h"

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

bool rate_supported(bool strictJ2534_1, uint32_t ProtocolID, uint32_t family, uint32_t rate)
{
    if (family == 19)
        return rate_in_table(rate, kLinRates);
    if (fault_tolerant(ProtocolID))
        return rate_in_table(rate, kFaultTolerantRates);
    return valid_high_speed_rate(strictJ2534_1, rate);
}

// Families as bits, family n at bit n.
constexpr uint32_t family(uint32_t n) { return 1u << n; }
constexpr uint32_t families(uint32_t first, uint32_t last)
{
    return ((2u << last) - 1u) & ~((1u << first) - 1u);
}

// The families with pass and block filters: all but the ISO 15765 and analog ones.
constexpr uint32_t kFiltering = families(1, 7) | family(9) | family(10) | families(12, 17) | family(19);
constexpr uint32_t kIso15765 = family(8) | family(11);
constexpr uint32_t kSerial = families(3, 6) | family(12);

enum class eAnswer {
    value,     // Value and Supported 1
    supported, // Supported 1, Value kept
    rate,      // Supported by the rate check of the family's channel kind, Value kept
};

struct sProtocolAnswer {
    uint32_t Parameter;
    uint32_t families;
    eAnswer answer;
    uint32_t value;
};

// The answers: the first row of the entry's Parameter whose families hold the ProtocolID's family
// answers it; a Parameter without such a row is not answered.
const sProtocolAnswer protocol_answers[] = {
    {MAX_PASS_FILTER, kFiltering, eAnswer::value, 10},
    {MAX_BLOCK_FILTER, kFiltering, eAnswer::value, 10},
    {MAX_FILTER_MSG_LENGTH, family(1), eAnswer::value, 10},
    {MAX_FILTER_MSG_LENGTH, kFiltering, eAnswer::value, 12},
    {MAX_PERIODIC_MSGS, families(1, 17) | family(19), eAnswer::value, 10},
    {MAX_PERIODIC_MSG_LENGTH, family(1), eAnswer::value, 10},
    {MAX_PERIODIC_MSG_LENGTH, kIso15765, eAnswer::value, 11},
    {MAX_PERIODIC_MSG_LENGTH, families(2, 17), eAnswer::value, 12},
    {DESIRED_DATA_RATE, family(7) | family(8) | family(19), eAnswer::rate, 0},
    {MAX_REPEAT_MESSAGING, families(1, 12) | families(14, 17), eAnswer::value, 10},
    {NETWORK_LINE_SUPPORTED, family(1), eAnswer::value, 0},
    {MAX_FUNCT_MSG_LOOKUP, family(1), eAnswer::value, 256},
    {PARITY_SUPPORTED, kSerial, eAnswer::value, 7},
    {DATA_BITS_SUPPORTED, kSerial, eAnswer::value, 3},
    {FIVE_BAUD_MOD_SUPPORTED, families(3, 6), eAnswer::value, 15},
    {L_LINE_SUPPORTED, family(3) | family(5), eAnswer::supported, 0},
    {CAN_11_29_IDS_SUPPORTED, family(7) | kIso15765 | family(10), eAnswer::supported, 0},
    {CAN_MIXED_FORMAT_SUPPORTED, kIso15765, eAnswer::supported, 0},
    {MAX_FLOW_CONTROL_FILTER, kIso15765, eAnswer::value, 64},
    {MAX_ISO15765_WFT_MAX, kIso15765, eAnswer::value, 255},
    {TIMESTAMP_RESOLUTION, families(0, 19), eAnswer::value, 100},
};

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
    const uint32_t index = protocol_family_index(ProtocolID);
    entry.Supported = 0;
    for (const sProtocolAnswer& row : protocol_answers) {
        if (row.Parameter != entry.Parameter || (row.families & family(index)) == 0)
            continue;
        switch (row.answer) {
        case eAnswer::value:
            answer_sparam(entry, row.value);
            break;
        case eAnswer::supported:
            entry.Supported = 1;
            break;
        case eAnswer::rate:
            entry.Supported = rate_supported(strictJ2534_1, ProtocolID, index, entry.Value) ? 1 : 0;
            break;
        }
        return;
    }
}
