// GET_CONFIG and SET_CONFIG on CAN channels: each parameter reaches the firmware as its device
// parameter, a list is handled in order and keeps what was done before a failing entry.
#include "ioctl_fixture.h"

#include "pt_codes.h"

namespace {

// Only opens the device. Each test connects the channels it needs, so no parameter set in one test
// is carried into another through a shared channel.
class Config : public IoctlTest {
protected:
    void SetUp() override
    {
        IoctlTest::SetUp();
        open();
    }

    uint32_t get_one(uint32_t channel, uint32_t Parameter)
    {
        // The starting value is one that no test expects, so a call that reports success without
        // writing Value is noticed by the caller's comparison.
        std::vector<SCONFIG> entry{{Parameter, 0xDEADBEEF}};
        // EXPECT_EQ and not ASSERT_EQ, because gtest's fatal assertions return without a value and
        // cannot be used in a function that returns one. Use this helper only where the read must
        // succeed.
        EXPECT_EQ(get_config(channel, entry), (sOutcome{STATUS_NOERROR, kNoError}));
        return entry[0].Value;
    }
};

// A parameter of the API and the firmware parameter it must end up in. The value has to be valid
// for the channel it is used on, since it goes through set_config.
struct sMapping {
    uint32_t Parameter;
    uint32_t value; // one the parameter accepts
    uint32_t param; // the device parameter
};

} // namespace

TEST_F(Config, EachParameterIsItsDeviceParameterAtTheChannelsAddress)
{
    const uint32_t can = connect(CAN);
    const uint32_t swCan = connect(SW_CAN_PS, 33333);
    // Without pins the single-wire channel would refuse every parameter below, and address_of
    // would have no resource to name.
    ASSERT_EQ(set_config(swCan, {{J1962_PINS, 0x1500}}), (sOutcome{STATUS_NOERROR, kNoError}));

    // The same API parameter can differ by channel kind, so each has its own list. Both
    // ZR_PULLUP_VALUE on CAN and SW_CAN_RES_SWITCH on single-wire end in paramPullup.
    const struct {
        const char* name;
        uint32_t channel;
        std::vector<sMapping> mappings;
    } channels[] = {
        {"high-speed",
         can,
         {{DATA_RATE, 250000, paramDataRate},
          {BIT_SAMPLE_POINT, 75, paramBitSamplePoint},
          {SYNC_JUMP_WIDTH, 10, paramSyncJumpWidth},
          {ZR_PULLUP_VALUE, 1, paramPullup},
          {ZR_PARAM_CAN_ERROR_MASK, 0xABCD1234, paramCanErrorMask},
          {ZR_PARAM_CAN_WARN_LIMIT, 200, paramCanWarnLimit},
          {ZR_PARAM_AUTO_BUS_RESTART, 0, paramAutoBusRestart},
          {ZR_PARAM_BUSFAULT_MSG_DISCARD, 65535, paramBusfaultMsgDiscard}}},
        {"single-wire",
         swCan,
         {{DATA_RATE, 83333, paramDataRate},
          {SW_CAN_HS_DATA_RATE, 33333, paramSwCanHsDataRate},
          {SW_CAN_SPEEDCHANGE_ENABLE, 1, paramSwCanSpeedchangeEnable},
          {SW_CAN_RES_SWITCH, 2, paramPullup},
          {ZR_PARAM_CAN_WARN_LIMIT, 7, paramCanWarnLimit}}},
    };
    for (const auto& c : channels) {
        SCOPED_TRACE(c.name);
        const cQuarnAddress address = address_of(c.channel);
        for (const sMapping& m : c.mappings) {
            SCOPED_TRACE(m.Parameter);
            EXPECT_EQ(set_config(c.channel, {{m.Parameter, m.value}}), (sOutcome{STATUS_NOERROR, kNoError}));
            EXPECT_EQ(firmware->param(address, m.param), m.value);
            // Reading asks the firmware, not a copy on the host.
            firmware->set_param(address, m.param, m.value ^ 1);
            // Flipping the lowest bit gives a value the host never sent, for example 250001 after
            // setting 250000, so only a read from the firmware can return it.
            EXPECT_EQ(get_one(c.channel, m.Parameter), m.value ^ 1);
        }
    }
}

TEST_F(Config, LoopbackStaysOnTheHost)
{
    const uint32_t can = connect(CAN);
    // Taken after connect, whose frames do not count. The comparison at the end then covers the
    // reads, the accepted set and the refused one together.
    const size_t sent = sim->log().frames().size();
    EXPECT_EQ(get_one(can, LOOPBACK), 0u);
    EXPECT_EQ(set_config(can, {{LOOPBACK, 1}}), (sOutcome{STATUS_NOERROR, kNoError}));
    EXPECT_EQ(get_one(can, LOOPBACK), 1u);
    EXPECT_EQ(set_config(can, {{LOOPBACK, 2}}).code, ERR_INVALID_IOCTL_VALUE);
    // The refused 2 must leave the earlier 1 in place.
    EXPECT_EQ(get_one(can, LOOPBACK), 1u);
    EXPECT_EQ(sim->log().frames().size(), sent);
}

TEST_F(Config, AListStopsAtItsFirstFailureAndKeepsWhatWasDoneBefore)
{
    const uint32_t can = connect(CAN);
    const cQuarnAddress address = address_of(can);
    // Known starting values, different from those set later, so that a changed and an unchanged
    // parameter can be told apart.
    firmware->set_param(address, paramBitSamplePoint, 68);
    firmware->set_param(address, paramSyncJumpWidth, 15);

    // Reading: the entries before the failing one hold their values, the ones after are untouched.
    std::vector<SCONFIG> read{{BIT_SAMPLE_POINT, 0}, {LOOPBACK, 7}, {ISO15765_BS, 7}, {SYNC_JUMP_WIDTH, 7}};
    EXPECT_EQ(get_config(can, read), (sOutcome{ERR_NOT_SUPPORTED, "Invalid parameter 30:ISO15765_BS"}));
    EXPECT_EQ(read[0].Value, 68u);
    EXPECT_EQ(read[1].Value, 0u);
    EXPECT_EQ(read[2].Value, 7u);
    EXPECT_EQ(read[3].Value, 7u);

    // Setting: the same.
    const sOutcome set = set_config(can, {{LOOPBACK, 1}, {BIT_SAMPLE_POINT, 80}, {ZR_PARAM_CAN_WARN_LIMIT, 0},
                                          {SYNC_JUMP_WIDTH, 20}});
    // The message gives the parameter in decimal: 65546 is ZR_PARAM_CAN_WARN_LIMIT, and its 0 lies
    // below the minimum of 1. The two entries before it stay applied, while the jump width remains
    // 15 and not 20.
    EXPECT_EQ(set, (sOutcome{ERR_INVALID_IOCTL_VALUE, "65546=0 invalid. Must be between 1 and 255"}));
    EXPECT_EQ(get_one(can, LOOPBACK), 1u);
    EXPECT_EQ(firmware->param(address, paramBitSamplePoint), 80u);
    EXPECT_EQ(firmware->param(address, paramSyncJumpWidth), 15u);

    // A refusal of the firmware is the failing entry's.
    sAnswerRule refusal;
    refusal.command = cSetValue;
    refusal.address = address;
    refusal.retval = eFailed;
    refusal.text = "busy";
    // The rule refuses a single cSetValue. LOOPBACK sends none, so the refusal falls on
    // SYNC_JUMP_WIDTH. BIT_SAMPLE_POINT would be accepted if the list went on, so its unchanged 80
    // proves that the list stopped.
    refusal.times = 1;
    firmware->add_rule(refusal);
    const sOutcome refused = set_config(can, {{LOOPBACK, 0}, {SYNC_JUMP_WIDTH, 30}, {BIT_SAMPLE_POINT, 75}});
    EXPECT_EQ(refused.code, ERR_FAILED) << refused;
    EXPECT_EQ(get_one(can, LOOPBACK), 0u);
    EXPECT_EQ(firmware->param(address, paramSyncJumpWidth), 15u);
    EXPECT_EQ(firmware->param(address, paramBitSamplePoint), 80u);
}

TEST_F(Config, SampleRateOnlyAsTheLastEntry)
{
    // No analog channel exists yet: on a CAN channel the rule shows by whether the sample rate
    // is refused by the list or reaches the channel, which knows no such parameter.
    const uint32_t can = connect(CAN);
    const cQuarnAddress address = address_of(can);
    const sOutcome notLast{ERR_FAILED, "SAMPLE_RATE must be set last"};
    const sOutcome reachedChannel{ERR_NOT_SUPPORTED, "Invalid parameter 32801:SAMPLE_RATE"};

    // The order is judged before anything later is applied: the jump width keeps its starting
    // value of 15.
    EXPECT_EQ(set_config(can, {{SAMPLE_RATE, 100}, {SYNC_JUMP_WIDTH, 20}}), notLast);
    EXPECT_EQ(firmware->param(address, paramSyncJumpWidth), 15u) << "the entry after it was set";

    EXPECT_EQ(set_config(can, {{SYNC_JUMP_WIDTH, 21}, {SAMPLE_RATE, 100}}), reachedChannel);
    // The entry before the failing one was applied, so a sample rate in last place passes the
    // order rule and fails only at the channel.
    EXPECT_EQ(firmware->param(address, paramSyncJumpWidth), 21u);

    // A sample rate of 0 is exempt from the order rule: it stands first here, yet gets as far as
    // the channel.
    EXPECT_EQ(set_config(can, {{SAMPLE_RATE, 0}, {SYNC_JUMP_WIDTH, 22}}), reachedChannel);
    EXPECT_EQ(set_config(can, {{SAMPLE_RATE, 100}}), reachedChannel);
}

TEST_F(Config, WithoutPinsOnlyJ1962PinsIsReachable)
{
    const uint32_t canPs = connect(CAN_PS);
    const size_t sent = sim->log().frames().size();
    EXPECT_EQ(get_one(canPs, J1962_PINS), 0u);
    // The pins are required entry by entry, not for the list as a whole: J1962_PINS is read and
    // its 9 becomes 0, then DATA_RATE fails and keeps its 9.
    std::vector<SCONFIG> rate{{J1962_PINS, 9}, {DATA_RATE, 9}};
    EXPECT_EQ(get_config(canPs, rate), (sOutcome{ERR_PIN_INVALID, "Need to set J1962_PINS first"}));
    EXPECT_EQ(rate[0].Value, 0u);
    EXPECT_EQ(rate[1].Value, 9u);
    // Even LOOPBACK, which needs no firmware, is refused until the pins are set.
    EXPECT_EQ(set_config(canPs, {{LOOPBACK, 1}}), (sOutcome{ERR_PIN_INVALID, "Need to set J1962_PINS first"}));
    EXPECT_EQ(sim->log().frames().size(), sent) << "nothing goes to a channel without a resource";

    // Pins first, then the rest in the same list.
    EXPECT_EQ(set_config(canPs, {{J1962_PINS, 0x060E}, {DATA_RATE, 250000}}), (sOutcome{STATUS_NOERROR, kNoError}));
    EXPECT_EQ(get_one(canPs, J1962_PINS), 0x060Eu);
    // The address is asked for only now, since the channel has a resource only once its pins are
    // set. The rate arriving there shows that the first entry took effect before the second was
    // handled.
    EXPECT_EQ(firmware->param(address_of(canPs), paramDataRate), 250000u);
}
