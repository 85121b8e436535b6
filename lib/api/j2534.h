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

/* Six 32-bit fields take 24 bytes and Data takes 4128, so the record is 4152 bytes with no
   padding. Callers and the library exchange it by pointer and step through arrays of it, so a
   field added, widened or moved breaks each caller built against the old layout. */
typedef struct {
    uint32_t ProtocolID;
    uint32_t RxStatus;
    uint32_t TxFlags;
    uint32_t Timestamp;
    uint32_t DataSize;
    uint32_t ExtraDataIndex;
    /* The array is part of the record, not a pointer, so a message of a few bytes still occupies
       the full 4152; DataSize tells how much of it counts. A 4-byte CAN ID with the largest
       classic ISO 15765 payload of 4095 bytes needs 4099 and fits. */
    unsigned char Data[PASSTHRU_MSG_DATA_SIZE];
} PASSTHRU_MSG;

/* Two 32-bit fields and three whole messages give 8 + 3 * 4152 = 12464 bytes, the number checked
   at the end of this header. At that size it is better kept out of small thread stacks. */
typedef struct {
    uint32_t TimeInterval;
    uint32_t Condition;
    PASSTHRU_MSG RepeatMsgData[3]; /* message to repeat, pattern, mask */
} REPEAT_MSG_SETUP;

typedef struct {
    uint32_t Parameter;
    uint32_t Value;
} SCONFIG;

/* The pointer makes the size depend on the host: 4 + 4 = 8 bytes with 32-bit pointers, but 4 + 4
   padding + 8 = 16 with 64-bit ones. The layout checks below therefore cover SCONFIG itself and
   not this list. ConfigPtr must lead to at least NumOfParams entries. */
typedef struct {
    uint32_t NumOfParams;
    SCONFIG *ConfigPtr;
} SCONFIG_LIST;

/* Like SCONFIG with a third field, so the stride is 12 bytes instead of 8. An array of one cannot
   be passed for the other: the second SPARAM starts at byte 12, where an SCONFIG array holds the
   Value of its second entry. */
typedef struct {
    uint32_t Parameter;
    uint32_t Value;
    uint32_t Supported;
} SPARAM;

/* Holds a host pointer, so its size varies between 32- and 64-bit builds just as that of
   SCONFIG_LIST does. */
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

/* @CONSTANTS@ protocol IDs, flags, filter types, ioctl IDs, parameters */

/* ---- Functions ---- */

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

#ifdef __cplusplus
} /* extern "C" */

/* A layout change stops the build here instead of showing up as shifted fields at run time. C++
   and C spell the check differently, so a changed size has to be updated in both branches. */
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
