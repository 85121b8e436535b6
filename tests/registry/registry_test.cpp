// The handle rule, the error family and the connection state.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "j2534.h"
#include "pt_device.h"
#include "pt_responses.h"
#include "pt_dll.h"
#include "pt_error.h"
#include "pt_threadsafety.h"
#include "pt_wire.h"

// allocate_handle counts up from the stored next value and passes over 0 and the keys already in
// the given map. In the last case 0xFFFFFFFE is issued, 0xFFFFFFFF is held, 0 is skipped and 1 is
// held, so 2 and 3 follow.
TEST(Handles, OneCounterSkipsZeroAndKeysOfTheTargetMap)
{
    struct Case {
        const char* name;
        uint32_t next;
        std::vector<uint32_t> inUse;
        std::vector<uint32_t> issued;
    } cases[] = {
        {"first of a process", 0, {}, {1, 2, 3}},
        {"held keys skipped", 0, {1, 3}, {2, 4, 5}},
        {"wrap skips 0 and held keys", 0xFFFFFFFE, {0xFFFFFFFF, 1}, {0xFFFFFFFE, 2, 3}},
    };
    for (const Case& c : cases) {
        quarnDLL.set_next_handle(c.next);
        std::map<uint32_t, int> target;
        for (uint32_t key : c.inUse)
            target[key] = 0;
        for (uint32_t expected : c.issued) {
            const uint32_t handle = quarnDLL.allocate_handle(target);
            EXPECT_EQ(handle, expected) << c.name;
            target[handle] = 0;
        }
    }
}

// Three empty maps still get 1, 2 and 3, because the counter belongs to quarnDLL and not to a map.
// The values assume that no handle has been issued in this process before.
TEST(Handles, KindsShareOneSequence)
{
    std::map<uint32_t, int> devices, channels, filters;
    EXPECT_EQ(quarnDLL.allocate_handle(devices), 1u);
    EXPECT_EQ(quarnDLL.allocate_handle(channels), 2u);
    EXPECT_EQ(quarnDLL.allocate_handle(filters), 3u);
}

TEST(Errors, FirmwareRefusalReadsOnlyTheReceivedBytes)
{
    struct Case {
        const char* name;
        uint32_t retval;
        std::string payload; // the text after the general response, as received
        size_t length;       // bytes received
        long code;
        const char* text;
    } cases[] = {
        {"not supported", 1, std::string("abc", 4), kGeneralResponseSize + 4, ERR_NOT_SUPPORTED,
         "Firmware error 1 'abc'"},
        {"other refusal", 10, std::string("abc", 4), kGeneralResponseSize + 4, ERR_FAILED,
         "Firmware error 10 'abc'"},
        {"text without NUL", 7, "abcdef", kGeneralResponseSize + 3, ERR_FAILED, "Firmware error 7 'abc'"},
        {"no text", 7, "", kGeneralResponseSize, ERR_FAILED, "Firmware error 7 ''"},
        {"retval cut off", 1, "", kRespGeneralMinSize - 2, ERR_FAILED, "Firmware error 0 ''"},
        {"long text cut", 7, std::string(300, 'z'), kGeneralResponseSize + 300, ERR_FAILED, nullptr},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> full(kGeneralResponseSize + c.payload.size() + 1);
        full.resize(encode_text_response(full.data(), full.size(), wireframe_header_t{}, c.retval, c.payload.c_str()));
        ASSERT_GE(full.size(), c.length) << c.name;
        // Exactly the received bytes on the heap, so a read past them is caught.
        std::vector<char> received(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(c.length));
        quarnError error(nullptr, reinterpret_cast<const resp_general_t*>(received.data()), c.length);
        EXPECT_EQ(error.code, c.code) << c.name;
        EXPECT_FALSE(error.broken) << c.name;
        if (c.text)
            EXPECT_STREQ(error.text, c.text) << c.name;
        else
            EXPECT_EQ(error.text, "Firmware error 7 '" + std::string(127 - 18, 'z')) << c.name;
    }
}

// Streaming past 127 characters cuts the text without an error. A copy to the base type keeps
// code, flag and text, and as that text is already full, "more" finds no room. what() gives a
// fixed hint that does not depend on the text.
TEST(Errors, StreamedTextIsCutAt127AndCopiesKeepIt)
{
    j2534Error error(nullptr, ERR_INVALID_MSG);
    error.stream << std::string(200, 'm');
    EXPECT_EQ(std::string(error.text), std::string(127, 'm'));

    quarnErrorBase copy(error);
    copy.stream << "more";
    EXPECT_EQ(std::string(copy.text), std::string(127, 'm'));
    EXPECT_EQ(copy.code, ERR_INVALID_MSG);
    EXPECT_FALSE(copy.broken);
    EXPECT_STREQ(copy.what(), "PassThru API error. Call GetErrString for details.");
}

TEST(Errors, FixedCodesTextsAndFlags)
{
    quarnErrorDisconnect lost(nullptr);
    EXPECT_TRUE(lost.broken);
    EXPECT_EQ(lost.code, ERR_DEVICE_NOT_CONNECTED);
    EXPECT_STREQ(lost.text, "Device not connected or connection broken");

    // The line and the error number are kept in fields, while the text stays general.
    quarnErrorThread thread(nullptr, "file.cpp", 12, "wait", 22);
    EXPECT_FALSE(thread.broken);
    EXPECT_EQ(thread.code, ERR_FAILED);
    EXPECT_STREQ(thread.text, "Error in threading");
    EXPECT_EQ(thread.line, 12);
    EXPECT_EQ(thread.error, 22);

    quarnError plain(nullptr);
    EXPECT_EQ(plain.code, ERR_FAILED);
    EXPECT_STREQ(plain.text, "");
}

TEST(SetPTErr, TextsAndCodes)
{
    EXPECT_EQ(quarnDLL.SetPTErr(quarnErrorDisconnect(nullptr)), ERR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(quarnDLL.last_error(), "Device not connected or connection broken");
    EXPECT_EQ(quarnDLL.SetPTErr(std::runtime_error("x")), ERR_FAILED);
    EXPECT_EQ(quarnDLL.last_error(), "System error 'x'");
    // The limit includes the prefix: "System error '" is 14 characters, which leaves room for 113
    // of the 300 letters.
    EXPECT_EQ(quarnDLL.SetPTErr(std::runtime_error(std::string(300, 'w'))), ERR_FAILED);
    EXPECT_EQ(quarnDLL.last_error().size(), 127u);
    EXPECT_EQ(quarnDLL.SetPTErrUnknown(), ERR_FAILED);
    EXPECT_EQ(quarnDLL.last_error(), "System error 'unknown exception'");
}

// A lost connection reaching the caller leaves the device's state in the log, then marks it broken.
TEST(SetPTErr, LostConnectionDumpsTheDeviceWhenDebugging)
{
    std::ostream* const log = quarnDLL.logStream;
    for (const bool debugging : {false, true}) {
        cPassThruDevice device(1, cPassThruDevice::DEVICE_MODE_DEFAULT, "/dev/vf4");
        std::ostringstream os;
        quarnDLL.logStream = &os;
        quarnDLL.debugEnabled = debugging;
        EXPECT_EQ(quarnDLL.SetPTErr(quarnErrorDisconnect(&device)), ERR_DEVICE_NOT_CONNECTED);
        // Both settings belong to the shared quarnDLL, so they are put back before the checks; os
        // is gone after this pass and must not stay behind as the log.
        quarnDLL.debugEnabled = false;
        quarnDLL.logStream = log;
        EXPECT_EQ(device.state.deviceState, DEVICE_CONNECTION_BROKEN);
        if (debugging) {
            // rfind with position 0 can match at the start only, which makes this a prefix test.
            EXPECT_EQ(os.str().rfind("----\nDevice: ", 0), 0u) << os.str();
            // The dump shows state 0 although the device ends up broken, which pins the order: the
            // log is written before the state changes.
            EXPECT_NE(os.str().find("DeviceState 0:DEVICE_NOT_CONNECTED"), std::string::npos) << os.str();
        } else {
            EXPECT_EQ(os.str(), "");
        }
    }
    // A rule broken by the caller is no lost connection.
    cPassThruDevice device(1, cPassThruDevice::DEVICE_MODE_DEFAULT, "/dev/vf4");
    EXPECT_EQ(quarnDLL.SetPTErr(j2534Error(&device, ERR_NULL_PARAMETER)), ERR_NULL_PARAMETER);
    EXPECT_EQ(device.state.deviceState, DEVICE_NOT_CONNECTED);
}

// A state word without a name, such as 7, still prints its number, followed by ?status?.
TEST(ConnectionState, PrinterAndConnect)
{
    cPassThruState state(nullptr);
    struct Case {
        uint32_t word;
        const char* text;
    } cases[] = {
        {0, "0:DEVICE_NOT_CONNECTED"},
        {1, "1:DEVICE_CONNECTED"},
        {2, "2:DEVICE_CONNECTION_BROKEN"},
        {7, "7:?status?"},
    };
    for (const Case& c : cases) {
        state.deviceState = c.word;
        std::ostringstream os;
        os << state;
        EXPECT_EQ(os.str(), c.text);
    }
    state.deviceState = DEVICE_NOT_CONNECTED;
    state.setDeviceStateConnected();
    EXPECT_EQ(state.deviceState, DEVICE_CONNECTED);
}

// The writer takes the map's lock for each insert, while the lookups run without a guard of their
// own. Key 999 goes in last, so a lookup may see nullptr or the stored pointer, and after the join
// it has to find the pointer.
TEST(MapThreadsafe, LookupsBesideWriters)
{
    map_threadsafe<uint32_t, int*> map;
    int value = 0;
    EXPECT_EQ(map.find_threadsafe(3), nullptr);
    std::thread writer([&] {
        for (uint32_t i = 0; i < 1000; ++i) {
            held_lock<Lock> guard(map);
            map[i] = &value;
        }
    });
    for (int i = 0; i < 1000; ++i) {
        int* found = map.find_threadsafe(999);
        EXPECT_TRUE(found == nullptr || found == &value);
    }
    writer.join();
    EXPECT_EQ(map.find_threadsafe(999), &value);
    // The lookup left the map unlocked.
    map.lock();
    map.unlock();
}
