// The message and configuration checks of the CAN channels, on channels that have sent nothing:
// the order of the tests, their codes and exact texts, and the form a write can capture.
#include <gtest/gtest.h>

#include <boost/exception_ptr.hpp>
#include <functional>
#include <string>

#include "can_msg.h"
#include "j2534.h"
#include "pt_chan_can.h"
#include "pt_chan_checks.h"
#include "pt_device.h"
#include "pt_export.h"

namespace {

// These tests call the check methods, constructors and setters of the CAN channel classes directly
// and compare the code and text of each refusal with an expected value. A body runs inside
// outcome(), which turns a thrown quarnErrorBase into a code and text pair, so one loop can handle
// both accepted and refused cases. Most cases sit in tables, and where the calls differ in shape
// the rows hold lambdas. The devices are never opened, so these paths have to finish without the
// firmware. The last test goes below the CAN checks to the base-class frame builders, which have
// size limits of their own.
struct sOutcome {
    // Zero stands for a body that returned normally.
    long code;
    std::string text;
};

// Only quarnErrorBase is translated. Any other exception passes through and fails the test, so an
// unexpected type cannot be mistaken for an accepted message.
sOutcome outcome(const std::function<void()>& body)
{
    try {
        body();
    } catch (const quarnErrorBase& error) {
        return {error.code, error.text};
    }
    return {0, {}};
}

// Compared as whole strings, so a change of wording in the channel classes fails the tests that
// use them.
constexpr char kOnly29[] = "Channel opened for 29-bit-only, cannot send an 11-bit message";
constexpr char kOnly11[] = "Channel opened for 11-bit-only, cannot send a 29-bit message";
// The limits are the largest values of 11 and 29 bits: 0x7FF passes and 0x800 is refused,
// 0x1FFFFFFF passes and 0x20000000 is refused.
constexpr char kRange11[] = "Data[0:3] must be 0x00000000-0x000007FF for an 11-bit CAN channel";
constexpr char kRange29[] = "Data[0:3] must be 0x00000000-0x1FFFFFFF for a 29-bit CAN channel";

// The three devices differ in their mode, which decides how strictly TxFlags are tested. Channels
// take a plain pointer to one of them, so the device has to outlive the channel; as fixture
// members they do.
struct Checks : ::testing::Test {
    cPassThruDevice device{1, cPassThruDevice::DEVICE_MODE_DEFAULT, "/dev/vf4"};
    cPassThruDevice strict{2, cPassThruDevice::DEVICE_MODE_STRICT_J2534_1, "/dev/vf4"};
    cPassThruDevice low24{3, cPassThruDevice::DEVICE_MODE_LOW24_TXFLAGS, "/dev/vf4"};
};

} // namespace

// The rows also fix the order of the tests. The message with ProtocolID CAN and 13 bytes breaks
// two rules, and the protocol error is the one reported, so ProtocolID is tested before DataSize.
// The size range counts the four identifier bytes: 4 is an identifier without data, 12 is an
// identifier with eight data bytes.
TEST_F(Checks, WriteCheckByConnectFlags)
{
    struct Case {
        // ConnectFlags of the channel, which decide the identifier widths it accepts; 0 means
        // 11-bit only.
        uint32_t flags;
        PASSTHRU_MSG msg;
        long code;
        std::string text;
    } cases[] = {
        {CAN_ID_BOTH, sized(can_msg(0x7FF, {}, CAN_PS), 8), 0, {}},
        {CAN_ID_BOTH, sized(can_msg(0x1FFFFFFF, {}, CAN_PS, CAN_29BIT_ID), 8), 0, {}},
        {CAN_ID_BOTH, sized(can_msg(0x800, {}, CAN_PS), 8), ERR_INVALID_MSG, kRange11},
        {CAN_ID_BOTH, sized(can_msg(0x20000000, {}, CAN_PS, CAN_29BIT_ID), 8), ERR_INVALID_MSG, kRange29},
        {CAN_29BIT_ID, sized(can_msg(0x10, {}, CAN_PS), 8), ERR_INVALID_MSG, kOnly29},
        {CAN_29BIT_ID, sized(can_msg(0x12345, {}, CAN_PS, CAN_29BIT_ID), 12), 0, {}},
        {0, sized(can_msg(0x10, {}, CAN_PS, CAN_29BIT_ID), 8), ERR_INVALID_MSG, kOnly11},
        {0, sized(can_msg(0x10, {}, CAN_PS), 4), 0, {}},
        {0, sized(can_msg(0x10, {}, CAN_PS), 3), ERR_INVALID_MSG, "DataSize must be between 4 and 12 (was 3)"},
        {0, sized(can_msg(0x10, {}, CAN_PS), 13), ERR_INVALID_MSG, "DataSize must be between 4 and 12 (was 13)"},
        {0, sized(can_msg(0x10, {}, CAN), 13), ERR_MSG_PROTOCOL_ID, "ProtocolID must equal 32772 (was 5)"},
        {0, sized(can_msg(0x10, {}, CAN_PS, 0x10000000), 8), 0, {}}, // TxFlags are not tested in the default mode
    };
    for (const Case& c : cases) {
        // The trace is the expected text, so the rows that expect success all show an empty one.
        SCOPED_TRACE(c.text);
        // Built anew for each row, because the connect flags are given to the constructor.
        cHSCAN channel(&device, 10, CAN_PS, c.flags, 500000);
        const sOutcome got = outcome([&] { channel.quarn_validate_pmsg_for_write(c.msg); });
        EXPECT_EQ(got.code, c.code);
        EXPECT_EQ(got.text, c.text);
        // The periodic check has to give the same text as the write check for each row; an empty
        // text means that it accepted the message.
        EXPECT_EQ(outcome([&] { channel.quarn_validate_pmsg_for_periodic(c.msg); }).text, c.text);
    }
}

TEST_F(Checks, TxFlagsByDeviceMode)
{
    // 0x10000000 is bit 28, which lies above the low 24 bits (0x00FFFFFF). The low-24 device
    // therefore lets it through, while the strict one refuses it.
    const PASSTHRU_MSG bit28 = sized(can_msg(0x10, {}, CAN_PS, 0x10000000), 8);
    cHSCAN inLow24(&low24, 10, CAN_PS, 0, 500000);
    EXPECT_EQ(outcome([&] { inLow24.quarn_validate_pmsg_for_write(bit28); }).code, 0);
    cHSCAN inStrict(&strict, 11, CAN_PS, 0, 500000);
    const sOutcome got = outcome([&] { inStrict.quarn_validate_pmsg_for_write(bit28); });
    EXPECT_EQ(got.code, ERR_INVALID_MSG);
    // Both masks are printed as eight hex digits. The permitted mask holds CAN_29BIT_ID (0x100)
    // although this channel was opened for 11-bit only: the flag mask and the identifier width are
    // separate checks.
    EXPECT_EQ(got.text, "Only TxFlags 00000100 are permitted (bad flags were 10000000)");
    // The permitted flags depend on the channel class as well as on the mode. On the same strict
    // device a single-wire channel accepts the high-voltage flag.
    cSWCAN singleWire(&strict, 12, SW_CAN_PS, 0, 33333);
    const PASSTHRU_MSG highVoltage = sized(can_msg(1, {}, SW_CAN_PS, SW_CAN_HV_TX), 8);
    EXPECT_EQ(outcome([&] { singleWire.quarn_validate_pmsg_for_write(highVoltage); }).code, 0);
}

TEST_F(Checks, AWriteCanKeepTheCheckErrorAndRethrowItUnchanged)
{
    cHSCAN channel(&device, 10, CAN_PS, 0, 500000);
    boost::exception_ptr kept;
    try {
        // 0x800 is one above the 11-bit range, so this call has to throw.
        channel.quarn_validate_pmsg_for_write(sized(can_msg(0x800, {}, CAN_PS), 8));
    } catch (...) {
        // Captured inside the handler, since there is a current exception only while one is being
        // handled. The pointer keeps it alive after the block ends.
        kept = boost::current_exception();
    }
    // Rethrowing an empty pointer is not allowed, so the test stops here if nothing was captured.
    ASSERT_TRUE(kept);
    // outcome() catches by type, so this also proves that the capture kept the exception's class
    // and not just some generic replacement.
    const sOutcome got = outcome([&] { boost::rethrow_exception(kept); });
    EXPECT_EQ(got.code, ERR_INVALID_MSG);
    EXPECT_EQ(got.text, kRange11);
}

TEST_F(Checks, FilterTriggerAndRepeatChecks)
{
    cHSCAN both(&device, 10, CAN_PS, 0, 500000);
    // Two patterns with a DataSize of 1 are equal in size and flags, so the filter check goes on
    // to the identifier.
    const PASSTHRU_MSG one = sized(can_msg(0x7FF, {}, CAN_PS), 1);
    const PASSTHRU_MSG five = sized(can_msg(0x10, {}, CAN_PS), 5);
    // Differs from the five-byte message only in TxFlags, so the pair gets past the size
    // comparison and fails on the flags. Used as both mask and pattern, it gets past that too and
    // fails on the width.
    const PASSTHRU_MSG fiveOther = sized(can_msg(0x10, {}, CAN_PS, CAN_29BIT_ID), 5);
    REPEAT_MSG_SETUP repeat{};
    repeat.RepeatMsgData[0] = sized(can_msg(0x10, {}, CAN_PS), 8);
    // Elements 1 and 2 have different sizes on purpose. The expected text gives the size of
    // element 2 (5) before that of element 1 (4).
    repeat.RepeatMsgData[1] = sized(can_msg(0x10, {}, CAN_PS), 4);
    repeat.RepeatMsgData[2] = sized(can_msg(0x10, {}, CAN_PS), 5);
    // Copied before the changes below, so that the first setup keeps its size mismatch.
    REPEAT_MSG_SETUP repeat29 = repeat;
    repeat29.RepeatMsgData[2].DataSize = 4;
    // Sizes and flags of the two elements now agree, which leaves the 29-bit width as the only
    // thing to refuse on this 11-bit channel.
    repeat29.RepeatMsgData[1].TxFlags = repeat29.RepeatMsgData[2].TxFlags = CAN_29BIT_ID;
    struct Case {
        const char* name;
        // The lambdas refer to the locals above by reference, so those have to stay in scope until
        // the loop has run.
        std::function<void()> check;
        long code;
        std::string text;
    } cases[] = {
        // A one-byte pattern still has its identifier read from Data[0..3].
        {"filter of one byte", [&] { both.quarn_validate_pmsg_for_filter(one, one); }, 0, {}},
        {"filter sizes differ", [&] { both.quarn_validate_pmsg_for_filter(five, one); }, ERR_INVALID_MSG,
         "pMaskMsg->DataSize (5) and pPatternMsg->DataSize (1) must be equal"},
        {"filter flags differ", [&] { both.quarn_validate_pmsg_for_filter(five, fiveOther); }, ERR_INVALID_MSG,
         "pMaskMsg->TxFlags and pPatternMsg->TxFlags must be equal"},
        {"filter width", [&] { both.quarn_validate_pmsg_for_filter(fiveOther, fiveOther); }, ERR_INVALID_MSG,
         "Channel opened for 11-bit-only, cannot create a 29-bit filter"},
        {"trigger 11-bit of 6", [&] {
             // An 11-bit trigger may have 6 bytes, the identifier and two data bytes; a 29-bit one
             // may have 4, the identifier alone. The 29-bit row is reported for its size although
             // the channel is 11-bit only, so size comes before width.
             const PASSTHRU_MSG six = sized(can_msg(1, {}, CAN_PS), 6);
             both.quarn_validate_pmsg_for_sleep_trigger(six, six);
         }, 0, {}},
        {"trigger 11-bit of 7", [&] {
             const PASSTHRU_MSG seven = sized(can_msg(1, {}, CAN_PS), 7);
             both.quarn_validate_pmsg_for_sleep_trigger(seven, seven);
         }, ERR_INVALID_MSG, "DataSize must be between 1 and 6 (was 7)"},
        {"trigger 29-bit of 5", [&] { both.quarn_validate_pmsg_for_sleep_trigger(fiveOther, fiveOther); },
         ERR_INVALID_MSG, "DataSize must be between 1 and 4 (was 5)"},
        {"repeat sizes, mask first", [&] { both.quarn_validate_pmsgsetup_for_repeat(repeat); }, ERR_INVALID_MSG,
         "pMaskMsg->DataSize (5) and pPatternMsg->DataSize (4) must be equal"},
        {"repeat pattern width", [&] { both.quarn_validate_pmsgsetup_for_repeat(repeat29); }, ERR_INVALID_MSG,
         "Channel opened for 11-bit-only, cannot establish a 29-bit filter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const sOutcome got = outcome(c.check);
        EXPECT_EQ(got.code, c.code);
        EXPECT_EQ(got.text, c.text);
    }
}

// The accepted rates depend on the class: 83333 suits all three, while 500000 is refused by the
// fault-tolerant class. The device mode matters too, as the strict row shows.
TEST_F(Checks, RatesAndConnectFlagsAtConstruction)
{
    struct Case {
        const char* name;
        // Each lambda creates a temporary channel that is destroyed at once, so the rows can share
        // channel ID 1.
        std::function<void()> construct;
        long code;
        std::string text;
    } cases[] = {
        {"HS 500000", [&] { cHSCAN(&device, 1, CAN_PS, 0, 500000); }, 0, {}},
        {"FT 500000", [&] { cFTCAN(&device, 1, FT_CAN_PS, 0, 500000); }, ERR_INVALID_BAUDRATE,
         "Invalid baudrate 500000"},
        {"SW 83333", [&] { cSWCAN(&device, 1, SW_CAN_PS, 0, 83333); }, 0, {}},
        {"FT 83333", [&] { cFTCAN(&device, 1, FT_CAN_PS, 0, 83333); }, 0, {}},
        {"HS 83333", [&] { cHSCAN(&device, 1, CAN_PS, 0, 83333); }, 0, {}},
        {"SW 100000", [&] { cSWCAN(&device, 1, SW_CAN_PS, 0, 100000); }, ERR_INVALID_BAUDRATE,
         "Invalid baudrate 100000"},
        {"strict HS 1000000", [&] { cHSCAN(&strict, 1, CAN_PS, 0, 1000000); }, ERR_INVALID_BAUDRATE,
         "Invalid baudrate 1000000"},
        {"sniff and restart flags", [&] { cHSCAN(&device, 1, CAN_PS, ZR_SNIFF_MODE | ZR_CAN_RESTART_DISABLE, 500000); },
         0, {}},
        {"other flag", [&] { cHSCAN(&device, 1, CAN_PS, 0x200, 500000); }, ERR_INVALID_FLAGS,
         "CAN_ID_BOTH and CAN_29BIT_ID are the only valid ConnectFlags"},
        {"flags without rate", [&] { cFTCAN(&device, 1, FT_CAN_PS, 0x1); }, ERR_INVALID_FLAGS,
         "CAN_ID_BOTH and CAN_29BIT_ID are the only valid ConnectFlags"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const sOutcome got = outcome(c.construct);
        EXPECT_EQ(got.code, c.code);
        EXPECT_EQ(got.text, c.text);
    }
}

TEST_F(Checks, ConfigurationValuesRefusedBeforeAnyRequest)
{
    // The device was never opened: a request would fail otherwise than these checks.
    cHSCAN hs(&device, 10, CAN_PS, 0, 500000);
    // Opened at 33333, a rate this class accepts, so that the later refusal of 500000 comes from
    // the setter.
    cFTCAN ft(&device, 11, FT_CAN_PS, 0, 33333);
    struct Case {
        const char* name;
        // The setter reports a bad rate as ERR_INVALID_IOCTL_VALUE, whereas the constructor gives
        // ERR_INVALID_BAUDRATE with the same text. A parameter that the class does not have is
        // ERR_NOT_SUPPORTED whatever its value.
        std::function<void()> set;
        long code;
        std::string text;
    } cases[] = {
        {"loopback 2", [&] { hs.quarn_setvalue(e_ioctl_config(LOOPBACK), 2); }, ERR_INVALID_IOCTL_VALUE,
         "3=2 invalid. Acceptable values: 0, and 1"},
        {"warn limit 0", [&] { hs.quarn_setvalue(e_ioctl_config(ZR_PARAM_CAN_WARN_LIMIT), 0); },
         ERR_INVALID_IOCTL_VALUE, "65546=0 invalid. Must be between 1 and 255"},
        {"warn limit 256", [&] { hs.quarn_setvalue(e_ioctl_config(ZR_PARAM_CAN_WARN_LIMIT), 256); },
         ERR_INVALID_IOCTL_VALUE, "65546=256 invalid. Must be between 1 and 255"},
        {"sync jump width 101", [&] { hs.quarn_setvalue(e_ioctl_config(SYNC_JUMP_WIDTH), 101); },
         ERR_INVALID_IOCTL_VALUE, "24=101 invalid. Must be between 0 and 100"},
        {"fault-tolerant 500000", [&] { ft.quarn_setvalue(e_ioctl_config(DATA_RATE), 500000); },
         ERR_INVALID_IOCTL_VALUE, "Invalid baudrate 500000"},
        {"not a CAN parameter", [&] { hs.quarn_setvalue(e_ioctl_config(ISO15765_BS), 1); }, ERR_NOT_SUPPORTED,
         "Invalid parameter 30:ISO15765_BS"},
        {"single-wire only", [&] { hs.quarn_setvalue(e_ioctl_config(SW_CAN_RES_SWITCH), 1); }, ERR_NOT_SUPPORTED,
         "Invalid parameter 32786:SW_CAN_RES_SWITCH"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const sOutcome got = outcome(c.set);
        EXPECT_EQ(got.code, c.code);
        EXPECT_EQ(got.text, c.text);
    }
    // Run outside outcome(), so an exception would fail the test. It succeeds on a device that was
    // never opened, which shows that loopback is kept in the channel and needs no request.
    hs.quarn_setvalue(e_ioctl_config(LOOPBACK), 1);
    uint32_t value = 0;
    hs.quarn_getvalue(e_ioctl_config(LOOPBACK), value);
    EXPECT_EQ(value, 1u);
    EXPECT_TRUE(hs.loopbackEnabled);
}

TEST(CheckTexts, ValueListsAndRanges)
{
    cPassThruDevice device{1, cPassThruDevice::DEVICE_MODE_DEFAULT, "/dev/vf4"};
    cHSCAN channel(&device, 10, CAN_PS, 0, 500000);
    const uint32_t three[] = {0, 1, 2};
    const uint32_t single[] = {7};
    // The arguments are parameter, value, count and list. With three values the text has commas
    // and an "and" before the last; a single value stands alone.
    EXPECT_EQ(outcome([&] { channel.enforce_ioctl_values(5, 9, 3, three); }).text,
              "5=9 invalid. Acceptable values: 0, 1, and 2");
    EXPECT_EQ(outcome([&] { channel.enforce_ioctl_values(5, 9, 1, single); }).text,
              "5=9 invalid. Acceptable values: 7");
    EXPECT_EQ(outcome([&] { channel.enforce_ioctl_values(5, 2, 3, three); }).code, 0);
    EXPECT_EQ(outcome([&] { channel.enforce_ioctl_minmax(21, 101, 0, 100); }).text,
              "21=101 invalid. Must be between 0 and 100");
    // Both ends of the range are allowed: 100 passes here and 101 was refused above.
    EXPECT_EQ(outcome([&] { channel.enforce_ioctl_minmax(21, 100, 0, 100); }).code, 0);
    EXPECT_TRUE(check_minmax(0, 0, 1));
    // The first 3 is the value and the second is the count. The list holds 0, 1 and 2, so the
    // value is not found.
    EXPECT_FALSE(check_values(3, 3, three));
}

TEST(FrameBuilders, RefuseWhatTheirFieldsCannotCarry)
{
    cPassThruDevice device{1, cPassThruDevice::DEVICE_MODE_DEFAULT, "/dev/vf4"};
    cHSCAN channel(&device, 10, CAN_PS, 0, 500000);
    const quarn_address at{0x00, 0x05};
    // 256 is the first size that does not fit in one byte; cut to a byte it would read as 0.
    PASSTHRU_MSG big = sized(can_msg(1, {}, CAN_PS), 256);
    REPEAT_MSG_SETUP repeat{};
    repeat.RepeatMsgData[0] = big;
    uint32_t id = 0;
    // Refused before any request: an unopened device could not have answered one.
    EXPECT_EQ(outcome([&] { channel.cPassThruChannel::quarn_start_periodic_msg(at, big, 100, 1); }).code,
              ERR_INVALID_MSG);
    EXPECT_EQ(outcome([&] { channel.cPassThruChannel::quarn_start_repeat_msg(at, repeat, 1); }).code,
              ERR_INVALID_MSG);
    EXPECT_EQ(outcome([&] { channel.quarn_start_passblock_filter(PASS_FILTER, big, big, id); }).code,
              ERR_INVALID_MSG);
    // A message larger than a device record ends the batch before it.
    PASSTHRU_MSG huge = sized(can_msg(1, {}, CAN_PS), 4097);
    // Unlike the builders above, the outbound ones report an oversized message through their
    // result. They are called without outcome(), so a throw would fail the test.
    EXPECT_EQ(channel.cPassThruChannel::quarn_outbound_as_many_as_possible(at, &huge, 1, 1, 0), -1);
    EXPECT_EQ(channel.cPassThruChannel::quarn_outbound_one_piece(at, &huge, 1, 1, 0), -1);
}
