// The interface's own device-protocol codes: wire-frame commands, firmware return and indication
// codes, device parameters, pins, boards and the controller, transceiver and dialect kinds.
#pragma once

#include <cstdint>
#include <ostream>

#include "pt_visibility.h"

// The command word of a wire frame.
enum e_cmd : uint16_t {
    cPrintDebugText = 0,
    cRespGeneral = 1,
    cRespString = 2,
    cOpenDevice = 3,
    cGetDeviceConfiguration = 4,
    cCloseDevice = 5,
    cOpenChannel = 6,
    cCloseChannel = 7,
    cOutboundData = 8,
    cInboundData = 9,
    cIndication = 10,
    cSetValue = 11,
    cGetValue = 12,
    cTableAddEntry = 13,
    cTableRemoveEntry = 14,
    cTableModifyEntry = 15,
    cTableClear = 16,
    cIoctl = 17,
    cSetPin = 18,
    cGetString = 19,
    cSetData = 20,
    cGetData = 21,
    cSleepChannel = 22,
    cSetSleepMode = 23,
    cWakeOpenDevice = 24,
    cWakeOpenChannel = 25,
    cWakeChannelRelease = 26,
    cEchoPacket = 256,
    cGetBoardInfo = 257,
    cResetBoard = 258,
    cJumpToFirmware = 259,
    cSetBoardID = 260,
    cSetBoardLed = 261,
    cSyncClock = 262,
    cGetStats = 263,
    cBoardSleep = 264,
    cReflashBoard = 266,
    cWriteSerialNumber = 267,
    cUnprotectBootloader = 268,
    cBrownoutIndication = 269,
};

// The return code of a response and the code of an indication. The firmware also sends the
// unnamed CAN-controller event codes 281 to 288.
enum e_quarn_retval : uint32_t {
    eSuccess = 0,
    eNotSupported = 1,
    eInvalidChannelId = 2,
    eInvalidProtocolID = 3,
    eNullParameter = 4,
    eInvalidIoctlValue = 5,
    eInvalidFlags = 6,
    eFailed = 7,
    eDeviceNotConnected = 8,
    eTimeout = 9,
    eInvalidMsg = 10,
    eInvalidTimeInterval = 11,
    eExceededLimit = 12,
    eInvalidMsgId = 13,
    eDeviceInUse = 14,
    eInvalidIoctlId = 15,
    eBufferEmpty = 16,
    eBufferFull = 17,
    eBufferOverflow = 18,
    ePinInvalid = 19,
    eChannelInUse = 20,
    eMsgProtocolId = 21,
    eInvalidFilterId = 22,
    eNoFlowControl = 23,
    eNotUnique = 24,
    eInvalidBaudRate = 25,
    eInvalidDeviceId = 26,
    eMsgQueued = 256,
    eMsgDiscardedQueueFull = 257,
    iMsgDiscardedMsgError = 258,
    iMsgDiscardedTimeout = 259,
    iMsgDiscardedNoAck = 260,
    iMsgDiscardedBusFault = 261,
    iMsgTxDone = 262,
    iMsgRxStart = 263,
    iMsgRxBreakStart = 264,
    iMsgRxBreakStop = 265,
    iMsgTxDonePeriodic = 266,
    iMsgRxQueueOvflw = 267,
    eMsgDiscardedNoFlowFilter = 268,
    iMsgTxFCTimeout = 269,
    iMsgTxDoneFC = 270,
    iMsgTxDoneSegment = 271,
    iMsgRxCFTimeout = 272,
    iMsgRxCFInvalid = 273,
    iMsgTxFFTimeout = 274,
    iMsgTxCFTimeout = 275,
    iMsgTxSFTimeout = 276,
    iMsgRxFCTimeout = 277,
    iSingleWireChangeHS = 278,
    iSingleWireChangeNS = 279,
    eInvalidId = 512,
    eInvalidEntry = 513,
    eInvalidValue = 514,
    eInvalidMsgLength = 515,
    eOutOfBuffers = 516,
    ePinConflict = 517,
    ePinNotSupported = 518,
    eQueueFull = 519,
    eInitTimeout = 520,
    eFiveBaudInitFailed = 521,
    eVbattLoss = 522,
    eReflashNoBoard = 768,
    eReflashWrongBoardType = 769,
    eReflashInvalidImage = 770,
    eReflashNoResponse = 771,
    eReflashInvalidState = 772,
    eReflashInvalidParameter = 773,
    eAddressNotClaimed = 0x10000,
    eNoConnectionEstablished = 0x10001,
    eResourceInUse = 0x10002,
};

// The unnamed CAN-controller event codes.
constexpr uint32_t kCanEventFirst = 281;
constexpr uint32_t kCanEventLast = 288;

// Firmware tables of cTableAddEntry, cTableRemoveEntry and cTableClear.
enum e_firmware_table : uint32_t {
    tablePassFilter = 0,
    tableBlockFilter = 1,
    tableFlowControl = 2,
    tablePeriodic = 4,
    tableRepeat = 5,
};

// Sub-codes of cIoctl.
enum e_ioctl_subcode : uint32_t {
    ioctlClearTx = 2,
    ioctlClearRx = 3,
    ioctlQueryRepeat = 5,
    ioctlCanBusOn = 6,
};

// The device parameter of cSetValue and cGetValue. The device sets the unnamed parameter 56 to
// 2000 when it opens.
enum e_quarn_param : uint32_t {
    paramProgVoltage = 1, // millivolts on the attached pin; 0 switches it off
    paramDataRate = 4,
    paramBitSamplePoint = 20,
    paramSyncJumpWidth = 21,
    paramIsoBs = 27,
    paramIsoStmin = 28,
    paramBsTx = 29,
    paramStminTx = 30,
    paramIsoWftMax = 33,
    paramIsoPadValue = 34,
    paramNAsMax = 35,
    paramNArMax = 36,
    paramNBsMax = 37,
    paramNBrMin = 38,
    paramNCsMin = 39,
    paramNCrMax = 40,
    paramBootloaderVersion = 42,
    paramFirmwareVersion = 43,
    paramMixedAllFrames = 45, // 1 when an ISO 15765 channel's CAN_MIXED_FORMAT is 2
    paramVppRaw = 46,
    paramBrownout = 47,
    paramPullup = 49, // also SW_CAN_RES_SWITCH on single-wire CAN
    paramVVehicle = 50,
    paramSwCanHsDataRate = 51,
    paramSwCanSpeedchangeEnable = 52,
    paramSwCanHighSpeed = 53, // 1 high speed, 0 normal
    paramTimestamp = 55,      // device time in microseconds
    paramCanErrorMask = 57,
    paramCanWarnLimit = 58,
    paramAutoBusRestart = 59,
    paramBusfaultMsgDiscard = 60,
    paramActiveChannels = 256,
    paramSampleRate = 257,
    paramSamplesPerReading = 258,
    paramReadingsPerMsg = 259,
    paramAveragingMethod = 260,
    paramSampleResolution = 261,
    paramInputRangeLow = 262,
    paramInputRangeHigh = 263,
    paramInputRangeSelect = 264,
    paramAdcIntWindow = 265,
};

// A connector pin; j1962_ext is the device's number for J2534's auxiliary output.
enum e_quarn_pin : uint32_t {
    unused = 0,
    j1962_pin1 = 1,
    j1962_pin2 = 2,
    j1962_pin3 = 3,
    j1962_pin4 = 4,
    j1962_pin5 = 5,
    j1962_pin6 = 6,
    j1962_pin7 = 7,
    j1962_pin8 = 8,
    j1962_pin9 = 9,
    j1962_pin10 = 10,
    j1962_pin11 = 11,
    j1962_pin12 = 12,
    j1962_pin13 = 13,
    j1962_pin14 = 14,
    j1962_pin15 = 15,
    j1962_pin16 = 16,
    j1962_ext = 30,
};

// One byte on the wire; held in 32 bits, and the printer names it by the low byte.
enum e_quarn_board_status : uint32_t {
    BOARDSTATUS_UNKNOWN = 0,
    BOARDSTATUS_FIRMWARE = 1,
    BOARDSTATUS_BOOTLOADER = 2,
    BOARDSTATUS_SLEEP = 3,
};

// The number of one of the seven CAN boards.
enum e_quarn_boardnum : uint32_t {
    boardCan0 = 0,
    boardCan1 = 1,
    boardCan2 = 2,
    boardCan3 = 3,
    boardCan4 = 4,
    boardCan5 = 5,
    boardCan6 = 6,
};

// The kind of controller behind a resource.
enum quarn_controller_t : uint32_t {
    ctrlCan = 0,
    ctrlUart = 1, // K-line, SCI, J2610, GM UART, UART echo byte, Honda DiagH, J1708, LIN
    ctrlJ1850 = 2,
    ctrlGroundSwitch = 4,
    ctrlVppSupply = 5,
    ctrlAdc = 6,
};

enum quarn_transceiver_t : uint32_t {
    xcvrHsCan = 0,
    xcvrSwCan = 1,
    xcvrFtCan = 2,
    xcvrJ1850Vpw = 3,
    xcvrJ1850Pwm = 4,
    xcvrSci = 5,   // SCI and J2610
    xcvrKLine = 6, // ISO 9141, ISO 14230, UART echo byte
    xcvrGmUart = 7,
    xcvrHondaDiagH = 8,
    xcvrJ1708 = 9,
    xcvrGround = 10,
    xcvrVpp = 11,
    xcvrAnalog = 12,
    xcvrLin = 13,
};

// The framing layer a resource runs.
enum quarn_dialect_t : uint32_t {
    dialectNone = 0, // J1850, SCI and the UART kinds, J1939, TP2.0
    dialectCan = 1,
    dialectIso15765 = 2,
    dialectIso9141 = 3,
    dialectIso14230 = 4,
    dialectAnalog = 5,
    dialectLin = 6,
};

TROVEX_EXPORT std::ostream& operator<<(std::ostream& os, const e_cmd& value);
TROVEX_EXPORT std::ostream& operator<<(std::ostream& os, const e_quarn_retval& value);
TROVEX_EXPORT std::ostream& operator<<(std::ostream& os, const e_quarn_pin& value);
TROVEX_EXPORT std::ostream& operator<<(std::ostream& os, const e_quarn_board_status& value);
TROVEX_EXPORT std::ostream& operator<<(std::ostream& os, const e_quarn_boardnum& value);
