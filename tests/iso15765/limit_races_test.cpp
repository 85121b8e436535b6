// Limits that callers race for: eight threads ask for more than a limit allows at once, round
// after round, and exactly the limit is granted, every other call refused with its limit's code.
#include <algorithm>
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
sRaceResult race(int tries, const std::vector<int32_t>& refusals, const std::function<int32_t(int)>& attempt)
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
                const bool refusal = std::find(refusals.begin(), refusals.end(), status) != refusals.end();
                (status == STATUS_NOERROR ? granted : refusal ? refused : other)++;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    return {granted.load(), refused.load(), other.load()};
}

// The channels of the device that have pins.
size_t channels_on_pins(uint32_t DeviceID)
{
    size_t n = 0;
    for (const auto& entry : quarnDLL.channels_of_device(DeviceID))
        n += entry.second->pins.pinMajor != 0 ? 1 : 0;
    return n;
}

int32_t set_pins(uint32_t ChannelID, uint32_t value)
{
    SCONFIG entry{J1962_PINS, value};
    SCONFIG_LIST list{1, &entry};
    return PassThruIoctl(ChannelID, SET_CONFIG, &list, nullptr);
}

sFirmwareConfig one_can_controller()
{
    sFirmwareConfig config;
    config.canSlots = {};
    config.canSlots[0] = true;
    config.analogBoard = false;
    config.usbLIN = false;
    return config;
}

// A device's resources: one call of each thread, exactly `limit` granted. `prepare` makes the
// round's channels, which `attempt` finds by the caller's number.
struct sDeviceLimit {
    const char* name;
    sFirmwareConfig config;
    int limit;
    std::vector<int32_t> refusals;
    std::function<std::vector<uint32_t>(uint32_t DeviceID)> prepare;
    std::function<int32_t(uint32_t DeviceID, const std::vector<uint32_t>& channels, int n)> attempt;
    std::function<size_t(uint32_t DeviceID)> entered;
};

struct sChannelLimit {
    const char* name;
    int limit;
    int32_t refusal;
    // One call for the slot numbered `n` on the channel.
    std::function<int32_t(LimitRace&, int)> attempt;
    std::function<size_t(cMixedCAN&)> entered;
    // What each round's channel needs before the race.
    std::function<void(LimitRace&)> prepare = nullptr;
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
        {"flow-control filters with one identifier", 1, ERR_NOT_UNIQUE,
         [](LimitRace& test, int) {
             uint32_t FilterID = 0;
             return test.fc_filter(0x7E8, 0x7E0, FilterID);
         },
         [](cMixedCAN& iso) { return iso.flowcontrol_filter_count(); }},
        {"pass and block filters in strict mode", 10, ERR_EXCEEDED_LIMIT,
         [](LimitRace& test, int n) {
             const PASSTHRU_MSG mask = iso_msg(CAN, 0x7FF, {});
             const PASSTHRU_MSG pattern = iso_msg(CAN, 0x100 + n, {});
             uint32_t FilterID = 0;
             return PassThruStartMsgFilter(test.channelId, n % 2 ? PASS_FILTER : BLOCK_FILTER, &mask, &pattern,
                                           nullptr, &FilterID);
         },
         [](cMixedCAN& iso) { return iso.passblock_filter_count(); },
         [](LimitRace& test) {
             test.device->mode = cPassThruDevice::DEVICE_MODE_STRICT_J2534_1;
             ASSERT_EQ(test.set_config(CAN_MIXED_FORMAT, CAN_MIXED_FORMAT_ON), STATUS_NOERROR) << last_error();
         }},
    };
    deviceId = open({}, false);
    for (const sChannelLimit& limit : limits) {
        SCOPED_TRACE(limit.name);
        for (int round = 0; round < kRounds; ++round) {
            connect();
            if (limit.prepare)
                limit.prepare(*this);
            const int tries = limit.limit / kThreads + 2;
            const sRaceResult result = race(tries, {limit.refusal}, [&](int n) { return limit.attempt(*this, n); });
            EXPECT_EQ(result.granted, limit.limit) << "round " << round;
            EXPECT_EQ(result.refused, kThreads * tries - limit.limit) << "round " << round;
            EXPECT_EQ(result.other, 0) << "round " << round;
            EXPECT_EQ(limit.entered(*channel), size_t(limit.limit)) << "round " << round;
            ASSERT_EQ(PassThruDisconnect(channelId), STATUS_NOERROR) << last_error();
        }
        device->mode = cPassThruDevice::DEVICE_MODE_DEFAULT;
    }
}

TEST_F(LimitRace, DeviceResourcesGrantExactlyTheLimit)
{
    auto none = [](uint32_t) { return std::vector<uint32_t>{}; };
    auto connected = [](uint32_t ProtocolID, int count) {
        return [ProtocolID, count](uint32_t DeviceID) {
            std::vector<uint32_t> channels(count);
            for (uint32_t& ChannelID : channels)
                EXPECT_EQ(PassThruConnect(DeviceID, ProtocolID, 0, 500000, &ChannelID), STATUS_NOERROR)
                    << last_error();
            return channels;
        };
    };
    auto connect = [](uint32_t ProtocolID) {
        return [ProtocolID](uint32_t DeviceID, const std::vector<uint32_t>&, int) {
            uint32_t ChannelID = 0;
            return PassThruConnect(DeviceID, ProtocolID, 0, 500000, &ChannelID);
        };
    };
    auto channels_of = [](uint32_t DeviceID) { return quarnDLL.channels_of_device(DeviceID).size(); };
    const sDeviceLimit limits[] = {
        {"a J2534-1 protocol once per device", sFirmwareConfig{}, 1, {ERR_CHANNEL_IN_USE}, none, connect(CAN),
         channels_of},
        {"the last free controller", one_can_controller(), 1, {ERR_CHANNEL_IN_USE}, none, connect(CAN_PS),
         channels_of},
        // As many channels as controllers; the two callers that share one are refused as its own
        // pins once it has them.
        {"one pair of pins wanted by every channel", sFirmwareConfig{}, 1, {ERR_FAILED, ERR_CHANNEL_IN_USE},
         connected(CAN_PS, kCanSlots),
         [](uint32_t, const std::vector<uint32_t>& channels, int n) {
             return set_pins(channels[n % channels.size()], 0x060E);
         },
         channels_on_pins},
        {"J1962_PINS on one channel", sFirmwareConfig{}, 1, {ERR_CHANNEL_IN_USE}, connected(CAN_PS, 1),
         [](uint32_t, const std::vector<uint32_t>& channels, int) {
             return set_pins(channels[0], 0x060E);
         },
         channels_on_pins},
        {"J1962_PINS on one ISO 15765 channel", sFirmwareConfig{}, 1, {ERR_CHANNEL_IN_USE},
         connected(ISO15765_PS, 1),
         [](uint32_t, const std::vector<uint32_t>& channels, int) {
             return set_pins(channels[0], 0x060E);
         },
         channels_on_pins},
    };
    for (const sDeviceLimit& limit : limits) {
        SCOPED_TRACE(limit.name);
        const uint32_t DeviceID = open(limit.config);
        for (int round = 0; round < kRounds; ++round) {
            const std::vector<uint32_t> channels = limit.prepare(DeviceID);
            const sRaceResult result =
                race(1, limit.refusals, [&](int n) { return limit.attempt(DeviceID, channels, n); });
            EXPECT_EQ(result.granted, limit.limit) << "round " << round;
            EXPECT_EQ(result.refused, kThreads - limit.limit) << "round " << round;
            EXPECT_EQ(result.other, 0) << "round " << round << ": " << last_error();
            EXPECT_EQ(limit.entered(DeviceID), size_t(limit.limit)) << "round " << round;
            for (const auto& entry : quarnDLL.channels_of_device(DeviceID))
                ASSERT_EQ(PassThruDisconnect(entry.first), STATUS_NOERROR) << last_error();
        }
    }
}
