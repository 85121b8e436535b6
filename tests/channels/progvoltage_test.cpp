// PassThruSetProgrammingVoltage: with the stock board tables every call fails at the resource
// lookup; with ground switches and voltage supplies added to the device's topology the rest of
// the rules show, including a voltage switched off again when its pin cannot be attached.
#include "channel_fixture.h"

namespace {

// Drives PassThruSetProgrammingVoltage against the simulated firmware and compares the return
// code, the error text and the exact requests sent. add_outputs() extends the device's topology
// with supplies and ground switches and gives each a success reply; requests() turns the logged
// frames into comparable records and empties the log, so each comparison covers only the calls
// since the one before. The pins carrying voltage or ground are remembered from call to call, so
// the order of calls within a test matters.
constexpr quarn_address kVpp12{0x00, 0x71};
constexpr quarn_address kVpp30{0x00, 0x72};
constexpr quarn_address kGround13{0x00, 0x73};
constexpr quarn_address kGround14{0x00, 0x74};
constexpr quarn_address kGround12{0x00, 0x75};

// A logged frame reduced to its command, the first two words after its 12-byte header and its
// address. The friend operators let the test framework compare whole vectors of these and print
// them when they differ.
struct sRequestSeen {
    uint16_t command;
    uint32_t first;  // cSetPin: attach; cSetValue: the parameter
    uint32_t second; // cSetPin: the pin; cSetValue: the value
    quarn_address to;

    friend bool operator==(const sRequestSeen& a, const sRequestSeen& b)
    {
        return a.command == b.command && a.first == b.first && a.second == b.second && same_address(a.to, b.to);
    }
    friend std::ostream& operator<<(std::ostream& os, const sRequestSeen& r)
    {
        return os << r.command << '(' << r.first << ", " << r.second << ") to " << int(r.to.board) << ':'
                  << int(r.to.addr);
    }
};

sRequestSeen attach(quarn_address to, uint32_t pin) { return {cSetPin, 1, pin, to}; }
sRequestSeen detach(quarn_address to, uint32_t pin) { return {cSetPin, 0, pin, to}; }
// The level is a device parameter, so it goes to kDeviceAddress, while attach and detach go to the
// output's own address.
sRequestSeen voltage(uint32_t millivolts) { return {cSetValue, paramProgVoltage, millivolts, kDeviceAddress}; }

struct ProgVoltage : ChannelTest {
    std::vector<sRequestSeen> requests() const
    {
        std::vector<sRequestSeen> seen;
        for (const sHostFrame& frame : sim->log().frames()) {
            sRequestSeen request{frame.command(), 0, 0, frame.device_address()};
            if (const auto pin = frame.command() == cSetPin ? decode_pin_control(frame.bytes.data(), frame.bytes.size())
                                                            : std::nullopt) {
                request.first = pin->attach;
                request.second = pin->pin;
            } else if (const auto value = frame.command() == cSetValue
                                              ? decode_set_value(frame.bytes.data(), frame.bytes.size())
                                              : std::nullopt) {
                request.first = value->param;
                request.second = value->value;
            }
            seen.push_back(request);
        }
        sim->log().clear();
        return seen;
    }
    // The outputs that the stock tables lack, on pins of the connector and the auxiliary pin.
    void add_outputs()
    {
        auto add = [&](quarn_address at, uint8_t index, quarn_controller_t controller, quarn_transceiver_t xcvr,
                       uint32_t pin) {
            device->topologyList.insert({at, index, controller, xcvr, dialectNone, {pin, 0}});
            answer(cSetPin, at, response_frame({}, eSuccess));
        };
        add(kVpp12, 3, ctrlVppSupply, xcvrVpp, 12);
        add(kVpp30, 4, ctrlVppSupply, xcvrVpp, 30);
        add(kGround13, 5, ctrlGroundSwitch, xcvrGround, 13);
        add(kGround14, 6, ctrlGroundSwitch, xcvrGround, 14);
        add(kGround12, 7, ctrlGroundSwitch, xcvrGround, 12);
    }
};

} // namespace

TEST_F(ProgVoltage, StockTablesHaveNoOutputs)
{
    const uint32_t id = open();
    EXPECT_EQ(PassThruSetProgrammingVoltage(id, 12, SHORT_TO_GROUND), ERR_PIN_INVALID);
    EXPECT_EQ(last_error(), "Pin 12 cannot be shorted to ground");
    EXPECT_EQ(PassThruSetProgrammingVoltage(id, 0, 12000), ERR_PIN_INVALID);
    EXPECT_EQ(last_error(), "Pin 0 cannot set a programmable voltage");
    EXPECT_EQ(PassThruSetProgrammingVoltage(id, 12, VOLTAGE_OFF), STATUS_NOERROR) << last_error();
    EXPECT_TRUE(requests().empty());
    EXPECT_EQ(PassThruSetProgrammingVoltage(id + 1, 12, VOLTAGE_OFF), ERR_INVALID_DEVICE_ID);
}

TEST_F(ProgVoltage, RulesOfBothOutputsInOrder)
{
    const uint32_t id = open();
    add_outputs();
    struct Step {
        const char* name;
        uint32_t pin;
        uint32_t voltage;
        int32_t code;
        const char* text;
        std::vector<sRequestSeen> sent;
    } steps[] = {
        {"below range", 12, 4999, ERR_FAILED, "Specified voltage 4.999000 wasn't between 5.000 V and 20.000 V", {}},
        {"above range", 12, 20001, ERR_FAILED, "Specified voltage 20.001000 wasn't between 5.000 V and 20.000 V", {}},
        {"lowest voltage", 12, 5000, STATUS_NOERROR, nullptr, {voltage(5000), attach(kVpp12, 12)}},
        {"again on the same pin", 12, 20000, STATUS_NOERROR, nullptr, {voltage(20000), attach(kVpp12, 12)}},
        {"voltage pin cannot be grounded", 12, SHORT_TO_GROUND, ERR_PIN_INVALID,
         "Pin 12 is in use, cannot be shorted to ground", {}},
        {"ground", 13, SHORT_TO_GROUND, STATUS_NOERROR, nullptr, {attach(kGround13, 13)}},
        {"second ground pin", 14, SHORT_TO_GROUND, ERR_FAILED, "Ground is currently in use on 13", {}},
        {"ground again on its pin", 13, SHORT_TO_GROUND, STATUS_NOERROR, nullptr, {attach(kGround13, 13)}},
        {"second voltage pin", 0, 12000, ERR_FAILED, "Voltage is currently in use on pin 12", {}},
        {"voltage off", 12, VOLTAGE_OFF, STATUS_NOERROR, nullptr, {detach(kVpp12, 12), voltage(0)}},
        {"ground off", 13, VOLTAGE_OFF, STATUS_NOERROR, nullptr, {detach(kGround13, 13)}},
        {"ground where the voltage was", 12, SHORT_TO_GROUND, STATUS_NOERROR, nullptr, {attach(kGround12, 12)}},
        {"grounded pin cannot carry voltage", 12, 12000, ERR_PIN_INVALID,
         "Pin 12 is in use, cannot enable programming voltage", {}},
        {"no supply on the pin", 13, 12000, ERR_PIN_INVALID, "Pin 13 cannot set a programmable voltage", {}},
        {"ground off again", 12, VOLTAGE_OFF, STATUS_NOERROR, nullptr, {detach(kGround12, 12)}},
        {"auxiliary pin is pin 30", 0, 12000, STATUS_NOERROR, nullptr, {voltage(12000), attach(kVpp30, 30)}},
        {"off on a pin that carries nothing", 14, VOLTAGE_OFF, STATUS_NOERROR, nullptr, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(PassThruSetProgrammingVoltage(id, step.pin, step.voltage), step.code) << last_error();
        if (step.text) {
            EXPECT_EQ(last_error(), step.text);
        }
        EXPECT_EQ(requests(), step.sent);
    }
    held_lock<const Lock> guard(device->allocationLock);
    EXPECT_EQ(device->vppPin, 30u);
    EXPECT_TRUE(same_address(device->vppAddress, kVpp30));
}

TEST_F(ProgVoltage, OutputsAndChannelsRefuseEachOthersPins)
{
    const uint32_t id = open();
    add_outputs();
    ASSERT_EQ(PassThruSetProgrammingVoltage(id, 12, 12000), STATUS_NOERROR) << last_error();
    uint32_t channel = 0;
    EXPECT_EQ(PassThruConnect(id, CAN_CH3, 0, 500000, &channel), ERR_PIN_INVALID);
    EXPECT_EQ(last_error(), "Somebody is already using these pins");
    ASSERT_EQ(PassThruConnect(id, CAN, 0, 500000, &channel), STATUS_NOERROR) << last_error();
    // Pin 14 has a ground switch here, so it is the CAN channel's hold on the pin that refuses it.
    EXPECT_EQ(PassThruSetProgrammingVoltage(id, 14, SHORT_TO_GROUND), ERR_PIN_INVALID);
    EXPECT_EQ(last_error(), "Pin 14 is in use, cannot be shorted to ground");
}

TEST_F(ProgVoltage, AVoltageWhosePinCannotBeAttachedIsSwitchedOffAgain)
{
    const uint32_t id = open();
    add_outputs();
    refuse(cSetPin, kVpp30, ePinConflict, 1);
    EXPECT_EQ(PassThruSetProgrammingVoltage(id, 0, 12000), ERR_FAILED);
    EXPECT_EQ(requests(), (std::vector<sRequestSeen>{voltage(12000), attach(kVpp30, 30), voltage(0)}));
    EXPECT_EQ(firmware->param(kDeviceAddress, paramProgVoltage), std::optional<uint32_t>(0));
    held_lock<const Lock> guard(device->allocationLock);
    EXPECT_EQ(device->vppPin, 0u);
    EXPECT_TRUE(same_address(device->vppAddress, kNoAddress));
}

TEST_F(ProgVoltage, BothOutputsSwitchedFromTwoThreadsAtOnce)
{
    // Switching one output off reads what the other output's switch-on is writing; ThreadSanitizer
    // reports it when that read is not under the allocation lock.
    const uint32_t id = open();
    add_outputs();
    auto cycle = [id](uint32_t pin, uint32_t on) {
        for (int i = 0; i < 20; ++i) {
            EXPECT_EQ(PassThruSetProgrammingVoltage(id, pin, on), STATUS_NOERROR) << last_error();
            EXPECT_EQ(PassThruSetProgrammingVoltage(id, pin, VOLTAGE_OFF), STATUS_NOERROR) << last_error();
        }
    };
    std::thread ground(cycle, 13, SHORT_TO_GROUND);
    cycle(30, 12000);
    ground.join();
    held_lock<const Lock> guard(device->allocationLock);
    EXPECT_EQ(device->vppPin, 0u);
    EXPECT_EQ(device->gndPin, 0u);
}
