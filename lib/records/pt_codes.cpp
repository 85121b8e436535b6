#include "pt_codes.h"

#include <cstdio>

#include "pt_names.h"

namespace {

const sValueName cmdNames[] = {
    PT_NAMED(cPrintDebugText), PT_NAMED(cRespGeneral), PT_NAMED(cRespString), PT_NAMED(cOpenDevice),
    PT_NAMED(cGetDeviceConfiguration), PT_NAMED(cCloseDevice), PT_NAMED(cOpenChannel),
    PT_NAMED(cCloseChannel), PT_NAMED(cOutboundData), PT_NAMED(cInboundData), PT_NAMED(cIndication),
    PT_NAMED(cSetValue), PT_NAMED(cGetValue), PT_NAMED(cTableAddEntry), PT_NAMED(cTableRemoveEntry),
    PT_NAMED(cTableModifyEntry), PT_NAMED(cTableClear), PT_NAMED(cIoctl), PT_NAMED(cSetPin),
    PT_NAMED(cGetString), PT_NAMED(cSetData), PT_NAMED(cGetData), PT_NAMED(cSleepChannel),
    PT_NAMED(cSetSleepMode), PT_NAMED(cWakeOpenDevice), PT_NAMED(cWakeOpenChannel),
    PT_NAMED(cWakeChannelRelease),
    PT_NAMED(cEchoPacket), PT_NAMED(cGetBoardInfo), PT_NAMED(cResetBoard), PT_NAMED(cJumpToFirmware),
    PT_NAMED(cSetBoardID), PT_NAMED(cSetBoardLed), PT_NAMED(cSyncClock), PT_NAMED(cGetStats),
    PT_NAMED(cBoardSleep), PT_NAMED(cReflashBoard), PT_NAMED(cWriteSerialNumber),
    PT_NAMED(cUnprotectBootloader), PT_NAMED(cBrownoutIndication),
};

const sValueName retvalNames[] = {
    PT_NAMED(eSuccess), PT_NAMED(eNotSupported), PT_NAMED(eInvalidChannelId),
    PT_NAMED(eInvalidProtocolID), PT_NAMED(eNullParameter), PT_NAMED(eInvalidIoctlValue),
    PT_NAMED(eInvalidFlags), PT_NAMED(eFailed), PT_NAMED(eDeviceNotConnected), PT_NAMED(eTimeout),
    PT_NAMED(eInvalidMsg), PT_NAMED(eInvalidTimeInterval), PT_NAMED(eExceededLimit),
    PT_NAMED(eInvalidMsgId), PT_NAMED(eDeviceInUse), PT_NAMED(eInvalidIoctlId), PT_NAMED(eBufferEmpty),
    PT_NAMED(eBufferFull), PT_NAMED(eBufferOverflow), PT_NAMED(ePinInvalid), PT_NAMED(eChannelInUse),
    PT_NAMED(eMsgProtocolId), PT_NAMED(eInvalidFilterId), PT_NAMED(eNoFlowControl),
    PT_NAMED(eNotUnique), PT_NAMED(eInvalidBaudRate), PT_NAMED(eInvalidDeviceId),
    PT_NAMED(eMsgQueued), PT_NAMED(eMsgDiscardedQueueFull), PT_NAMED(iMsgDiscardedMsgError),
    PT_NAMED(iMsgDiscardedTimeout), PT_NAMED(iMsgDiscardedNoAck), PT_NAMED(iMsgDiscardedBusFault),
    PT_NAMED(iMsgTxDone), PT_NAMED(iMsgRxStart), PT_NAMED(iMsgRxBreakStart), PT_NAMED(iMsgRxBreakStop),
    PT_NAMED(iMsgTxDonePeriodic), PT_NAMED(iMsgRxQueueOvflw), PT_NAMED(eMsgDiscardedNoFlowFilter),
    PT_NAMED(iMsgTxFCTimeout), PT_NAMED(iMsgTxDoneFC), PT_NAMED(iMsgTxDoneSegment),
    PT_NAMED(iMsgRxCFTimeout), PT_NAMED(iMsgRxCFInvalid), PT_NAMED(iMsgTxFFTimeout),
    PT_NAMED(iMsgTxCFTimeout), PT_NAMED(iMsgTxSFTimeout), PT_NAMED(iMsgRxFCTimeout),
    PT_NAMED(iSingleWireChangeHS), PT_NAMED(iSingleWireChangeNS),
    PT_NAMED(eInvalidId), PT_NAMED(eInvalidEntry), PT_NAMED(eInvalidValue), PT_NAMED(eInvalidMsgLength),
    PT_NAMED(eOutOfBuffers), PT_NAMED(ePinConflict), PT_NAMED(ePinNotSupported), PT_NAMED(eQueueFull),
    PT_NAMED(eInitTimeout), PT_NAMED(eFiveBaudInitFailed), PT_NAMED(eVbattLoss),
    PT_NAMED(eReflashNoBoard), PT_NAMED(eReflashWrongBoardType), PT_NAMED(eReflashInvalidImage),
    PT_NAMED(eReflashNoResponse), PT_NAMED(eReflashInvalidState), PT_NAMED(eReflashInvalidParameter),
    PT_NAMED(eAddressNotClaimed), PT_NAMED(eNoConnectionEstablished), PT_NAMED(eResourceInUse),
};

const sValueName pinNames[] = {
    PT_NAMED(unused), PT_NAMED(j1962_pin1), PT_NAMED(j1962_pin2), PT_NAMED(j1962_pin3),
    PT_NAMED(j1962_pin4), PT_NAMED(j1962_pin5), PT_NAMED(j1962_pin6), PT_NAMED(j1962_pin7),
    PT_NAMED(j1962_pin8), PT_NAMED(j1962_pin9), PT_NAMED(j1962_pin10), PT_NAMED(j1962_pin11),
    PT_NAMED(j1962_pin12), PT_NAMED(j1962_pin13), PT_NAMED(j1962_pin14), PT_NAMED(j1962_pin15),
    PT_NAMED(j1962_pin16), PT_NAMED(j1962_ext),
};

const sValueName boardStatusNames[] = {
    PT_NAMED(BOARDSTATUS_UNKNOWN), PT_NAMED(BOARDSTATUS_FIRMWARE), PT_NAMED(BOARDSTATUS_BOOTLOADER),
    PT_NAMED(BOARDSTATUS_SLEEP),
};

template <size_t N>
std::ostream& print_code(std::ostream& os, const sValueName (&table)[N], uint32_t value,
                         uint32_t key, const char* unnamed)
{
    const char* name = name_of(table, key);
    return print_named(os, value, name ? name : unnamed);
}

} // namespace

std::ostream& operator<<(std::ostream& os, const e_cmd& value)
{
    return print_code(os, cmdNames, value, value, "?cmd?");
}

std::ostream& operator<<(std::ostream& os, const e_quarn_retval& value)
{
    return print_code(os, retvalNames, value, value, "?retval?");
}

// The pin printer shares the return codes' text for unnamed values.
std::ostream& operator<<(std::ostream& os, const e_quarn_pin& value)
{
    return print_code(os, pinNames, value, value, "?retval?");
}

std::ostream& operator<<(std::ostream& os, const e_quarn_board_status& value)
{
    return print_code(os, boardStatusNames, value, value & 0xFF, "?status?");
}

std::ostream& operator<<(std::ostream& os, const e_quarn_boardnum& value)
{
    char text[32];
    if (value <= boardCan6)
        std::snprintf(text, sizeof text, "%02x:can-%u", unsigned(value), unsigned(value));
    else
        std::snprintf(text, sizeof text, "%02x:?board?", unsigned(value));
    return os << text;
}
