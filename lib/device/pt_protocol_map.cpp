#include "pt_protocol_map.h"

#include "j2534.h"

// Columns: ProtocolID, pins, controller, transceiver, dialect.
const quarn_protocol_map_t protocol_map[kProtocolMapRows] = {
    {ZR_LIN_PS, 0, 0, 1, 13, 6},
    {J1850VPW, 2, 0, 2, 3, 0},
    {J1850VPW_PS, 0, 0, 2, 3, 0},
    {J1850PWM, 2, 10, 2, 4, 0},
    {J1850PWM_PS, 0, 0, 2, 4, 0},
    {ISO9141, 7, 15, 1, 6, 3},
    {ISO9141_PS, 0, 0, 1, 6, 3},
    {ISO14230, 7, 15, 1, 6, 4},
    {ISO14230_PS, 0, 0, 1, 6, 4},
    {CAN, 6, 14, 0, 0, 1},
    {CAN_PS, 0, 0, 0, 0, 1},
    {CAN_CH1, 6, 14, 0, 0, 1},
    {CAN_CH2, 3, 11, 0, 0, 1},
    {CAN_CH3, 12, 13, 0, 0, 1},
    {CAN_CH4, 8, 9, 0, 0, 1},
    {CAN_CH5, 19, 20, 0, 0, 1},
    {CAN_CH6, 21, 22, 0, 0, 1},
    {CAN_CH7, 23, 24, 0, 0, 1},
    {ISO15765, 6, 14, 0, 0, 2},
    {ISO15765_PS, 0, 0, 0, 0, 2},
    {ISO15765_CH1, 6, 14, 0, 0, 2},
    {ISO15765_CH2, 3, 11, 0, 0, 2},
    {ISO15765_CH3, 12, 13, 0, 0, 2},
    {ISO15765_CH4, 8, 9, 0, 0, 2},
    {ISO15765_CH5, 19, 20, 0, 0, 2},
    {ISO15765_CH6, 21, 22, 0, 0, 2},
    {ISO15765_CH7, 23, 24, 0, 0, 2},
    {FT_CAN_PS, 21, 22, 0, 2, 1},
    {FT_ISO15765_PS, 21, 22, 0, 2, 2},
    {SW_CAN_PS, 21, 0, 0, 1, 1},
    {SW_ISO15765_PS, 21, 0, 0, 1, 2},
    {ANALOG_IN_1, 29, 0, 6, 12, 5},
    {SCI_A_ENGINE, 7, 6, 1, 5, 0},
    {SCI_A_TRANS, 7, 14, 1, 5, 0},
    {SCI_B_ENGINE, 7, 12, 1, 5, 0},
    {SCI_B_TRANS, 15, 9, 1, 5, 0},
    {J2610_PS, 0, 0, 1, 5, 0},
    {GM_UART_PS, 0, 0, 1, 7, 0},
    {UART_ECHO_BYTE_PS, 0, 0, 1, 6, 0},
    {HONDA_DIAGH_PS, 0, 0, 1, 8, 0},
    {J1939_PS, 0, 0, 0, 0, 0},
    {J1708_PS, 0, 0, 1, 9, 0},
    {TP2_0_PS, 0, 0, 0, 0, 0},
};

bool quarn_find_protocol(uint32_t ProtocolID, uint32_t ConnectFlags, quarn_protocol_map_t& row)
{
    for (const quarn_protocol_map_t& candidate : protocol_map) {
        if (candidate.ProtocolID != ProtocolID)
            continue;
        row = candidate;
        const bool kLine = ProtocolID == ISO9141 || ProtocolID == ISO14230 || ProtocolID == ISO9141_PS ||
                           ProtocolID == ISO14230_PS;
        if (kLine && (ConnectFlags & ISO9141_K_LINE_ONLY) != 0)
            row.pinMinor = 0; // no L line
        return true;
    }
    return false;
}
