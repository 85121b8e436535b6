// Limits that callers race for: eight threads ask for more than a limit allows at once, round
// after round, and exactly the limit is granted, every other call refused with its limit's code.
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "iso_fixture.h"

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 10;

using LimitRace = IsoTest;

struct sRaceResult {
    int granted = 0;
    int refused = 0; // with the limit's code
    int other = 0;
};

// Each of the threads makes `tries` calls as soon as all are started; `attempt` gets a number
// unique to the call and returns its status.
sRaceResult race(int tries, int32_t refusal, const std::function<int32_t(int)>& attempt)
{
    std::atomic<int> ready{0};
    std::atomic<int> granted{0}, refused{0}, other{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            ++ready;
            while (ready.load() < kThreads)
                std::this_thread::yield();
            for (int i = 0; i < tries; ++i) {
                const int32_t status = attempt(t * tries + i);
                (status == STATUS_NOERROR ? granted : status == refusal ? refused : other)++;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    return {granted.load(), refused.load(), other.load()};
}

struct sChannelLimit {
    const char* name;
    int limit;
    int32_t refusal;
    // One call for the slot numbered `n` on the channel.
    std::function<int32_t(LimitRace&, int)> attempt;
    std::function<size_t(cMixedCAN&)> entered;
};

} // namespace

TEST_F(LimitRace, ChannelListsGrantExactlyTheLimit)
{
    const sChannelLimit limits[] = {
        {"flow-control filters", 64, ERR_EXCEEDED_LIMIT,
         [](LimitRace& test, int n) {
             uint32_t FilterID = 0;
             return test.fc_filter(0x100 + 2 * n, 0x101 + 2 * n, FilterID);
         },
         [](cMixedCAN& iso) { return iso.flowcontrol_filter_count(); }},
        {"periodic messages", 10, ERR_EXCEEDED_LIMIT,
         [](LimitRace& test, int n) {
             const PASSTHRU_MSG msg = iso_msg(ISO15765, 0x7E0, {0x3E, static_cast<uint8_t>(n)});
             uint32_t MsgID = 0;
             return PassThruStartPeriodicMsg(test.channelId, &msg, &MsgID, 1000);
         },
         [](cMixedCAN& iso) { return iso.periodic_total(); }},
    };
    deviceId = open({}, false);
    for (const sChannelLimit& limit : limits) {
        SCOPED_TRACE(limit.name);
        for (int round = 0; round < kRounds; ++round) {
            connect();
            const int tries = limit.limit / kThreads + 2;
            const sRaceResult result = race(tries, limit.refusal, [&](int n) { return limit.attempt(*this, n); });
            EXPECT_EQ(result.granted, limit.limit) << "round " << round;
            EXPECT_EQ(result.refused, kThreads * tries - limit.limit) << "round " << round;
            EXPECT_EQ(result.other, 0) << "round " << round;
            EXPECT_EQ(limit.entered(*channel), size_t(limit.limit)) << "round " << round;
            ASSERT_EQ(PassThruDisconnect(channelId), STATUS_NOERROR) << last_error();
        }
    }
}
