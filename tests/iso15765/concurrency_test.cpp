// Callers' threads start, stop and clear flow-control filters and periodic messages while the
// firmware floods the channel with segmented traffic and periodic confirmations: every call ends
// (none waits out the 10 s reply timeout) and the device stays connected. Meant for ThreadSanitizer.
#include "iso_fixture.h"

#include <atomic>

namespace {

// One thread floods the channel while two others start and stop filters and periodic messages and
// a fourth clears the periodic messages beneath them. Calls may be refused in that contest, so the
// timed wrapper judges only how long they take. The callers are joined before the flood is
// stopped, which keeps the traffic running for their whole life. The second test leaves a periodic
// message running through an idle stretch and then makes a request.
constexpr char kBus[] = "6/14";

using Concurrency = IsoTest;

} // namespace

TEST_F(Concurrency, FiltersAndPeriodicsChangeWhileTheReaderReassembles)
{
    connect(ISO15765, CAN_ID_BOTH);
    ASSERT_EQ(set_config(CAN_MIXED_FORMAT, CAN_MIXED_FORMAT_ALL_FRAMES), STATUS_NOERROR) << last_error();
    uint32_t steady = 0;
    ASSERT_EQ(fc_filter(0x7E8, 0x7E0, steady), STATUS_NOERROR) << last_error();

    std::atomic<bool> stop{false};
    std::thread flood([&] {
        const sim_bytes_t ff{0x10, 0x14, 1, 2, 3, 4, 5, 6};
        const sim_bytes_t cf1{0x21, 7, 8, 9, 10, 11, 12, 13};
        const sim_bytes_t cf2{0x22, 14, 15, 16, 17, 18, 19, 20};
        while (!stop) {
            for (uint32_t id : {0x7E8u, 0x7E9u, 0x7EAu})
                for (const sim_bytes_t* frame : {&ff, &cf1, &cf2})
                    firmware->peer_send(kBus, id, *frame);
            firmware->send_from(channel->iso_address(), cIndication, 0, 0,
                                indication_frame({}, {iMsgTxDonePeriodic, 1}, fw_u32_bytes(1)));
            // The reader drains the queue so that nothing but the channel's own overflow limits it.
            received(*channel, 64, 0);
        }
    });
    auto timed = [&](const char* what, const std::function<int32_t()>& call) {
        const auto started = std::chrono::steady_clock::now();
        const int32_t status = call();
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << what;
        return status;
    };
    std::vector<std::thread> callers;
    for (uint32_t t = 0; t < 2; ++t)
        callers.emplace_back([&, t] {
            for (int round = 0; round < 40; ++round) {
                uint32_t FilterID = 0;
                const uint32_t peer = 0x7E9 + t;
                if (timed("start", [&] { return fc_filter(peer, 0x700 + t, FilterID); }) == STATUS_NOERROR)
                    timed("stop", [&] { return PassThruStopMsgFilter(channelId, FilterID); });
                const PASSTHRU_MSG msg = iso_msg(ISO15765, 0x7E0, {0x3E, 0x80});
                uint32_t MsgID = 0;
                if (timed("periodic", [&] { return PassThruStartPeriodicMsg(channelId, &msg, &MsgID, 5); }) ==
                    STATUS_NOERROR)
                    timed("stop periodic", [&] { return PassThruStopPeriodicMsg(channelId, MsgID); });
            }
        });
    callers.emplace_back([&] {
        for (int round = 0; round < 10; ++round) {
            timed("clear periodics", [&] { return PassThruIoctl(channelId, CLEAR_PERIODIC_MSGS, nullptr, nullptr); });
            std::this_thread::sleep_for(20ms);
        }
    });
    for (std::thread& caller : callers)
        caller.join();
    stop = true;
    flood.join();
    EXPECT_EQ(device->state.deviceState, uint32_t(DEVICE_CONNECTED));
    EXPECT_EQ(PassThruIoctl(channelId, CLEAR_MSG_FILTERS, nullptr, nullptr), STATUS_NOERROR) << last_error();
}

TEST_F(Concurrency, ALongIdleWithAPeriodicThenARequest)
{
    connect();
    const PASSTHRU_MSG msg = iso_msg(ISO15765, 0x7E0, {0x3E, 0x80});
    uint32_t MsgID = 0;
    ASSERT_EQ(PassThruStartPeriodicMsg(channelId, &msg, &MsgID, 5), STATUS_NOERROR) << last_error();
    // At a 5 ms interval this leaves room for about 300 sends with no call from the host.
    std::this_thread::sleep_for(1500ms);
    SCONFIG entry{ISO15765_BS, 0};
    SCONFIG_LIST list{1, &entry};
    EXPECT_EQ(PassThruIoctl(channelId, GET_CONFIG, &list, nullptr), STATUS_NOERROR) << last_error();
    // The confirmations of the ISO part's periodic message arrived as TX indications meanwhile.
    const std::vector<PASSTHRU_MSG> got = received(*channel, 10, 1000);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].RxStatus, uint32_t(TX_MSG_TYPE | TX_INDICATION));
    EXPECT_EQ(PassThruStopPeriodicMsg(channelId, MsgID), STATUS_NOERROR) << last_error();
}
