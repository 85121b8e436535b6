/* SAE J2534 04.04 PassThru interface of libtrovex, with the J2534-2 and vendor extensions.
 * Plain C: fixed-width fields so that the records keep their layout on 32- and 64-bit hosts. */
#ifndef TROVEX_J2534_H
#define TROVEX_J2534_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Records ---- */

#define PASSTHRU_MSG_DATA_SIZE 4128

typedef struct {
    uint32_t ProtocolID;
    uint32_t RxStatus;
    uint32_t TxFlags;
    uint32_t Timestamp;
    uint32_t DataSize;
    uint32_t ExtraDataIndex;
    unsigned char Data[PASSTHRU_MSG_DATA_SIZE];
} PASSTHRU_MSG;

typedef struct {
    uint32_t TimeInterval;
    uint32_t Condition;
    PASSTHRU_MSG RepeatMsgData[3]; /* message to repeat, pattern, mask */
} REPEAT_MSG_SETUP;

typedef struct {
    uint32_t Parameter;
    uint32_t Value;
} SCONFIG;

typedef struct {
    uint32_t NumOfParams;
    SCONFIG *ConfigPtr;
} SCONFIG_LIST;

typedef struct {
    uint32_t Parameter;
    uint32_t Value;
    uint32_t Supported;
} SPARAM;

typedef struct {
    uint32_t NumOfParams;
    SPARAM *ParamPtr;
} SPARAM_LIST;

typedef struct {
    uint32_t NumOfBytes;
    unsigned char *BytePtr;
} SBYTE_ARRAY;

/* ---- Status codes (e_retval) ---- */

#define STATUS_NOERROR 0x00
#define ERR_NOT_SUPPORTED 0x01
#define ERR_INVALID_CHANNEL_ID 0x02
#define ERR_INVALID_PROTOCOL_ID 0x03
#define ERR_NULL_PARAMETER 0x04
#define ERR_INVALID_IOCTL_VALUE 0x05
#define ERR_INVALID_FLAGS 0x06
#define ERR_FAILED 0x07
#define ERR_DEVICE_NOT_CONNECTED 0x08
#define ERR_TIMEOUT 0x09
#define ERR_INVALID_MSG 0x0A
#define ERR_INVALID_TIME_INTERVAL 0x0B
#define ERR_EXCEEDED_LIMIT 0x0C
#define ERR_INVALID_MSG_ID 0x0D
#define ERR_DEVICE_IN_USE 0x0E
#define ERR_INVALID_IOCTL_ID 0x0F
#define ERR_BUFFER_EMPTY 0x10
#define ERR_BUFFER_FULL 0x11
#define ERR_BUFFER_OVERFLOW 0x12
#define ERR_PIN_INVALID 0x13
#define ERR_CHANNEL_IN_USE 0x14
#define ERR_MSG_PROTOCOL_ID 0x15
#define ERR_INVALID_FILTER_ID 0x16
#define ERR_NO_FLOW_CONTROL 0x17
#define ERR_NOT_UNIQUE 0x18
#define ERR_INVALID_BAUDRATE 0x19
#define ERR_INVALID_DEVICE_ID 0x1A
#define ERR_ADDRESS_NOT_CLAIMED 0x10000
#define ERR_NO_CONNECTION_ESTABLISHED 0x10001
#define ERR_RESOURCE_IN_USE 0x10002

/* ---- ProtocolID (e_protocol_id) ---- */

#define J1850VPW 1
#define J1850PWM 2
#define ISO9141 3
#define ISO14230 4
#define CAN 5
#define ISO15765 6
#define SCI_A_ENGINE 7
#define SCI_A_TRANS 8
#define SCI_B_ENGINE 9
#define SCI_B_TRANS 10
#define J1850VPW_PS 0x8000
#define J1850PWM_PS 0x8001
#define ISO9141_PS 0x8002
#define ISO14230_PS 0x8003
#define CAN_PS 0x8004
#define ISO15765_PS 0x8005
#define J2610_PS 0x8006
#define SW_ISO15765_PS 0x8007
#define SW_CAN_PS 0x8008
#define GM_UART_PS 0x8009
#define UART_ECHO_BYTE_PS 0x800A
#define HONDA_DIAGH_PS 0x800B
#define J1939_PS 0x800C
#define J1708_PS 0x800D
#define TP2_0_PS 0x800E
#define FT_CAN_PS 0x800F
#define FT_ISO15765_PS 0x8010
#define CAN_CH1 0x9000
#define CAN_CH2 0x9001
#define CAN_CH3 0x9002
#define CAN_CH4 0x9003
#define CAN_CH5 0x9004
#define CAN_CH6 0x9005
#define CAN_CH7 0x9006
#define ISO15765_CH1 0x9280
#define ISO15765_CH2 0x9281
#define ISO15765_CH3 0x9282
#define ISO15765_CH4 0x9283
#define ISO15765_CH5 0x9284
#define ISO15765_CH6 0x9285
#define ISO15765_CH7 0x9286
#define ANALOG_IN_1 0xC000
#define ZR_LIN_PS 0x10000000

/* ---- TxFlags bits (e_tx_flag) ---- */

#define ISO15765_FRAME_PAD 0x40
#define ISO15765_ADDR_TYPE 0x80 /* also an RxStatus bit */
#define CAN_29BIT_ID 0x100      /* also an RxStatus bit and a ConnectFlag */
#define WAIT_P3_MIN_ONLY 0x200
#define SW_CAN_HV_TX 0x400
#define SCI_MODE 0x400000
#define SCI_TX_VOLTAGE 0x800000

/* ---- RxStatus bits (e_rx_status) ---- */

#define TX_MSG_TYPE 0x1
#define START_OF_MESSAGE 0x2
#define RX_BREAK 0x4
#define TX_INDICATION 0x8
#define ISO15765_PADDING_ERROR 0x10
#define SW_CAN_HV_RX 0x10000
#define SW_CAN_HS_RX 0x20000
#define SW_CAN_NS_RX 0x40000
#define ZR_ERROR_INDICATION 0x1000000 /* a CAN-controller error indication message */

/* ---- ConnectFlags bits (e_connect_flag) ---- */

#define CHECKSUM_DISABLED 0x200
#define CAN_ID_BOTH 0x800
#define ISO9141_K_LINE_ONLY 0x1000
#define ZR_SNIFF_MODE 0x10000000
#define ZR_ISO9141_FORD_HEADER 0x20000000
#define ZR_CAN_RESTART_DISABLE 0x40000000

/* ---- Filter types (e_filter) ---- */

#define PASS_FILTER 1
#define BLOCK_FILTER 2
#define FLOW_CONTROL_FILTER 3
#define PASS_FILTER_WITH_TRIGGER 0x10000005
#define BLOCK_FILTER_WITH_TRIGGER 0x10000006

/* ---- Sleep modes (e_sleep_mode) ---- */

#define WAKE_ON_ANY_ACTIVITY 0
#define WAKE_ON_ANY_RX 1
#define WAKE_ON_ADDRESS 2
#define CAPTURE_ON_ACTIVITY 3
#define CAPTURE_ON_ANY_RX 4
#define CAPTURE_ON_ADDRESS 5

/* ---- Repeat-message conditions (e_repeat_msg_condition) ---- */

#define REPEAT_MESSAGE_UNTIL_MATCH 0
#define REPEAT_MESSAGE_WHILE_MATCH 1

/* ---- IoctlID (e_ioctl_id) ---- */

#define GET_CONFIG 1
#define SET_CONFIG 2
#define READ_VBATT 3
#define FIVE_BAUD_INIT 4
#define FAST_INIT 5
#define CLEAR_TX_BUFFER 7
#define CLEAR_RX_BUFFER 8
#define CLEAR_PERIODIC_MSGS 9
#define CLEAR_MSG_FILTERS 10
#define CLEAR_FUNCT_MSG_LOOKUP_TABLE 11
#define ADD_TO_FUNCT_MSG_LOOKUP_TABLE 12
#define DELETE_FROM_FUNCT_MSG_LOOKUP_TABLE 13
#define READ_PROG_VOLTAGE 14
#define SW_CAN_HS 0x8000
#define SW_CAN_NS 0x8001
#define SET_POLL_RESPONSE 0x8002
#define BECOME_MASTER 0x8003
#define START_REPEAT_MESSAGE 0x8004
#define QUERY_REPEAT_MESSAGE 0x8005
#define STOP_REPEAT_MESSAGE 0x8006
#define GET_DEVICE_CONFIG 0x8007
#define SET_DEVICE_CONFIG 0x8008
#define PROTECT_J1939_ADDR 0x8009
#define REQUEST_CONNECTION 0x800A
#define TEARDOWN_CONNECTION 0x800B
#define GET_DEVICE_INFO 0x800C
#define GET_PROTOCOL_INFO 0x800D
#define READ_CH1_VOLTAGE 0x10000
#define READ_CH2_VOLTAGE 0x10001
#define READ_CH3_VOLTAGE 0x10002
#define READ_CH4_VOLTAGE 0x10003
#define READ_CH5_VOLTAGE 0x10004
#define READ_CH6_VOLTAGE 0x10005
#define READ_ANALOG_CH1 0x10010
#define READ_ANALOG_CH2 0x10011
#define READ_ANALOG_CH3 0x10012
#define READ_ANALOG_CH4 0x10013
#define READ_ANALOG_CH5 0x10014
#define READ_ANALOG_CH6 0x10015
#define ZR_READ_TIMESTAMP 0x10100
#define ZR_READ_CABLE_ID 0x10102
#define ZR_READ_VPP_RAW 0x10103  /* accepted by PassThruIoctl, not in the name table */
#define ZR_READ_VVEHICLE 0x10104 /* accepted by PassThruIoctl, not in the name table */
#define ZR_READ_BROWNOUT 0x10105 /* accepted by PassThruIoctl, not in the name table */
#define ZR_CAN_BUS_ON 0x10000003 /* accepted by PassThruIoctl, not in the name table */
#define ZR_IOCTL_VVSTATS 0x20000000
#define ZR_READ_DIO 0x20000001
#define ZR_WRITE_DIO 0x20000002

/* ---- Configuration parameters, SCONFIG Parameter (e_ioctl_config) ---- */

#define DATA_RATE 1
#define LOOPBACK 3
#define NODE_ADDRESS 4
#define NETWORK_LINE 5
#define P1_MAX 7
#define P2_MAX 9
#define P3_MIN 10
#define P4_MIN 12
#define W1_MAX 14
#define W2_MAX 15
#define W3_MAX 16
#define W4_MIN 17
#define W5_MIN 18
#define TIDLE 19
#define TINIL 20
#define TWUP 21
#define PARITY 22
#define BIT_SAMPLE_POINT 23
#define SYNC_JUMP_WIDTH 24
#define W0_MIN 25
#define T1_MAX 26
#define T2_MAX 27
#define T4_MAX 28
#define T5_MAX 29
#define ISO15765_BS 30
#define ISO15765_STMIN 31
#define DATA_BITS 32
#define FIVE_BAUD_MOD 33
#define BS_TX 34
#define STMIN_TX 35
#define T3_MAX 36
#define ISO15765_WFT_MAX 37
#define W4_MAX 41
#define N_BR_MIN 42
#define ISO15765_PAD_VALUE 43
#define N_AS_MAX 44
#define N_AR_MAX 45
#define N_BS_MAX 46
#define N_CR_MAX 47
#define N_CS_MIN 48
#define CAN_MIXED_FORMAT 0x8000
#define J1962_PINS 0x8001
#define SW_CAN_HS_DATA_RATE 0x8010
#define SW_CAN_SPEEDCHANGE_ENABLE 0x8011
#define SW_CAN_RES_SWITCH 0x8012
#define ACTIVE_CHANNELS 0x8020
#define SAMPLE_RATE 0x8021
#define SAMPLES_PER_READING 0x8022
#define READINGS_PER_MSG 0x8023
#define AVERAGING_METHOD 0x8024
#define SAMPLE_RESOLUTION 0x8025
#define INPUT_RANGE_LOW 0x8026
#define INPUT_RANGE_HIGH 0x8027
#define UEB_T0_MIN 0x8028
#define UEB_T1_MAX 0x8029
#define UEB_T2_MAX 0x802A
#define UEB_T3_MAX 0x802B
#define UEB_T4_MIN 0x802C
#define UEB_T5_MAX 0x802D
#define UEB_T6_MAX 0x802E
#define UEB_T7_MIN 0x802F
#define UEB_T7_MAX 0x8030
#define UEB_T9_MIN 0x8031
#define J1939_PINS 0x803D
#define J1708_PINS 0x803E
#define J1939_T1 0x803F
#define J1939_T2 0x8040
#define J1939_T3 0x8041
#define J1939_T4 0x8042
#define J1939_BRDCST_MIN_DELAY 0x8043
#define TP2_0_T_BR_INT 0x8044
#define TP2_0_T_E 0x8045
#define TP2_0_MNTC 0x8046
#define TP2_0_T_CTA 0x8047
#define TP2_0_MNCT 0x8048
#define TP2_0_MNTB 0x8049
#define TP2_0_MNT 0x804A
#define TP2_0_T_WAIT 0x804B
#define TP2_0_T1 0x804C
#define TP2_0_T3 0x804D
#define TP2_0_IDENTIFIER 0x804E
#define TP2_0_RXIDPASSIVE 0x804F
#define NON_VOLATILE_STORE_1 0xC001
#define NON_VOLATILE_STORE_2 0xC002
#define NON_VOLATILE_STORE_3 0xC003
#define NON_VOLATILE_STORE_4 0xC004
#define NON_VOLATILE_STORE_5 0xC005
#define NON_VOLATILE_STORE_6 0xC006
#define NON_VOLATILE_STORE_7 0xC007
#define NON_VOLATILE_STORE_8 0xC008
#define NON_VOLATILE_STORE_9 0xC009
#define NON_VOLATILE_STORE_10 0xC00A
#define ZR_PULLUP_VALUE 0x10008
#define ZR_PARAM_CAN_ERROR_MASK 0x10009
#define ZR_PARAM_CAN_WARN_LIMIT 0x1000A
#define ZR_PARAM_AUTO_BUS_RESTART 0x1000B
#define ZR_PARAM_BUSFAULT_MSG_DISCARD 0x1000C
#define ZR_PARAM_FIRMWARE_VERSION 0x1000D
#define ZR_PARAM_BOOTLOADER_VERSION 0x1000E
#define ZR_INPUT_RANGE_SELECT 0x20001
#define ZR_ADC_INT_WINDOW 0x20002

/* Values of some configuration parameters */
#define BUS_NORMAL 0 /* NETWORK_LINE */
#define BUS_PLUS 1
#define BUS_MINUS 2
#define NO_PARITY 0 /* PARITY */
#define ODD_PARITY 1
#define EVEN_PARITY 2
#define CAN_MIXED_FORMAT_OFF 0 /* CAN_MIXED_FORMAT */
#define CAN_MIXED_FORMAT_ON 1
#define CAN_MIXED_FORMAT_ALL_FRAMES 2
#define DISBLE_SPDCHANGE 0 /* SW_CAN_SPEEDCHANGE_ENABLE */
#define ENABLE_SPDCHANGE 1
#define DISCONNECT_RESISTOR 0 /* SW_CAN_RES_SWITCH */
#define CONNECT_RESISTOR 1
#define AUTO_RESISTOR 2

/* PassThruSetProgrammingVoltage values besides 5000-20000 mV */
#define SHORT_TO_GROUND 0xFFFFFFFE
#define VOLTAGE_OFF 0xFFFFFFFF

/* ---- GET_DEVICE_INFO parameters (e_ioctl_device_info) ---- */

#define SERIAL_NUMBER 1
#define J1850PWM_SUPPORTED 2
#define J1850VPW_SUPPORTED 3
#define ISO9141_SUPPORTED 4
#define ISO14230_SUPPORTED 5
#define CAN_SUPPORTED 6
#define ISO15765_SUPPORTED 7
#define SCI_A_ENGINE_SUPPORTED 8
#define SCI_A_TRANS_SUPPORTED 9
#define SCI_B_ENGINE_SUPPORTED 10
#define SCI_B_TRANS_SUPPORTED 11
#define SW_ISO15765_SUPPORTED 12
#define SW_CAN_SUPPORTED 13
#define GM_UART_SUPPORTED 14
#define UART_ECHO_BYTE_SUPPORTED 15
#define HONDA_DIAGH_SUPPORTED 16
#define J1939_SUPPORTED 17
#define J1708_SUPPORTED 18
#define TP2_0_SUPPORTED 19
#define J2610_SUPPORTED 20
#define ANALOG_IN_SUPPORTED 21
#define MAX_NON_VOLATILE_STORAGE 22
#define SHORT_TO_GND_J1962 23
#define PGM_VOLTAGE_J1962 24
#define J1850PWM_PS_J1962 25
#define J1850VPW_PS_J1962 26
#define ISO9141_PS_K_LINE_J1962 27
#define ISO9141_PS_L_LINE_J1962 28
#define ISO14230_PS_K_LINE_J1962 29
#define ISO14230_PS_L_LINE_J1962 30
#define CAN_PS_J1962 31
#define ISO15765_PS_J1962 32
#define SW_CAN_PS_J1962 33
#define SW_ISO15765_PS_J1962 34
#define GM_UART_PS_J1962 35
#define UART_ECHO_BYTE_PS_J1962 36
#define HONDA_DIAGH_PS_J1962 37
#define J1939_PS_J1962 38
#define J1708_PS_J1962 39
#define TP2_0_PS_J1962 40
#define J2610_PS_J1962 41
#define J1939_PS_J1939 42
#define J1708_PS_J1939 43
#define ISO9141_PS_K_LINE_J1939 44
#define ISO9141_PS_L_LINE_J1939 45
#define ISO14230_PS_K_LINE_J1939 46
#define ISO14230_PS_L_LINE_J1939 47
#define J1708_PS_J1708 48
#define FT_CAN_SUPPORTED 49
#define FT_ISO15765_SUPPORTED 50
#define FT_CAN_PS_J1962 51
#define FT_ISO15765_PS_J1962 52
#define J1850PWM_SIMULTANEOUS 53
#define J1850VPW_SIMULTANEOUS 54
#define ISO9141_SIMULTANEOUS 55
#define ISO14230_SIMULTANEOUS 56
#define CAN_SIMULTANEOUS 57
#define ISO15765_SIMULTANEOUS 58
#define SCI_A_ENGINE_SIMULTANEOUS 59
#define SCI_A_TRANS_SIMULTANEOUS 60
#define SCI_B_ENGINE_SIMULTANEOUS 61
#define SCI_B_TRANS_SIMULTANEOUS 62
#define SW_ISO15765_SIMULTANEOUS 63
#define SW_CAN_SIMULTANEOUS 64
#define GM_UART_SIMULTANEOUS 65
#define UART_ECHO_BYTE_SIMULTANEOUS 66
#define HONDA_DIAGH_SIMULTANEOUS 67
#define J1939_SIMULTANEOUS 68
#define J1708_SIMULTANEOUS 69
#define TP2_0_SIMULTANEOUS 70
#define J2610_SIMULTANEOUS 71
#define ANALOG_IN_SIMULTANEOUS 72
#define PART_NUMBER 73
#define LIN_SUPPORTED 260

/* ---- GET_PROTOCOL_INFO parameters (e_ioctl_protocol_info) ---- */

#define MAX_RX_BUFFER_SIZE 1
#define MAX_PASS_FILTER 2
#define MAX_BLOCK_FILTER 3
#define MAX_FILTER_MSG_LENGTH 4
#define MAX_PERIODIC_MSGS 5
#define MAX_PERIODIC_MSG_LENGTH 6
#define DESIRED_DATA_RATE 7
#define MAX_REPEAT_MESSAGING 8
#define MAX_REPEAT_MESSAGING_LENGTH 9
#define NETWORK_LINE_SUPPORTED 10
#define MAX_FUNCT_MSG_LOOKUP 11
#define PARITY_SUPPORTED 12
#define DATA_BITS_SUPPORTED 13
#define FIVE_BAUD_MOD_SUPPORTED 14
#define L_LINE_SUPPORTED 15
#define CAN_11_29_IDS_SUPPORTED 16
#define CAN_MIXED_FORMAT_SUPPORTED 17
#define MAX_FLOW_CONTROL_FILTER 18
#define MAX_ISO15765_WFT_MAX 19
#define MAX_AD_ACTIVE_CHANNELS 20
#define MAX_AD_SAMPLE_RATE 21
#define MAX_AD_SAMPLES_PER_READING 22
#define AD_SAMPLE_RESOLUTION 23
#define AD_INPUT_RANGE_LOW 24
#define AD_INPUT_RANGE_HIGH 25
#define RESOURCE_GROUP 26
#define TIMESTAMP_RESOLUTION 27

/* ---- Functions ---- */

/* The library's only exported functions; everything else in it is hidden. */
#if defined(__GNUC__)
#pragma GCC visibility push(default)
#endif

int32_t PassThruOpen(const char *pName, uint32_t *pDeviceID);
int32_t PassThruReopen(const char *pName, uint32_t *pDeviceID);
int32_t PassThruClose(uint32_t DeviceID);
int32_t PassThruConnect(uint32_t DeviceID, uint32_t ProtocolID, uint32_t Flags, uint32_t Baudrate,
                        uint32_t *pChannelID);
int32_t PassThruReconnect(uint32_t DeviceID, uint32_t ProtocolID, uint32_t Flags, uint32_t *pChannelID);
int32_t PassThruDisconnect(uint32_t ChannelID);
int32_t PassThruActivate(uint32_t ChannelID);
int32_t PassThruDetachAndSleep(uint32_t ChannelID, uint32_t SleepMode, const PASSTHRU_MSG *pMaskMsg,
                               const PASSTHRU_MSG *pPatternMsg);
int32_t PassThruSetSleepMode(const char *pName, uint32_t Flags, uint32_t Value, uint32_t J1962Pins,
                             uint32_t SleepMode);
int32_t PassThruReadMsgs(uint32_t ChannelID, PASSTHRU_MSG *pMsg, uint32_t *pNumMsgs, uint32_t Timeout);
int32_t PassThruWriteMsgs(uint32_t ChannelID, const PASSTHRU_MSG *pMsg, uint32_t *pNumMsgs, uint32_t Timeout);
int32_t PassThruStartPeriodicMsg(uint32_t ChannelID, const PASSTHRU_MSG *pMsg, uint32_t *pMsgID,
                                 uint32_t TimeInterval);
int32_t PassThruStopPeriodicMsg(uint32_t ChannelID, uint32_t MsgID);
int32_t PassThruStartMsgFilter(uint32_t ChannelID, uint32_t FilterType, const PASSTHRU_MSG *pMaskMsg,
                               const PASSTHRU_MSG *pPatternMsg, const PASSTHRU_MSG *pFlowControlMsg,
                               uint32_t *pFilterID);
int32_t PassThruStopMsgFilter(uint32_t ChannelID, uint32_t FilterID);
int32_t PassThruSetProgrammingVoltage(uint32_t DeviceID, uint32_t PinNumber, uint32_t Voltage);
int32_t PassThruReadVersion(uint32_t DeviceID, char *pFirmwareVersion, char *pDllVersion, char *pApiVersion);
int32_t PassThruGetLastError(char *pErrorDescription);
int32_t PassThruIoctl(uint32_t ChannelID, uint32_t IoctlID, const void *pInput, void *pOutput);

#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

#ifdef __cplusplus
} /* extern "C" */

static_assert(sizeof(PASSTHRU_MSG) == 4152, "PASSTHRU_MSG layout");
static_assert(sizeof(REPEAT_MSG_SETUP) == 12464, "REPEAT_MSG_SETUP layout");
static_assert(sizeof(SCONFIG) == 8, "SCONFIG layout");
static_assert(sizeof(SPARAM) == 12, "SPARAM layout");
#else
_Static_assert(sizeof(PASSTHRU_MSG) == 4152, "PASSTHRU_MSG layout");
_Static_assert(sizeof(REPEAT_MSG_SETUP) == 12464, "REPEAT_MSG_SETUP layout");
_Static_assert(sizeof(SCONFIG) == 8, "SCONFIG layout");
_Static_assert(sizeof(SPARAM) == 12, "SPARAM layout");
#endif

#endif
