// A channel or device removed while other threads are inside it: every call blocked on it returns
// at once, with what it had already taken and the status the same call gets after the removal,
// and nothing crashes, hangs or answers from a destroyed object. Each pair of (blocked call,
// removing call) runs many times with the removal at different moments, so that it meets the
// call before, while and after it blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "can_msg.h"
#include "fw_interface.h"
#include "j2534.h"
#include "last_error.h"
#include "open_devices.h"
#include "pt_chan_normal.h"
#include "pt_dll.h"
#include "sim_link.h"
#include "temp_root.h"

using namespace std::chrono_literals;

namespace {

// A blocked call's own limit: far beyond the bound within which a woken call must return.
constexpr uint32_t kLongWait = 20000;
constexpr auto kWoken = 5s;
// How long after the blocked call starts the removal comes.
constexpr std::chrono::milliseconds kDelays[] = {0ms, 1ms, 5ms, 20ms, 100ms};
constexpr int kRounds = 6;

enum class eRemoval { disconnect, close, closeTwice };

struct sOutcome {
    int32_t code = -1;
    uint32_t count = 0;
};

class Removal : public ::testing::Test {
public:
    void SetUp() override { ::setenv(sim_link::kRootVariable, root.path.c_str(), 1); }
    void TearDown() override
    {
        close_open_devices();
        iface.reset();
    }

    // A fresh interface with the device open and a CAN channel on it.
    void start()
    {
        close_open_devices();
        iface.reset();
        iface = std::make_unique<cSimulatedInterface>(root.path);
        ASSERT_EQ(PassThruOpen(nullptr, &deviceId), STATUS_NOERROR) << last_error();
        ASSERT_EQ(PassThruConnect(deviceId, CAN, 0, 500000, &channelId), STATUS_NOERROR) << last_error();
        address = dynamic_cast<cPassThruChannelNormal*>(quarnDLL.find_channel(channelId).get())->address;
    }

    void silence(uint16_t command)
    {
        sAnswerRule rule;
        rule.command = command;
        rule.action = sAnswerRule::eAction::silent;
        iface->fw().add_rule(rule);
    }

    // Two received messages, in the channel's queue once the round trip after them returned.
    void deliver_two()
    {
        for (uint8_t seed : {1, 2})
            iface->fw().send_inbound(address, 0, data_of(can_msg(0x123, counting(8, seed))));
        char fw[80], dll[80], api[80];
        ASSERT_EQ(PassThruReadVersion(deviceId, fw, dll, api), STATUS_NOERROR) << last_error();
    }

    // The removing calls' results; the two closes of one device both run at once.
    std::vector<int32_t> remove(eRemoval removal)
    {
        switch (removal) {
        case eRemoval::disconnect:
            return {PassThruDisconnect(channelId)};
        case eRemoval::close:
            return {PassThruClose(deviceId)};
        case eRemoval::closeTwice: {
            int32_t other = -1;
            std::thread second([&] { other = PassThruClose(deviceId); });
            const int32_t first = PassThruClose(deviceId);
            second.join();
            std::vector<int32_t> codes{first, other};
            std::sort(codes.begin(), codes.end());
            return codes;
        }
        }
        return {};
    }

    cTempRoot root;
    std::unique_ptr<cSimulatedInterface> iface;
    uint32_t deviceId = 0;
    uint32_t channelId = 0;
    cQuarnAddress address;
};

struct sBlocked {
    const char* name;
    // Set up on the fresh interface before the call starts.
    std::function<void(Removal&)> arrange;
    std::function<sOutcome(Removal&)> call;
    // The codes the call may end with; its count must be one of `counts`.
    std::vector<int32_t> codes;
    std::vector<uint32_t> counts;
    // A call on the device itself, which a channel's removal leaves alone.
    bool onDevice;
};

const PASSTHRU_MSG kMask = can_msg(0xFFFFFFFF);
const PASSTHRU_MSG kPattern = can_msg(0x123);

const std::vector<sBlocked>& blocked_calls()
{
    static const std::vector<sBlocked> calls = {
        {"ReadMsgs with two taken, waiting for more",
         [](Removal& t) { t.deliver_two(); },
         [](Removal& t) {
             std::vector<PASSTHRU_MSG> msgs(10);
             uint32_t n = 10;
             const int32_t code = PassThruReadMsgs(t.channelId, msgs.data(), &n, kLongWait);
             // What was taken is intact, also when the channel is gone.
             for (uint32_t i = 0; i < n; ++i)
                 EXPECT_EQ(msgs[i].Data[4], i + 1) << "message " << i;
             return sOutcome{code, n};
         },
         {ERR_INVALID_CHANNEL_ID},
         {0, 2},
         false},
        {"WriteMsgs waiting for transmissions the controller holds",
         [](Removal& t) { t.iface->fw().hold_transmissions(t.address, true); },
         [](Removal& t) {
             const PASSTHRU_MSG msg = can_msg(0x7E0, counting(8));
             uint32_t n = 1;
             const int32_t code = PassThruWriteMsgs(t.channelId, &msg, &n, kLongWait);
             return sOutcome{code, n};
         },
         {ERR_INVALID_CHANNEL_ID},
         {0},
         false},
        {"Ioctl CLEAR_RX_BUFFER without an answer",
         [](Removal& t) { t.silence(cIoctl); },
         [](Removal& t) { return sOutcome{PassThruIoctl(t.channelId, CLEAR_RX_BUFFER, nullptr, nullptr), 0}; },
         {ERR_INVALID_CHANNEL_ID},
         {0},
         false},
        {"StartMsgFilter without an answer",
         [](Removal& t) { t.silence(cTableAddEntry); },
         [](Removal& t) {
             uint32_t id = 0;
             const int32_t code = PassThruStartMsgFilter(t.channelId, PASS_FILTER, &kMask, &kPattern, nullptr, &id);
             return sOutcome{code, id};
         },
         {ERR_INVALID_CHANNEL_ID},
         {0},
         false},
        {"StartMsgFilter running",
         [](Removal&) {},
         [](Removal& t) {
             uint32_t id = 0;
             const int32_t code = PassThruStartMsgFilter(t.channelId, PASS_FILTER, &kMask, &kPattern, nullptr, &id);
             // A filter that was set has its FilterID; a refused one has none.
             return sOutcome{code, code == STATUS_NOERROR ? 0 : id};
         },
         {STATUS_NOERROR, ERR_INVALID_CHANNEL_ID},
         {0},
         false},
        {"ReadVersion without an answer",
         [](Removal& t) { t.silence(cGetValue); },
         [](Removal& t) {
             char fw[80], dll[80], api[80];
             return sOutcome{PassThruReadVersion(t.deviceId, fw, dll, api), 0};
         },
         {ERR_INVALID_DEVICE_ID},
         {0},
         true},
    };
    return calls;
}

class RemovalWhileBlocked : public Removal, public ::testing::WithParamInterface<eRemoval> {};

TEST_P(RemovalWhileBlocked, WakesTheCallAtOnceWithWhatItHadAndTheStatusAfterTheRemoval)
{
    const eRemoval removal = GetParam();
    const std::vector<int32_t> removed =
        removal == eRemoval::closeTwice ? std::vector<int32_t>{STATUS_NOERROR, ERR_INVALID_DEVICE_ID}
                                        : std::vector<int32_t>{STATUS_NOERROR};
    for (const sBlocked& blocked : blocked_calls()) {
        if (blocked.onDevice && removal == eRemoval::disconnect)
            continue;
        for (int round = 0; round < kRounds; ++round) {
            for (std::chrono::milliseconds delay : kDelays) {
                SCOPED_TRACE(std::string(blocked.name) + ", removal after " + std::to_string(delay.count()) + " ms");
                start();
                if (HasFatalFailure())
                    return;
                blocked.arrange(*this);
                sOutcome outcome;
                std::chrono::steady_clock::time_point returned;
                std::thread caller([&] {
                    outcome = blocked.call(*this);
                    returned = std::chrono::steady_clock::now();
                });
                std::this_thread::sleep_for(delay);
                const std::vector<int32_t> codes = remove(removal);
                const auto removedAt = std::chrono::steady_clock::now();
                caller.join();
                EXPECT_EQ(codes, removed);
                EXPECT_LT(returned - removedAt, kWoken) << "the blocked call was not woken";
                EXPECT_NE(std::find(blocked.codes.begin(), blocked.codes.end(), outcome.code), blocked.codes.end())
                    << "returned " << outcome.code;
                EXPECT_NE(std::find(blocked.counts.begin(), blocked.counts.end(), outcome.count),
                          blocked.counts.end())
                    << "count " << outcome.count;
                // Gone for every later call.
                uint32_t n = 1;
                PASSTHRU_MSG msg;
                EXPECT_EQ(PassThruReadMsgs(channelId, &msg, &n, 0), ERR_INVALID_CHANNEL_ID);
                if (removal != eRemoval::disconnect) {
                    EXPECT_EQ(PassThruClose(deviceId), ERR_INVALID_DEVICE_ID);
                }
            }
        }
    }
}

std::string removal_name(const ::testing::TestParamInfo<eRemoval>& param)
{
    const char* const names[] = {"Disconnect", "Close", "TwoCloses"};
    return names[static_cast<int>(param.param)];
}

INSTANTIATE_TEST_SUITE_P(Removals, RemovalWhileBlocked,
                         ::testing::Values(eRemoval::disconnect, eRemoval::close, eRemoval::closeTwice), removal_name);

TEST_F(Removal, TheWokenCallReportsTheInvalidChannelAndMarksNothingBroken)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    std::vector<PASSTHRU_MSG> msgs(3);
    uint32_t n = 3;
    int32_t code = -1;
    std::thread reader([&] { code = PassThruReadMsgs(channelId, msgs.data(), &n, kLongWait); });
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(PassThruDisconnect(channelId), STATUS_NOERROR) << last_error();
    reader.join();
    EXPECT_EQ(code, ERR_INVALID_CHANNEL_ID);
    EXPECT_EQ(n, 0u);
    // The call's own text, and the device still connected.
    uint32_t again = 0;
    EXPECT_EQ(PassThruConnect(deviceId, CAN, 0, 500000, &again), STATUS_NOERROR) << last_error();
    n = 1;
    EXPECT_EQ(PassThruReadMsgs(channelId, msgs.data(), &n, 0), ERR_INVALID_CHANNEL_ID);
    EXPECT_EQ(last_error(), "ChannelID " + std::to_string(channelId) + " is invalid");
}

TEST_F(Removal, OnlyTheRemovedChannelsCallsAreWoken)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    uint32_t other = 0;
    ASSERT_EQ(PassThruConnect(deviceId, CAN_CH2, 0, 500000, &other), STATUS_NOERROR) << last_error();
    // A device request whose answer comes late, and a read with a short limit on the other channel.
    sAnswerRule late;
    late.command = cGetValue;
    late.action = sAnswerRule::eAction::late;
    late.delay = 300ms;
    iface->fw().add_rule(late);
    int32_t version = -1;
    int32_t read = -1;
    std::thread versionCaller([&] {
        char fw[80], dll[80], api[80];
        version = PassThruReadVersion(deviceId, fw, dll, api);
    });
    std::thread reader([&] {
        PASSTHRU_MSG msg;
        uint32_t n = 1;
        read = PassThruReadMsgs(other, &msg, &n, 300);
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(PassThruDisconnect(channelId), STATUS_NOERROR);
    versionCaller.join();
    reader.join();
    EXPECT_EQ(version, STATUS_NOERROR);
    EXPECT_EQ(read, ERR_BUFFER_EMPTY);
    uint32_t n = 1;
    PASSTHRU_MSG msg;
    EXPECT_EQ(PassThruReadMsgs(other, &msg, &n, 0), ERR_BUFFER_EMPTY);
}

TEST_F(Removal, ChannelsComingAndGoingUnderCallsOfOtherThreads)
{
    start();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(PassThruDisconnect(channelId), STATUS_NOERROR);
    std::atomic<uint32_t> current{0};
    std::atomic<bool> done{false};
    // What a call on a channel that may be gone at any moment may return; a lost connection
    // (8) or anything else would be a removal seen as a failure of the device.
    const std::vector<int32_t> allowed = {STATUS_NOERROR, ERR_INVALID_CHANNEL_ID, ERR_BUFFER_EMPTY, ERR_TIMEOUT};
    const std::vector<std::function<int32_t(uint32_t)>> uses = {
        [](uint32_t id) {
            // Stopped again, so that the firmware's table never fills up.
            uint32_t filter = 0;
            const int32_t code = PassThruStartMsgFilter(id, PASS_FILTER, &kMask, &kPattern, nullptr, &filter);
            return code == STATUS_NOERROR ? PassThruStopMsgFilter(id, filter) : code;
        },
        [](uint32_t id) {
            const PASSTHRU_MSG msg = can_msg(0x7E0, counting(8));
            uint32_t n = 1;
            return PassThruWriteMsgs(id, &msg, &n, 50);
        },
        [](uint32_t id) {
            PASSTHRU_MSG msg;
            uint32_t n = 1;
            return PassThruReadMsgs(id, &msg, &n, 20);
        },
        [](uint32_t id) { return PassThruIoctl(id, CLEAR_RX_BUFFER, nullptr, nullptr); },
    };
    std::vector<std::vector<int32_t>> seen(uses.size());
    std::vector<std::thread> users;
    for (size_t i = 0; i < uses.size(); ++i)
        users.emplace_back([&, i] {
            while (!done)
                seen[i].push_back(uses[i](current));
        });
    for (int cycle = 0; cycle < 40; ++cycle) {
        uint32_t id = 0;
        ASSERT_EQ(PassThruConnect(deviceId, CAN, 0, 500000, &id), STATUS_NOERROR) << last_error();
        current = id;
        std::this_thread::sleep_for(std::chrono::milliseconds(cycle % 5));
        EXPECT_EQ(PassThruDisconnect(id), STATUS_NOERROR) << last_error();
    }
    done = true;
    for (std::thread& user : users)
        user.join();
    for (size_t i = 0; i < uses.size(); ++i)
        for (int32_t code : seen[i])
            EXPECT_NE(std::find(allowed.begin(), allowed.end(), code), allowed.end()) << "use " << i << ": " << code;
    char fw[80], dll[80], api[80];
    EXPECT_EQ(PassThruReadVersion(deviceId, fw, dll, api), STATUS_NOERROR) << "the device suffered";
}

} // namespace
