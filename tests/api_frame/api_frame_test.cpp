// The export frame and the two exports that need no device, through the exported C functions.
#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "j2534.h"
#include "pt_chan_can.h"
#include "pt_device.h"
#include "pt_export.h"
#include "pt_responses.h"
#include "pt_wire.h"
#include "unowned.h"

namespace {

// A nonzero pattern, so that a stray NUL shows up in a filled buffer as clearly as a stray letter
// does.
constexpr unsigned char kFill = 0x55;

// Fetches the text the way a caller would, through the export and an 80-byte buffer. strnlen keeps
// the copy inside the buffer even if no NUL was written. Reading leaves the text as it is, so a
// test may call this more than once after a failure.
std::string last_error()
{
    char buffer[80];
    EXPECT_EQ(PassThruGetLastError(buffer), STATUS_NOERROR);
    return std::string(buffer, strnlen(buffer, sizeof buffer));
}

// Compares with kFill, so the caller has to memset the buffer before the call under test. The cast
// makes the comparison independent of whether char is signed, and a size of 0 counts as untouched.
bool untouched(const char* buffer, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        if (static_cast<unsigned char>(buffer[i]) != kFill)
            return false;
    return true;
}

// Runs body inside an export frame without an undo action and hands back the code the frame made
// of whatever body threw. The text stays behind in quarnDLL, where last_error() picks it up, so
// read it before the next frame runs.
int32_t run_failing(const std::function<void()>& body)
{
    return export_frame(entry_line("** PTTest(%lu)", 1u), body);
}

// A device registered under DeviceID 7, and a channel of it under ChannelID 8.
struct RegisteredDevice : ::testing::Test {
    // Starts out not connected, which DeviceMustBeConnected relies on; tests that need a
    // connection set the state themselves. It is declared before the channel because the channel's
    // constructor takes its address, and members are destroyed in reverse order.
    cPassThruDevice device{7, cPassThruDevice::DEVICE_MODE_DEFAULT, "/dev/vf4"};
    // Pin-selectable: constructed without any firmware request.
    cHSCAN channel{&device, 8, CAN_PS, 0, 500000};

    // Builds a channel that passes each check step once the device is connected: pins 6 and 14
    // set, and awake. The registry entries refer to members of this fixture, so they may not
    // outlive it; TearDown takes them out again.
    void SetUp() override
    {
        channel.owner = &device;
        channel.channelId = 8;
        channel.awake = 1;
        channel.pins = {6, 14};
        quarnDLL.add_device(7, unowned<cPassThruDevice>(device));
        quarnDLL.add_channel(8, unowned<cPassThruChannel>(channel));
    }
    // quarnDLL is shared by the whole program. An entry left here would point at a destroyed
    // fixture and would make IDs 7 and 8 known to later tests. The channel goes before the device
    // it belongs to, the reverse of SetUp.
    void TearDown() override
    {
        quarnDLL.remove_channel(8);
        quarnDLL.remove_device(7);
    }
};

} // namespace

// Expects the text that stands before any export has replaced it. Even a successful frame leaves
// "No error in __FUNCTION__()" instead, so no framed call may come before this test in the same
// process.
TEST(LastError, InitialTextWithZeroFillAndReadingKeepsIt)
{
    char buffer[96];
    memset(buffer, kFill, sizeof buffer);
    ASSERT_EQ(PassThruGetLastError(buffer), STATUS_NOERROR);
    EXPECT_STREQ(buffer, "No Error");
    // The text takes indexes 0 to 7, so indexes 8 to 79 must all be zero, not just the terminator.
    // The 16 bytes behind them must still hold kFill.
    for (size_t i = strlen("No Error"); i < 80; ++i)
        ASSERT_EQ(buffer[i], 0) << i;
    EXPECT_TRUE(untouched(buffer + 80, sizeof buffer - 80)) << "wrote past the 80-byte buffer";
    EXPECT_EQ(last_error(), "No Error");
}

// The ReadVersion failure plants a known text first. The null call then reports its error by
// return code alone: its own failure must not replace the text the caller still wants to read.
TEST(LastError, NullBufferReturns4AndLeavesTheText)
{
    char fw[80], dll[80], api[80];
    ASSERT_EQ(PassThruReadVersion(5, fw, dll, api), ERR_INVALID_DEVICE_ID);
    EXPECT_EQ(PassThruGetLastError(nullptr), ERR_NULL_PARAMETER);
    EXPECT_EQ(last_error(), "DeviceID 5 is invalid");
}

// 79 characters and the NUL fill the 80 bytes exactly, so 21 of the 100 letters are dropped and
// the bytes at 80 to 95 keep their fill.
TEST(LastError, LongTextReachesCallerAs79CharactersAndNul)
{
    run_failing([] { j2534_fail(ERR_FAILED, std::string(100, 'a')); });
    char buffer[96];
    memset(buffer, kFill, sizeof buffer);
    ASSERT_EQ(PassThruGetLastError(buffer), STATUS_NOERROR);
    EXPECT_EQ(std::string(buffer), std::string(79, 'a'));
    EXPECT_TRUE(untouched(buffer + 80, sizeof buffer - 80)) << "wrote past the 80-byte buffer";
}

// The earlier failure is planted so that a frame which merely left the text alone would be
// noticed. The expected text holds the word __FUNCTION__ literally; no function name is put in its
// place.
TEST(Frame, SuccessfulCallLeavesTheResetText)
{
    quarnDLL.SetPTLastErrString("an earlier failure");
    EXPECT_EQ(export_frame(entry_line("** PTTest(%p)", "text"), [] {}), STATUS_NOERROR);
    EXPECT_EQ(last_error(), "No error in __FUNCTION__()");
}

TEST(Frame, EveryThrownObjectBecomesCodeAndText)
{
    static char firmwareResponse[kGeneralResponseSize + sizeof "abc"] = {};
    struct Case {
        const char* name;
        std::function<void()> body;
        int32_t code;
        std::string text;
    } cases[] = {
        {"j2534 rule", [] { j2534_fail(ERR_INVALID_FLAGS, boost::format("Invalid flags %#x") % 0x40u); },
         ERR_INVALID_FLAGS, "Invalid flags 0x40"},
        {"disconnect without device", [] { throw quarnErrorDisconnect(nullptr); }, ERR_DEVICE_NOT_CONNECTED,
         "Device not connected or connection broken"},
        {"firmware refusal",
         [] {
             encode_text_response(reinterpret_cast<uint8_t*>(firmwareResponse), sizeof firmwareResponse,
                                  wireframe_header_t{}, 1, "abc");
             throw quarnError(nullptr, reinterpret_cast<const resp_general_t*>(firmwareResponse),
                              sizeof firmwareResponse);
         },
         ERR_NOT_SUPPORTED, "Firmware error 1 'abc'"},
        {"thread", [] { throw quarnErrorThread(nullptr, __FILE__, __LINE__, __func__, 22); }, ERR_FAILED,
         "Error in threading"},
        {"standard exception", [] { throw std::runtime_error("x"); }, ERR_FAILED, "System error 'x'"},
        {"out of memory", [] { throw std::bad_alloc(); }, ERR_FAILED, "System error 'std::bad_alloc'"},
        {"anything else", [] { throw 42; }, ERR_FAILED, "System error 'unknown exception'"},
        {"required pointer", [] { require_pointer(nullptr, "pChannelID"); }, ERR_NULL_PARAMETER,
         "Parameter pChannelID cannot be NULL"},
        {"pointer that must be absent", [] { static int x; require_null(&x, "pOutput"); }, ERR_FAILED,
         "Parameter pOutput must be NULL"},
        {"unknown channel", [] { channel_check(9, channel_check_steps::awake); }, ERR_INVALID_CHANNEL_ID,
         "ChannelID 9 is invalid"},
        {"overlong text", [] { j2534_fail(ERR_FAILED, std::string(200, 'y')); }, ERR_FAILED,
         std::string(79, 'y')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run_failing(c.body), c.code) << c.name;
        EXPECT_EQ(last_error(), c.text) << c.name;
    }
    // Lengths beyond the caller's 79 characters are kept inside.
    EXPECT_EQ(quarnDLL.last_error().size(), 127u);
    require_pointer(&cases, "pMsg");
    require_null(nullptr, "pInput");
}

// The same counter serves both calls: it must still be 0 after the body that returns and exactly 1
// after the one that throws, so undo runs once and only on the failing path.
TEST(Frame, UndoRunsOnlyAfterAFailure)
{
    int undone = 0;
    export_frame(entry_line("++ PTTest()"), [] {}, [&] { ++undone; });
    EXPECT_EQ(undone, 0);
    EXPECT_EQ(export_frame(entry_line("++ PTTest()"), [] { throw 1; }, [&] { ++undone; }), ERR_FAILED);
    EXPECT_EQ(undone, 1);
}

// The call with three null pointers must also answer ERR_INVALID_DEVICE_ID, which shows that the
// ID is looked up before any pointer is checked. With real buffers nothing may be written to them.
TEST(DeviceCheck, UnknownDeviceIDsAnswerBeforeAnyArgument)
{
    // 0xFFFFFFFF has to appear in the text as 4294967295, so the ID must be printed as unsigned
    // and not as -1.
    for (uint32_t id : {0u, 5u, 0xFFFFFFFFu}) {
        char fw[80], dll[80], api[80];
        memset(fw, kFill, sizeof fw);
        memset(dll, kFill, sizeof dll);
        memset(api, kFill, sizeof api);
        EXPECT_EQ(PassThruReadVersion(id, fw, dll, api), ERR_INVALID_DEVICE_ID);
        EXPECT_EQ(last_error(), "DeviceID " + std::to_string(id) + " is invalid");
        EXPECT_TRUE(untouched(fw, 80) && untouched(dll, 80) && untouched(api, 80));
        EXPECT_EQ(PassThruReadVersion(id, nullptr, nullptr, nullptr), ERR_INVALID_DEVICE_ID);
    }
}

// Separates the two lookups: device_check_known returns a registered device even while it is
// disconnected, whereas device_check answers only after the state has been set to connected. Both
// are called without a frame, so an exception would fail the test.
TEST_F(RegisteredDevice, DeviceMustBeConnected)
{
    char fw[80], dll[80], api[80];
    EXPECT_EQ(PassThruReadVersion(7, fw, dll, api), ERR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(last_error(), "Device not connected or connection broken");
    EXPECT_EQ(device_check_known(7), &device);
    device.state.setDeviceStateConnected();
    EXPECT_EQ(device_check(7), &device);
}

// The device is connected first, as otherwise ERR_DEVICE_NOT_CONNECTED would hide the pointer
// checks. When several pointers are null the first in parameter order is named: firmware, then
// DLL, then API.
TEST_F(RegisteredDevice, ReadVersionNullChecksInOrder)
{
    device.state.setDeviceStateConnected();
    char fw[80], dll[80], api[80];
    struct Case {
        char* fw;
        char* dll;
        char* api;
        const char* text;
    } cases[] = {
        {nullptr, nullptr, nullptr, "Parameter pFirmwareVersion cannot be NULL"},
        {fw, nullptr, nullptr, "Parameter pDllVersion cannot be NULL"},
        {nullptr, dll, api, "Parameter pFirmwareVersion cannot be NULL"},
        {fw, dll, nullptr, "Parameter pApiVersion cannot be NULL"},
    };
    for (const Case& c : cases) {
        // Filled afresh for each row. A row that passes only some of the buffers must leave those
        // unwritten too, so all pointers have to be checked before the first version text is
        // copied.
        memset(fw, kFill, sizeof fw);
        memset(dll, kFill, sizeof dll);
        memset(api, kFill, sizeof api);
        EXPECT_EQ(PassThruReadVersion(7, c.fw, c.dll, c.api), ERR_NULL_PARAMETER) << c.text;
        EXPECT_EQ(last_error(), c.text);
        EXPECT_TRUE(untouched(fw, 80) && untouched(dll, 80) && untouched(api, 80)) << c.text;
    }
}

// `last` names the furthest step to be checked, in the order known, connected, pins, awake. Rows
// with several things wrong pin down that order: disconnected, without pins and asleep reports the
// connection. One nonzero pin of the two, {0, 7} or {7, 0}, is enough for the pins step.
TEST_F(RegisteredDevice, ChannelCheckStepsInOrder)
{
    struct Case {
        bool connected;
        quarn_pins_t pins;
        uint32_t awake;
        channel_check_steps last;
        int32_t code;
        const char* text;
    } cases[] = {
        {false, {0, 0}, 0, channel_check_steps::known, STATUS_NOERROR, "No error in __FUNCTION__()"},
        {false, {0, 0}, 0, channel_check_steps::awake, ERR_DEVICE_NOT_CONNECTED,
         "Device not connected or connection broken"},
        {true, {0, 0}, 0, channel_check_steps::connected, STATUS_NOERROR, "No error in __FUNCTION__()"},
        {true, {0, 0}, 0, channel_check_steps::awake, ERR_PIN_INVALID, "Need to set J1962_PINS first"},
        {true, {0, 7}, 0, channel_check_steps::pins, STATUS_NOERROR, "No error in __FUNCTION__()"},
        {true, {7, 0}, 0, channel_check_steps::awake, ERR_FAILED,
         "Channel is still asleep, setup then call PassThruActivate"},
        {true, {6, 14}, 1, channel_check_steps::awake, STATUS_NOERROR, "No error in __FUNCTION__()"},
    };
    for (const Case& c : cases) {
        // Connection, pins and awake are all set for each row because the fixture's objects are
        // shared by the whole loop; nothing may carry over from the row before.
        if (c.connected)
            device.state.setDeviceStateConnected();
        else
            device.state.deviceState = DEVICE_NOT_CONNECTED;
        channel.pins = c.pins;
        channel.awake = c.awake;
        // Stays null when channel_check throws, since the assignment is then never reached. The
        // last expectation of the loop depends on that.
        cPassThruChannel* found = nullptr;
        EXPECT_EQ(export_frame(entry_line("-- PTTest(%lu)", 8u), [&] { found = channel_check(8, c.last); }), c.code)
            << c.text;
        EXPECT_EQ(last_error(), c.text);
        EXPECT_EQ(found, c.code == STATUS_NOERROR ? &channel : nullptr);
    }
}

// Runs f with the leak checker, when there is one, looking away.
template <typename F>
void ignore_leaks_while(F f)
{
#if defined(__SANITIZE_ADDRESS__)
    // The two calls have to balance, so f must return normally: an exception would skip the second
    // one and leave the checker off for this thread.
    __lsan_disable();
    f();
    __lsan_enable();
#else
    f();
#endif
}

// Needs TROVEX_BUILD_DIR to point at a finished build. The two hidden names are the mangled forms
// of device_check(unsigned) and of check_minmax with three unsigned arguments. They have to follow
// any change of those signatures, because dlsym also returns null for a name that does not exist
// at all.
TEST(Exports, PlainSymbolsAndObjectsOfTheLibrary)
{
    // Asserted before use, because building a std::string from a null pointer is undefined
    // behaviour.
    const char* dir = getenv("TROVEX_BUILD_DIR");
    ASSERT_NE(dir, nullptr);
    const std::string path = std::string(dir) + "/sim/libtrovex.so";
    // A copy of its own beside this program's internals: only the exported names are seen.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // RTLD_NOW resolves the library's functions while it loads, so an unresolved one ends the test
    // here with its name in dlerror() and not later at a call.
    ASSERT_NE(library, nullptr) << dlerror();
    // Unmangled names, as a caller of the J2534 interface looks them up.
    for (const char* name :
         {"PassThruOpen", "PassThruReopen", "PassThruClose", "PassThruSetProgrammingVoltage", "PassThruConnect",
          "PassThruReconnect", "PassThruDisconnect", "PassThruActivate", "PassThruDetachAndSleep",
          "PassThruSetSleepMode", "PassThruReadMsgs", "PassThruWriteMsgs", "PassThruStartPeriodicMsg",
          "PassThruStopPeriodicMsg", "PassThruStartMsgFilter", "PassThruStopMsgFilter", "PassThruReadVersion",
          "PassThruGetLastError", "PassThruIoctl", "quarnDLL", "LogFile", "_vsnprintf_s", "strncpy_s"})
        EXPECT_NE(dlsym(library, name), nullptr) << name;
    // Internal names stay hidden, so a caller's own device_check or check_minmax never meets ours.
    for (const char* name : {"_Z12device_checkj", "_Z12check_minmaxjjj"})
        EXPECT_EQ(dlsym(library, name), nullptr) << name;
    // The copy's registry keeps what it must not destroy at unload on purpose.
    ignore_leaks_while([&] { dlclose(library); });
}
