/*
 * Checks the names that the enum printers give to raw values, and the fallback texts for values
 * without a name. Plain enums are tested in two steps: expect_runs walks lists of consecutive
 * names and checks their total, then expect_cases probes gaps and range limits. Flag sets are
 * printed as bit lists in braces, tested one bit at a time and then in combination. Values go in
 * as plain 32-bit numbers through print_as, except in the last test, which streams the enums
 * directly to check how they treat the stream's number base.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "print_text.h"
#include "pt_enums.h"

namespace {

// Names of consecutive values, written out as the value list gives them.
struct sRun {
    // Value of the first name; the following names count up from it by one, so a gap in the
    // numbering needs a new run.
    uint32_t first;
    // Separated by spaces. Adjacent literals are joined without one, so a literal that continues
    // on the next line must end in a space, or two names would merge into one.
    const char* names;
};

struct sCase {
    uint32_t value;
    const char* text;
};

template <typename E>
void expect_runs(const std::vector<sRun>& runs, size_t expectedCount)
{
    // Totals the names over all runs, whereas value restarts with each run.
    size_t count = 0;
    for (const sRun& run : runs) {
        std::istringstream names(run.names);
        uint32_t value = run.first;
        // Extraction fails after the last name, which ends the loop before either counter moves. A
        // run that starts at 0x8000 with J1850VPW_PS and J1850PWM_PS expects "32768:J1850VPW_PS"
        // and then "32769:J1850PWM_PS".
        for (std::string name; names >> name; ++value, ++count)
            EXPECT_EQ(print_as<E>(value), std::to_string(value) + ":" + name);
    }
    // Catches names lost from or added to the lists, which the comparisons above can miss: a name
    // dropped from the end of a run would simply go untested. Update the total whenever a run
    // changes.
    EXPECT_EQ(count, expectedCount);
}

template <typename E>
void expect_cases(const std::vector<sCase>& cases)
{
    // The value is repeated in the failure message because the loop checks every case on the same
    // line.
    for (const sCase& c : cases)
        EXPECT_EQ(print_as<E>(c.value), c.text) << "value " << c.value;
}

} // namespace

TEST(EnumNames, ProtocolId)
{
    // The runs hold 10, 17, 7, 7, 1 and 1 names, 43 in total.
    expect_runs<e_protocol_id>(
        {{1, "J1850VPW J1850PWM ISO9141 ISO14230 CAN ISO15765 SCI_A_ENGINE SCI_A_TRANS SCI_B_ENGINE "
             "SCI_B_TRANS"},
         {0x8000, "J1850VPW_PS J1850PWM_PS ISO9141_PS ISO14230_PS CAN_PS ISO15765_PS J2610_PS "
                  "SW_ISO15765_PS SW_CAN_PS GM_UART_PS UART_ECHO_BYTE_PS HONDA_DIAGH_PS J1939_PS "
                  "J1708_PS TP2_0_PS FT_CAN_PS FT_ISO15765_PS"},
         {0x9000, "CAN_CH1 CAN_CH2 CAN_CH3 CAN_CH4 CAN_CH5 CAN_CH6 CAN_CH7"},
         {0x9280, "ISO15765_CH1 ISO15765_CH2 ISO15765_CH3 ISO15765_CH4 ISO15765_CH5 ISO15765_CH6 "
                  "ISO15765_CH7"},
         {0xC000, "ANALOG_IN_1"},
         {0x10000000, "ZR_LIN_PS"}},
        43);
    // An unnamed value gets the text of its range: SAE up to 0x7FFF, J2534-2 from 0x8000 to
    // 0xFFFF, vendor from 0x10000 to 0x7FFFFFFF. Zero and values from 0x80000000 up fall outside
    // these and get the enum's own fallback. 0x8011 is the first value after the 17 names that
    // start at 0x8000.
    expect_cases<e_protocol_id>({{0, "0:?protocol?"},
                                 {11, "11:?SAE?"},
                                 {0x7FFF, "32767:?SAE?"},
                                 {0x8011, "32785:?J2534-2?"},
                                 {0x9007, "36871:?J2534-2?"},
                                 {0xFFFF, "65535:?J2534-2?"},
                                 {0x10000, "65536:?vendor?"},
                                 {0x10000001, "268435457:?vendor?"},
                                 {0x7FFFFFFF, "2147483647:?vendor?"},
                                 {0x80000000, "2147483648:?protocol?"},
                                 {0xFFFFFFFF, "4294967295:?protocol?"}});
}

TEST(EnumNames, IoctlId)
{
    // Value 6 has no name, so the list restarts at 7. Likewise 0x10101 separates the two
    // single-name runs near the end.
    expect_runs<e_ioctl_id>(
        {{1, "GET_CONFIG SET_CONFIG READ_VBATT FIVE_BAUD_INIT FAST_INIT"},
         {7, "CLEAR_TX_BUFFER CLEAR_RX_BUFFER CLEAR_PERIODIC_MSGS CLEAR_MSG_FILTERS "
             "CLEAR_FUNCT_MSG_LOOKUP_TABLE ADD_TO_FUNCT_MSG_LOOKUP_TABLE "
             "DELETE_FROM_FUNCT_MSG_LOOKUP_TABLE READ_PROG_VOLTAGE"},
         {0x8000, "SW_CAN_HS SW_CAN_NS SET_POLL_RESPONSE BECOME_MASTER START_REPEAT_MESSAGE "
                  "QUERY_REPEAT_MESSAGE STOP_REPEAT_MESSAGE GET_DEVICE_CONFIG SET_DEVICE_CONFIG "
                  "PROTECT_J1939_ADDR REQUEST_CONNECTION TEARDOWN_CONNECTION GET_DEVICE_INFO "
                  "GET_PROTOCOL_INFO"},
         {0x10000, "READ_CH1_VOLTAGE READ_CH2_VOLTAGE READ_CH3_VOLTAGE READ_CH4_VOLTAGE "
                   "READ_CH5_VOLTAGE READ_CH6_VOLTAGE"},
         {0x10010, "READ_ANALOG_CH1 READ_ANALOG_CH2 READ_ANALOG_CH3 READ_ANALOG_CH4 READ_ANALOG_CH5 "
                   "READ_ANALOG_CH6"},
         {0x10100, "ZR_READ_TIMESTAMP"},
         {0x10102, "ZR_READ_CABLE_ID"},
         {0x20000000, "ZR_IOCTL_VVSTATS ZR_READ_DIO ZR_WRITE_DIO"}},
        44);
    // The gap at 6 gives the enum's own fallback although it lies among low numbers, while 15,
    // just after the last low name, gives the SAE text.
    expect_cases<e_ioctl_id>({{0, "0:?ioctl?"},
                              {6, "6:?ioctl?"},
                              {15, "15:?SAE?"},
                              {0x800E, "32782:?J2534-2?"},
                              {0x10101, "65793:?vendor?"},
                              {0x80000000, "2147483648:?ioctl?"}});
    // Accepted by PassThruIoctl, but without a name.
    expect_cases<e_ioctl_id>({{ZR_READ_VPP_RAW, "65795:?vendor?"},
                              {ZR_READ_VVEHICLE, "65796:?vendor?"},
                              {ZR_READ_BROWNOUT, "65797:?vendor?"},
                              {ZR_CAN_BUS_ON, "268435459:?vendor?"}});
}

TEST(EnumNames, IoctlConfig)
{
    // The order follows the numbers, not the alphabet: T1_MAX and T2_MAX are 26 and 27, T4_MAX is
    // 28, and T3_MAX comes later at 36. The run that starts at 14 has 24 names and so ends at 37.
    // Inserting a name in the middle would shift the expected value of every later name in that
    // run.
    expect_runs<e_ioctl_config>(
        {{1, "DATA_RATE"},
         {3, "LOOPBACK NODE_ADDRESS NETWORK_LINE"},
         {7, "P1_MAX"},
         {9, "P2_MAX P3_MIN"},
         {12, "P4_MIN"},
         {14, "W1_MAX W2_MAX W3_MAX W4_MIN W5_MIN TIDLE TINIL TWUP PARITY BIT_SAMPLE_POINT "
              "SYNC_JUMP_WIDTH W0_MIN T1_MAX T2_MAX T4_MAX T5_MAX ISO15765_BS ISO15765_STMIN DATA_BITS "
              "FIVE_BAUD_MOD BS_TX STMIN_TX T3_MAX ISO15765_WFT_MAX"},
         {41, "W4_MAX N_BR_MIN ISO15765_PAD_VALUE N_AS_MAX N_AR_MAX N_BS_MAX N_CR_MAX N_CS_MIN"},
         {0x8000, "CAN_MIXED_FORMAT J1962_PINS"},
         {0x8010, "SW_CAN_HS_DATA_RATE SW_CAN_SPEEDCHANGE_ENABLE SW_CAN_RES_SWITCH"},
         {0x8020, "ACTIVE_CHANNELS SAMPLE_RATE SAMPLES_PER_READING READINGS_PER_MSG AVERAGING_METHOD "
                  "SAMPLE_RESOLUTION INPUT_RANGE_LOW INPUT_RANGE_HIGH"},
         {0x8028, "UEB_T0_MIN UEB_T1_MAX UEB_T2_MAX UEB_T3_MAX UEB_T4_MIN UEB_T5_MAX UEB_T6_MAX "
                  "UEB_T7_MIN UEB_T7_MAX UEB_T9_MIN"},
         {0x803D, "J1939_PINS J1708_PINS J1939_T1 J1939_T2 J1939_T3 J1939_T4 J1939_BRDCST_MIN_DELAY"},
         {0x8044, "TP2_0_T_BR_INT TP2_0_T_E TP2_0_MNTC TP2_0_T_CTA TP2_0_MNCT TP2_0_MNTB TP2_0_MNT "
                  "TP2_0_T_WAIT TP2_0_T1 TP2_0_T3 TP2_0_IDENTIFIER TP2_0_RXIDPASSIVE"},
         {0xC001, "NON_VOLATILE_STORE_1 NON_VOLATILE_STORE_2 NON_VOLATILE_STORE_3 NON_VOLATILE_STORE_4 "
                  "NON_VOLATILE_STORE_5 NON_VOLATILE_STORE_6 NON_VOLATILE_STORE_7 NON_VOLATILE_STORE_8 "
                  "NON_VOLATILE_STORE_9 NON_VOLATILE_STORE_10"},
         {0x10008, "ZR_PULLUP_VALUE ZR_PARAM_CAN_ERROR_MASK ZR_PARAM_CAN_WARN_LIMIT "
                   "ZR_PARAM_AUTO_BUS_RESTART ZR_PARAM_BUSFAULT_MSG_DISCARD ZR_PARAM_FIRMWARE_VERSION "
                   "ZR_PARAM_BOOTLOADER_VERSION"},
         {0x20001, "ZR_INPUT_RANGE_SELECT ZR_ADC_INT_WINDOW"}},
        101);
    // Two kinds of gap exist among the low numbers. The single holes from 2 to 13 give the enum's
    // own fallback, while 38, 40 and 49, around the run from 41 to 48, give the SAE text. 0xC000
    // and 0x10007 lie directly below the first name of a run.
    expect_cases<e_ioctl_config>({{0, "0:?config?"},
                                  {2, "2:?config?"},
                                  {6, "6:?config?"},
                                  {8, "8:?config?"},
                                  {11, "11:?config?"},
                                  {13, "13:?config?"},
                                  {38, "38:?SAE?"},
                                  {40, "40:?SAE?"},
                                  {49, "49:?SAE?"},
                                  {0x8002, "32770:?J2534-2?"},
                                  {0xC000, "49152:?J2534-2?"},
                                  {0x10007, "65543:?vendor?"},
                                  {0x80000000, "2147483648:?config?"}});
}

TEST(EnumNames, IoctlDeviceInfo)
{
    // The first four runs join without a gap and cover 1 to 73; they are split by topic.
    // LIN_SUPPORTED stands apart at 260 and brings the count to 74.
    expect_runs<e_ioctl_device_info>(
        {{1, "SERIAL_NUMBER J1850PWM_SUPPORTED J1850VPW_SUPPORTED ISO9141_SUPPORTED ISO14230_SUPPORTED "
             "CAN_SUPPORTED ISO15765_SUPPORTED SCI_A_ENGINE_SUPPORTED SCI_A_TRANS_SUPPORTED "
             "SCI_B_ENGINE_SUPPORTED SCI_B_TRANS_SUPPORTED SW_ISO15765_SUPPORTED SW_CAN_SUPPORTED "
             "GM_UART_SUPPORTED UART_ECHO_BYTE_SUPPORTED HONDA_DIAGH_SUPPORTED J1939_SUPPORTED "
             "J1708_SUPPORTED TP2_0_SUPPORTED J2610_SUPPORTED ANALOG_IN_SUPPORTED "
             "MAX_NON_VOLATILE_STORAGE SHORT_TO_GND_J1962 PGM_VOLTAGE_J1962"},
         {25, "J1850PWM_PS_J1962 J1850VPW_PS_J1962 ISO9141_PS_K_LINE_J1962 ISO9141_PS_L_LINE_J1962 "
              "ISO14230_PS_K_LINE_J1962 ISO14230_PS_L_LINE_J1962 CAN_PS_J1962 ISO15765_PS_J1962 "
              "SW_CAN_PS_J1962 SW_ISO15765_PS_J1962 GM_UART_PS_J1962 UART_ECHO_BYTE_PS_J1962 "
              "HONDA_DIAGH_PS_J1962 J1939_PS_J1962 J1708_PS_J1962 TP2_0_PS_J1962 J2610_PS_J1962 "
              "J1939_PS_J1939 J1708_PS_J1939 ISO9141_PS_K_LINE_J1939 ISO9141_PS_L_LINE_J1939 "
              "ISO14230_PS_K_LINE_J1939 ISO14230_PS_L_LINE_J1939 J1708_PS_J1708"},
         {49, "FT_CAN_SUPPORTED FT_ISO15765_SUPPORTED FT_CAN_PS_J1962 FT_ISO15765_PS_J1962"},
         {53, "J1850PWM_SIMULTANEOUS J1850VPW_SIMULTANEOUS ISO9141_SIMULTANEOUS ISO14230_SIMULTANEOUS "
              "CAN_SIMULTANEOUS ISO15765_SIMULTANEOUS SCI_A_ENGINE_SIMULTANEOUS "
              "SCI_A_TRANS_SIMULTANEOUS SCI_B_ENGINE_SIMULTANEOUS SCI_B_TRANS_SIMULTANEOUS "
              "SW_ISO15765_SIMULTANEOUS SW_CAN_SIMULTANEOUS GM_UART_SIMULTANEOUS "
              "UART_ECHO_BYTE_SIMULTANEOUS HONDA_DIAGH_SIMULTANEOUS J1939_SIMULTANEOUS "
              "J1708_SIMULTANEOUS TP2_0_SIMULTANEOUS J2610_SIMULTANEOUS ANALOG_IN_SIMULTANEOUS "
              "PART_NUMBER"},
         {260, "LIN_SUPPORTED"}},
        74);
    // 74 is the first value after PART_NUMBER, and 259 and 261 enclose LIN_SUPPORTED, which shows
    // that its name covers a single value.
    expect_cases<e_ioctl_device_info>({{0, "0:?param?"},
                                       {74, "74:?SAE?"},
                                       {259, "259:?SAE?"},
                                       {261, "261:?SAE?"},
                                       {0x8000, "32768:?J2534-2?"},
                                       {0x10000, "65536:?vendor?"},
                                       {0x80000000, "2147483648:?param?"}});
}

TEST(EnumNames, IoctlProtocolInfo)
{
    expect_runs<e_ioctl_protocol_info>(
        {{1, "MAX_RX_BUFFER_SIZE MAX_PASS_FILTER MAX_BLOCK_FILTER MAX_FILTER_MSG_LENGTH "
             "MAX_PERIODIC_MSGS MAX_PERIODIC_MSG_LENGTH DESIRED_DATA_RATE MAX_REPEAT_MESSAGING "
             "MAX_REPEAT_MESSAGING_LENGTH NETWORK_LINE_SUPPORTED MAX_FUNCT_MSG_LOOKUP PARITY_SUPPORTED "
             "DATA_BITS_SUPPORTED FIVE_BAUD_MOD_SUPPORTED L_LINE_SUPPORTED CAN_11_29_IDS_SUPPORTED "
             "CAN_MIXED_FORMAT_SUPPORTED MAX_FLOW_CONTROL_FILTER MAX_ISO15765_WFT_MAX "
             "MAX_AD_ACTIVE_CHANNELS MAX_AD_SAMPLE_RATE MAX_AD_SAMPLES_PER_READING AD_SAMPLE_RESOLUTION "
             "AD_INPUT_RANGE_LOW AD_INPUT_RANGE_HIGH RESOURCE_GROUP TIMESTAMP_RESOLUTION"}},
        27);
    // The 27 names end at 27. From 28 to 37 the enum's own fallback applies, and the SAE text
    // begins at 38, so both ends of that stretch are tested.
    expect_cases<e_ioctl_protocol_info>({{0, "0:?param?"},
                                         {28, "28:?param?"},
                                         {30, "30:?param?"},
                                         {37, "37:?param?"},
                                         {38, "38:?SAE?"},
                                         {0xFFFF, "65535:?J2534-2?"},
                                         {0x10000, "65536:?vendor?"},
                                         {0xFFFFFFFF, "4294967295:?param?"}});
}

TEST(EnumNames, Filter)
{
    // The two trigger filters sit in the vendor range, at 0x10000005 and 0x10000006. The value
    // just below them is tested as unnamed.
    expect_runs<e_filter>({{1, "PASS_FILTER BLOCK_FILTER FLOW_CONTROL_FILTER"},
                           {0x10000005, "PASS_FILTER_WITH_TRIGGER BLOCK_FILTER_WITH_TRIGGER"}},
                          5);
    expect_cases<e_filter>({{0, "0:?filter?"},
                            {4, "4:?SAE?"},
                            {0x8000, "32768:?J2534-2?"},
                            {0x10000004, "268435460:?vendor?"},
                            {0x80000000, "2147483648:?filter?"}});
}

TEST(EnumNames, Retval)
{
    // Zero is a named value here, unlike in the protocol and ioctl enums, so the first run covers
    // 0 to 26.
    expect_runs<e_retval>(
        {{0, "STATUS_NOERROR ERR_NOT_SUPPORTED ERR_INVALID_CHANNEL_ID ERR_INVALID_PROTOCOL_ID "
             "ERR_NULL_PARAMETER ERR_INVALID_IOCTL_VALUE ERR_INVALID_FLAGS ERR_FAILED "
             "ERR_DEVICE_NOT_CONNECTED ERR_TIMEOUT ERR_INVALID_MSG ERR_INVALID_TIME_INTERVAL "
             "ERR_EXCEEDED_LIMIT ERR_INVALID_MSG_ID ERR_DEVICE_IN_USE ERR_INVALID_IOCTL_ID "
             "ERR_BUFFER_EMPTY ERR_BUFFER_FULL ERR_BUFFER_OVERFLOW ERR_PIN_INVALID ERR_CHANNEL_IN_USE "
             "ERR_MSG_PROTOCOL_ID ERR_INVALID_FILTER_ID ERR_NO_FLOW_CONTROL ERR_NOT_UNIQUE "
             "ERR_INVALID_BAUDRATE ERR_INVALID_DEVICE_ID"},
         {0x10000, "ERR_ADDRESS_NOT_CLAIMED ERR_NO_CONNECTION_ESTABLISHED ERR_RESOURCE_IN_USE"}},
        30);
    // The ranges differ from the other enums: unnamed codes up to 0xFFFF read J2534-1, those from
    // 0x10000 to 0x7FFFFFFF read J2534-2, and there is no vendor text.
    expect_cases<e_retval>({{27, "27:?J2534-1?"},
                            {0xFFFF, "65535:?J2534-1?"},
                            {0x10003, "65539:?J2534-2?"},
                            {0x7FFFFFFF, "2147483647:?J2534-2?"},
                            {0x80000000, "2147483648:?retval?"}});
}

TEST(EnumNames, SleepModeAndRepeatCondition)
{
    expect_runs<e_sleep_mode>({{0, "WAKE_ON_ANY_ACTIVITY WAKE_ON_ANY_RX WAKE_ON_ADDRESS "
                                   "CAPTURE_ON_ACTIVITY CAPTURE_ON_ANY_RX CAPTURE_ON_ADDRESS"}},
                              6);
    // No ranges apply to these two enums, so an unlisted value gives the same fallback whether it
    // directly follows the names or lies far above them.
    expect_cases<e_sleep_mode>({{6, "6:?sleep?"}, {128, "128:?sleep?"}});
    expect_runs<e_repeat_msg_condition>({{0, "REPEAT_MESSAGE_UNTIL_MATCH REPEAT_MESSAGE_WHILE_MATCH"}}, 2);
    expect_cases<e_repeat_msg_condition>({{2, "2:?condition?"}, {0xFFFFFFFF, "4294967295:?condition?"}});
}

// Every bit on its own gives its name or the text of its range.
TEST(EnumNames, BitSetsBitByBit)
{
    struct sBits {
        const char* set;
        // A plain function pointer lets one table hold three instances of print_as for different
        // enums.
        std::string (*print)(uint32_t);
        // Indexed by bit number, so position matters. Supply all 32 entries: a shorter list
        // compiles but leaves null pointers at the end, which the string concatenation in the loop
        // cannot take.
        const char* names[32];
    };
    // The same bit can mean different things in each set: bit 16 is SW_CAN_HV_RX in RxStatus but
    // only a range text in the other two. Bit 31 has its own fallback in TxFlags and ConnectFlags,
    // while in RxStatus it still belongs to the vendor range.
    const sBits sets[] = {
        {"TxFlags", print_as<e_tx_flag>,
         {"?SAE?", "?SAE?", "?SAE?", "?SAE?", "?SAE?", "?SAE?", "ISO15765_FRAME_PAD",
          "ISO15765_ADDR_TYPE", "CAN_29BIT_ID", "WAIT_P3_MIN_ONLY", "SW_CAN_HV_TX", "?SAE?", "?SAE?",
          "?SAE?", "?SAE?", "?SAE?", "?J2534-2?", "?J2534-2?", "?J2534-2?", "?J2534-2?", "?J2534-2?",
          "?J2534-2?", "SCI_MODE", "SCI_TX_VOLTAGE", "?vendor?", "?vendor?", "?vendor?", "?vendor?",
          "?vendor?", "?vendor?", "?vendor?", "?txflag?"}},
        {"RxStatus", print_as<e_rx_status>,
         {"TX_MSG_TYPE", "START_OF_MESSAGE", "RX_BREAK", "TX_INDICATION", "ISO15765_PADDING_ERROR",
          "?SAE?", "?SAE?", "ISO15765_ADDR_TYPE", "CAN_29BIT_ID", "?SAE?", "?SAE?", "?SAE?", "?SAE?",
          "?SAE?", "?SAE?", "?SAE?", "SW_CAN_HV_RX", "SW_CAN_HS_RX", "SW_CAN_NS_RX", "?J2534-2?",
          "?J2534-2?", "?J2534-2?", "?J2534-2?", "?J2534-2?", "ZR_ERROR_INDICATION", "?vendor?",
          "?vendor?", "?vendor?", "?vendor?", "?vendor?", "?vendor?", "?vendor?"}},
        {"ConnectFlags", print_as<e_connect_flag>,
         {"?cflag?", "?cflag?", "?cflag?", "?cflag?", "?cflag?", "?cflag?", "?cflag?", "?cflag?",
          "CAN_29BIT_ID", "CHECKSUM_DISABLED", "?cflag?", "CAN_ID_BOTH", "ISO9141_K_LINE_ONLY", "?SAE?",
          "?SAE?", "?SAE?", "?J2534-2?", "?J2534-2?", "?J2534-2?", "?J2534-2?", "?J2534-2?",
          "?J2534-2?", "?J2534-2?", "?J2534-2?", "?vendor?", "?vendor?", "?vendor?", "?vendor?",
          "ZR_SNIFF_MODE", "ZR_ISO9141_FORD_HEADER", "ZR_CAN_RESTART_DISABLE", "?cflag?"}},
    };
    for (const sBits& s : sets)
        for (unsigned bit = 0; bit < 32; ++bit)
            EXPECT_EQ(s.print(uint32_t(1) << bit), "{" + std::to_string(bit) + ":" + s.names[bit] + "}")
                << s.set << " bit " << bit;
}

TEST(EnumNames, BitSets)
{
    // With no bits set, the braces hold the name of the set instead of an empty list.
    EXPECT_EQ(print_as<e_tx_flag>(0), "{no TxFlags}");
    EXPECT_EQ(print_as<e_rx_status>(0), "{no RxStatus}");
    EXPECT_EQ(print_as<e_connect_flag>(0), "{no ConnectFlags}");
    // 0x140 is 0x40 plus 0x100, bits 6 and 8. Entries run from the lowest bit up, separated by a
    // comma and a space.
    EXPECT_EQ(print_as<e_tx_flag>(0x140), "{6:ISO15765_FRAME_PAD, 8:CAN_29BIT_ID}");
    EXPECT_EQ(print_as<e_rx_status>(0x01000101), "{0:TX_MSG_TYPE, 8:CAN_29BIT_ID, 24:ZR_ERROR_INDICATION}");
    EXPECT_EQ(print_as<e_connect_flag>(0x80000000), "{31:?cflag?}");
    EXPECT_EQ(print_as<e_tx_flag>(0x80000000), "{31:?txflag?}");
    // Bits 8 and 11 come from 0x900, and 28 to 30 from 0x70000000.
    EXPECT_EQ(print_as<e_connect_flag>(0x70000900),
              "{8:CAN_29BIT_ID, 11:CAN_ID_BOTH, 28:ZR_SNIFF_MODE, 29:ZR_ISO9141_FORD_HEADER, "
              "30:ZR_CAN_RESTART_DISABLE}");
}

// Log lines mix the printers with hexadecimal output; the numbers stay decimal.
TEST(EnumNames, NumbersStayDecimalOnAHexStream)
{
    std::ostringstream os;
    // The stream is put in hex before the first enum. CAN_CH4 is 0x9003 and must still print as
    // 36867, and the bit number as 23, whereas the plain 255 at the end must print as ff. The
    // printers thus may neither follow the stream's base nor change it for later output.
    os << std::hex << e_protocol_id(CAN_CH4) << ' ' << e_tx_flag(0x800000) << ' ' << 255;
    EXPECT_EQ(os.str(), "36867:CAN_CH4 {23:SCI_TX_VOLTAGE} ff");
}
