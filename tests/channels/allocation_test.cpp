// The allocation rules that the connect sequences do not reach: the raw CAN partner of a
// resource, pins of none, and controllers shared by the resources of one board.
#include <gtest/gtest.h>

#include <vector>

#include "pt_allocation.h"
#include "pt_board_report.h"
#include "pt_chan_can.h"
#include "pt_device.h"
#include "pt_dll.h"
#include "pt_topology.h"
#include "unowned.h"

namespace {

// The topology of a report that names these CAN slots.
quarn_topology_t topology_of(std::initializer_list<unsigned> slots)
{
    sBoardReport fields{};
    for (unsigned slot : slots)
        fields.canSlots[slot] = 1;
    std::vector<uint8_t> report(kBoardReportMinSize);
    encode_board_report(report.data(), wireframe_header_t{}, 0, fields);
    return quarn_read_board_report(nullptr, report.data(), report.size(), eLinNode::none, nullptr).topologyList;
}

// A device with CAN hardware in slots 0 and 5 only. The fixture owns the device and its channels
// and lends them to the registry, so TearDown must take the device out before the members are
// destroyed.
struct Allocation : ::testing::Test {
    void SetUp() override
    {
        device.topologyList = topology_of({0, 5});
        quarnDLL.add_device(1, unowned(device));
    }
    // The channels out of the registry and the address map.
    void TearDown() override { quarnDLL.remove_device(1); }
    // A channel registered for the device and, with an address, open there.
    cHSCAN& add(uint32_t id, quarn_address at, quarn_pins_t pins)
    {
        // Held by pointer, so a reference returned by an earlier add stays valid when the vector
        // grows.
        channels.emplace_back(std::make_unique<cHSCAN>(&device, id, CAN_PS, 0, 500000));
        cHSCAN& channel = *channels.back();
        channel.address = at;
        channel.pins = pins;
        quarnDLL.add_channel(id, unowned<cPassThruChannel>(channel));
        // Comes after the address is set, because the device's map is keyed by it.
        channel.addYourselfToDeviceByAddressList();
        return channel;
    }

    cPassThruDevice device{1, cPassThruDevice::DEVICE_MODE_DEFAULT, "/dev/vf4"};
    std::vector<std::unique_ptr<cHSCAN>> channels;
};

} // namespace

// The partner has the same first byte, the controller's slot, and a second byte of 05, 25 or 45,
// one below its ISO 15765 resource. A raw CAN address is its own partner. Slot 3 is not in the
// topology, so that lookup fails and gives FF FF.
TEST_F(Allocation, RawCanPartnerOfAResource)
{
    struct Case {
        quarn_address of;
        bool found;
        quarn_address partner;
    } cases[] = {
        {{0x00, 0x06}, true, {0x00, 0x05}},
        {{0x05, 0x26}, true, {0x05, 0x25}},
        {{0x05, 0x46}, true, {0x05, 0x45}},
        {{0x05, 0x05}, true, {0x05, 0x05}},
        {{0x03, 0x06}, false, {0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        quarn_address out = kNoAddress;
        EXPECT_EQ(quarn_get_resource(device, c.of, out), c.found);
        EXPECT_EQ(cQuarnAddress(out), cQuarnAddress(c.partner));
    }
}

TEST_F(Allocation, OneOpenResourceTakesEveryResourceOfItsController)
{
    add(2, {0x05, 0x05}, {21, 22});
    held_lock<const Lock> guard(device.allocationLock);
    quarn_address out = kNoAddress;
    EXPECT_FALSE(quarn_get_resource(device, ctrlCan, xcvrFtCan, dialectCan, {21, 22}, out));
    EXPECT_FALSE(quarn_get_resource(device, ctrlCan, xcvrSwCan, dialectIso15765, {21, 0}, out));
    EXPECT_TRUE(quarn_check_controller_in_use(device, 5, 0));
    EXPECT_FALSE(quarn_check_controller_in_use(device, 0, 0));
    ASSERT_TRUE(quarn_get_resource(device, ctrlCan, xcvrHsCan, dialectIso15765, {6, 14}, out));
    EXPECT_EQ(cQuarnAddress(out), cQuarnAddress(0x00, 0x06));
}

TEST_F(Allocation, PinsOfNoneNeverConflict)
{
    add(2, kNoAddress, {0, 0});
    add(3, {0x00, 0x05}, {6, 14});
    held_lock<const Lock> guard(device.allocationLock);
    EXPECT_FALSE(quarn_determine_pin_conflict(device, {0, 0}));
    EXPECT_TRUE(quarn_determine_pin_conflict(device, {14, 0}));
    EXPECT_FALSE(quarn_determine_pin_conflict(device, {21, 22}));
    device.vppPin = 22;
    EXPECT_TRUE(quarn_determine_pin_conflict(device, {21, 22}));
    EXPECT_TRUE(quarn_determine_gnd_conflict(device, 22));
    EXPECT_FALSE(quarn_determine_vpp_conflict(device, 22)) << "the voltage pin is not compared with itself";
    EXPECT_TRUE(quarn_determine_vpp_conflict(device, 6));
    EXPECT_FALSE(quarn_determine_gnd_conflict(device, 0));
}

TEST_F(Allocation, RemovingAChannelErasesOnlyItsOwnEntries)
{
    cHSCAN& first = add(2, {0x00, 0x05}, {6, 14});
    add(3, {0x05, 0x05}, {21, 22});
    // A stale entry under another address names the first channel too: it must not outlive it.
    {
        // The lock lives in its own block, so it is released before remove_channel changes the
        // same map.
        held_lock<Lock> guard(device.channelsByAddress);
        device.channelsByAddress.emplace(cQuarnAddress(0x00, 0x06), &first);
    }
    quarnDLL.remove_channel(2);
    EXPECT_EQ(quarnDLL.find_channel(2), nullptr);
    held_lock<Lock> guard(device.channelsByAddress);
    // Both entries of the first channel are gone, including the one under an address it never had.
    // The check is fatal because begin() is read next.
    ASSERT_EQ(device.channelsByAddress.size(), 1u);
    EXPECT_EQ(device.channelsByAddress.begin()->first, cQuarnAddress(0x05, 0x05));
}

TEST_F(Allocation, AnOpenIso15765ResourceBlocksCanOnItsController)
{
    add(2, {0x00, 0x06}, {6, 14}); // as an ISO 15765 channel enters its own address
    held_lock<const Lock> guard(device.allocationLock);
    quarn_address out = kNoAddress;
    EXPECT_FALSE(quarn_get_resource(device, ctrlCan, xcvrHsCan, dialectCan, {6, 14}, out));
    EXPECT_TRUE(quarn_determine_resource_shortage(device, CAN, 0));
    EXPECT_FALSE(quarn_determine_resource_shortage(device, CAN_CH6, 0));
    EXPECT_TRUE(quarn_determine_protocol_possible(device, CAN, 0)) << "busy hardware is still present";
    EXPECT_FALSE(quarn_determine_protocol_possible(device, CAN_CH2, 0));
}

// A claim of an open in flight counts as its channel would: its address takes the controller, its
// pins are in use, and a J1962_PINS claim stands in for the waiting channel it is for.
TEST_F(Allocation, ClaimsInFlightCountAsTheirChannels)
{
    const cHSCAN& waiting = add(2, kNoAddress, {0, 0});
    // Claims are given back under the lock, so they leave scope outside it.
    auto claim = [this](const sAllocationClaim& what) {
        held_lock<const Lock> guard(device.allocationLock);
        return device.claim(what);
    };
    {
        held_lock<const Lock> guard(device.allocationLock);
        EXPECT_FALSE(quarn_determine_resource_shortage(device, CAN_PS, 0)) << "one waiting channel, two controllers";
    }
    {
        const allocation_claim connect = claim({CAN_PS, kNoAddress, {0, 0}, nullptr});
        held_lock<const Lock> guard(device.allocationLock);
        EXPECT_TRUE(quarn_determine_resource_shortage(device, CAN_PS, 0)) << "two waiting, one a claim";
        EXPECT_TRUE(quarn_protocol_in_use(device, CAN_PS));
        EXPECT_FALSE(quarn_protocol_in_use(device, CAN));
    }
    {
        const allocation_claim pins = claim({CAN_PS, {0x05, 0x05}, {21, 22}, &waiting});
        {
            held_lock<const Lock> guard(device.allocationLock);
            EXPECT_FALSE(quarn_determine_resource_shortage(device, CAN_PS, 0))
                << "the claimed controller is taken, and the channel it is for no longer waits";
            EXPECT_TRUE(quarn_determine_pin_conflict(device, {22, 0}));
            EXPECT_TRUE(quarn_check_controller_in_use(device, 5, 0));
            quarn_address out = kNoAddress;
            EXPECT_FALSE(quarn_get_resource(device, ctrlCan, xcvrHsCan, dialectCan, {21, 22}, out));
        }
        const allocation_claim connect = claim({CAN_PS, kNoAddress, {0, 0}, nullptr});
        held_lock<const Lock> guard(device.allocationLock);
        EXPECT_TRUE(quarn_determine_resource_shortage(device, CAN_PS, 0));
    }
    held_lock<const Lock> guard(device.allocationLock);
    EXPECT_FALSE(quarn_determine_pin_conflict(device, {22, 0})) << "given back";
}
