/*
 * Checks the text printed for the device's numeric codes: commands, return codes, pins, board
 * states and board numbers. The text is the number, a colon and the name, or a placeholder between
 * question marks for a value without a name. Runs of consecutive codes go through expect_run as
 * one list of names; single values, mostly gaps and edges of the runs, go through expect_cases.
 * Where several runs make up one code list, their lengths are summed and compared with a fixed
 * total.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "print_text.h"
#include "pt_codes.h"

namespace {

struct sCase {
    uint32_t value;
    const char* text;
};

// E selects the printer and cannot be deduced from the arguments, so callers must name it.
template <typename E>
void expect_cases(const std::vector<sCase>& cases)
{
    for (const sCase& c : cases)
        EXPECT_EQ(print_as<E>(c.value), c.text) << "value " << c.value;
}

// Names of consecutive values, as the code lists give them.
template <typename E>
size_t expect_run(uint32_t first, const char* names)
{
    // Splitting on white space gives one name per code, so position in the list is the numbering:
    // a name left out shifts those after it by one and fails them.
    std::istringstream list(names);
    size_t count = 0;
    for (std::string name; list >> name; ++count, ++first)
        EXPECT_EQ(print_as<E>(first), std::to_string(first) + ":" + name);
    return count;
}

} // namespace

TEST(DeviceCodes, Commands)
{
    size_t named = expect_run<e_cmd>(
        0, "cPrintDebugText cRespGeneral cRespString cOpenDevice cGetDeviceConfiguration cCloseDevice "
           "cOpenChannel cCloseChannel cOutboundData cInboundData cIndication cSetValue cGetValue "
           "cTableAddEntry cTableRemoveEntry cTableModifyEntry cTableClear cIoctl cSetPin cGetString "
           "cSetData cGetData cSleepChannel cSetSleepMode cWakeOpenDevice cWakeOpenChannel "
           "cWakeChannelRelease");
    named += expect_run<e_cmd>(256, "cEchoPacket cGetBoardInfo cResetBoard cJumpToFirmware cSetBoardID "
                                    "cSetBoardLed cSyncClock cGetStats cBoardSleep");
    // The run before ends at 264 and 265 has no name, so the list starts again at 266. The total
    // is 27 + 9 + 4 = 40.
    named += expect_run<e_cmd>(266, "cReflashBoard cWriteSerialNumber cUnprotectBootloader cBrownoutIndication");
    EXPECT_EQ(named, 40u);
    expect_cases<e_cmd>({{27, "27:?cmd?"}, {255, "255:?cmd?"}, {265, "265:?cmd?"}, {270, "270:?cmd?"},
                         {0xFFFF, "65535:?cmd?"}});
    static_assert(sizeof(e_cmd) == 2, "the command word is 16 bits on the wire");
}

TEST(DeviceCodes, ReturnCodes)
{
    size_t named = expect_run<e_quarn_retval>(
        0, "eSuccess eNotSupported eInvalidChannelId eInvalidProtocolID eNullParameter eInvalidIoctlValue "
           "eInvalidFlags eFailed eDeviceNotConnected eTimeout eInvalidMsg eInvalidTimeInterval "
           "eExceededLimit eInvalidMsgId eDeviceInUse eInvalidIoctlId eBufferEmpty eBufferFull "
           "eBufferOverflow ePinInvalid eChannelInUse eMsgProtocolId eInvalidFilterId eNoFlowControl "
           "eNotUnique eInvalidBaudRate eInvalidDeviceId");
    named += expect_run<e_quarn_retval>(
        256, "eMsgQueued eMsgDiscardedQueueFull iMsgDiscardedMsgError iMsgDiscardedTimeout "
             "iMsgDiscardedNoAck iMsgDiscardedBusFault iMsgTxDone iMsgRxStart iMsgRxBreakStart "
             "iMsgRxBreakStop iMsgTxDonePeriodic iMsgRxQueueOvflw eMsgDiscardedNoFlowFilter "
             "iMsgTxFCTimeout iMsgTxDoneFC iMsgTxDoneSegment iMsgRxCFTimeout iMsgRxCFInvalid "
             "iMsgTxFFTimeout iMsgTxCFTimeout iMsgTxSFTimeout iMsgRxFCTimeout iSingleWireChangeHS "
             "iSingleWireChangeNS");
    named += expect_run<e_quarn_retval>(
        512, "eInvalidId eInvalidEntry eInvalidValue eInvalidMsgLength eOutOfBuffers ePinConflict "
             "ePinNotSupported eQueueFull eInitTimeout eFiveBaudInitFailed eVbattLoss");
    named += expect_run<e_quarn_retval>(
        768, "eReflashNoBoard eReflashWrongBoardType eReflashInvalidImage eReflashNoResponse "
             "eReflashInvalidState eReflashInvalidParameter");
    // These codes need more than 16 bits: cut to 16, 0x10000 would print as 0:eSuccess.
    named += expect_run<e_quarn_retval>(0x10000, "eAddressNotClaimed eNoConnectionEstablished eResourceInUse");
    // The sum is 27 + 24 + 11 + 6 + 3. The first value past each run (27, 280, 523, 774, 0x10003)
    // is checked below to have no name.
    EXPECT_EQ(named, 71u);
    // The CAN-controller event codes have no name.
    for (uint32_t code = 280; code <= 288; ++code)
        EXPECT_EQ(print_as<e_quarn_retval>(code), std::to_string(code) + ":?retval?");
    expect_cases<e_quarn_retval>({{27, "27:?retval?"}, {523, "523:?retval?"}, {774, "774:?retval?"},
                                  {0x10002, "65538:eResourceInUse"}, {0x10003, "65539:?retval?"}});
}

TEST(DeviceCodes, Pins)
{
    EXPECT_EQ(expect_run<e_quarn_pin>(0, "unused j1962_pin1 j1962_pin2 j1962_pin3 j1962_pin4 j1962_pin5 "
                                         "j1962_pin6 j1962_pin7 j1962_pin8 j1962_pin9 j1962_pin10 "
                                         "j1962_pin11 j1962_pin12 j1962_pin13 j1962_pin14 j1962_pin15 "
                                         "j1962_pin16"),
              17u);
    // The names stop at 16 and resume at 30. A pin without a name gets the same placeholder as a
    // return code.
    expect_cases<e_quarn_pin>({{17, "17:?retval?"}, {29, "29:?retval?"}, {30, "30:j1962_ext"},
                               {31, "31:?retval?"}});
}

TEST(DeviceCodes, BoardStatusByLowByte)
{
    // The name comes from the low byte while the number is printed whole: 259 is 0x103, so its low
    // byte 3 gives SLEEP, and 260 has low byte 4, which has no name.
    expect_cases<e_quarn_board_status>({{0, "0:BOARDSTATUS_UNKNOWN"},
                                        {1, "1:BOARDSTATUS_FIRMWARE"},
                                        {2, "2:BOARDSTATUS_BOOTLOADER"},
                                        {3, "3:BOARDSTATUS_SLEEP"},
                                        {4, "4:?status?"},
                                        {256, "256:BOARDSTATUS_UNKNOWN"},
                                        {259, "259:BOARDSTATUS_SLEEP"},
                                        {0x104, "260:?status?"}});
}

TEST(DeviceCodes, BoardNumbersInHex)
{
    // The number is lower-case hexadecimal with at least two digits: 6 gives 06, 0x1A gives 1a,
    // and the largest value keeps its eight digits.
    expect_cases<e_quarn_boardnum>({{0, "00:can-0"},
                                    {6, "06:can-6"},
                                    {7, "07:?board?"},
                                    {0x1A, "1a:?board?"},
                                    {0xFFFFFFFF, "ffffffff:?board?"}});
}
