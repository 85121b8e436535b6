// PassThruIoctl: one rule per IoctlID says whom it addresses, how far the channel check goes,
// which pointers it needs, and which family operation carries it out. The checks run in a fixed
// order: preamble, the channel-kind test, pInput, the record at pInput, pOutput.
#include <boost/format.hpp>

#include "j2534.h"
#include "pt_api_ioctl.h"
#include "pt_chan.h"
#include "pt_enums.h"
#include "pt_error.h"
#include "pt_export.h"

namespace {

// Selects the preamble in dispatch: device goes to device_check, and the three channel values go
// through steps_of to channel_check. A new value for a channel needs its own case in steps_of if
// it is to stop before the awake step.
enum class eTarget {
    device,
    channelConnected, // channel check steps 1 and 2
    channelPins,      // steps 1 to 3: the awake step is left out
    channel,          // all four steps
};

// Whether a pointer argument must be given, or must be null.
enum class ePointer { null, given };

// One row of the table. A null kindCheck or inputCheck means there is nothing to test at that
// point, while run is called without a null test and must be set. A row with an inputCheck needs
// input set to given, because these checks dereference pInput.
struct sIoctlRule {
    uint32_t IoctlID;
    eTarget target;
    void (*kindCheck)(const cPassThruChannel&); // the channel kinds that may use the IoctlID
    ePointer input;
    void (*inputCheck)(const sIoctlCall&); // the record at pInput
    ePointer output;
    void (*run)(const sIoctlCall&);
};

constexpr ePointer kNull = ePointer::null;
constexpr ePointer kGiven = ePointer::given;

// The order of the rows has no effect as long as each IoctlID appears once, since find_rule takes
// the first match. Some operations serve several rows and tell them apart by call.IoctlID:
// ioctl_sw_can_speed sends 1 for SW_CAN_HS and 0 for SW_CAN_NS. A further row for
// ioctl_read_device_value also needs an entry in kDeviceValues, because that function writes
// pOutput just for the IDs it finds there.
const sIoctlRule kRules[] = {
    {GET_CONFIG, eTarget::channelConnected, nullptr, kGiven, ioctl_check_config_list, kNull, ioctl_get_config},
    {SET_CONFIG, eTarget::channelConnected, nullptr, kGiven, ioctl_check_config_list, kNull, ioctl_set_config},
    {READ_VBATT, eTarget::device, nullptr, kNull, nullptr, kGiven, ioctl_read_vbatt},
    {CLEAR_TX_BUFFER, eTarget::channel, ioctl_refuse_analog, kNull, nullptr, kNull, ioctl_clear_tx},
    {CLEAR_RX_BUFFER, eTarget::channel, nullptr, kNull, nullptr, kNull, ioctl_clear_rx},
    {CLEAR_PERIODIC_MSGS, eTarget::channel, ioctl_refuse_analog, kNull, nullptr, kNull, ioctl_clear_periodic},
    {CLEAR_MSG_FILTERS, eTarget::channelPins, ioctl_refuse_analog, kNull, nullptr, kNull, ioctl_clear_filters},
    {READ_PROG_VOLTAGE, eTarget::device, nullptr, kNull, nullptr, kGiven, ioctl_read_prog_voltage},
    {SW_CAN_HS, eTarget::channelConnected, ioctl_refuse_not_single_wire, kNull, nullptr, kNull, ioctl_sw_can_speed},
    {SW_CAN_NS, eTarget::channelConnected, ioctl_refuse_not_single_wire, kNull, nullptr, kNull, ioctl_sw_can_speed},
    {START_REPEAT_MESSAGE, eTarget::channel, ioctl_refuse_not_kline, kGiven, ioctl_check_repeat_setup, kGiven,
     ioctl_start_repeat},
    {QUERY_REPEAT_MESSAGE, eTarget::channel, nullptr, kGiven, nullptr, kGiven, ioctl_query_repeat},
    {STOP_REPEAT_MESSAGE, eTarget::channel, nullptr, kGiven, nullptr, kNull, ioctl_stop_repeat},
    {GET_DEVICE_CONFIG, eTarget::device, nullptr, kGiven, ioctl_check_config_list, kNull, ioctl_get_device_config},
    {SET_DEVICE_CONFIG, eTarget::device, nullptr, kGiven, ioctl_check_config_list, kNull, ioctl_set_device_config},
    {GET_DEVICE_INFO, eTarget::device, nullptr, kNull, nullptr, kGiven, ioctl_get_device_info},
    {GET_PROTOCOL_INFO, eTarget::device, nullptr, kGiven, ioctl_check_protocol_possible, kGiven,
     ioctl_get_protocol_info},
    {ZR_READ_TIMESTAMP, eTarget::device, nullptr, kNull, nullptr, kGiven, ioctl_read_device_value},
    {ZR_READ_CABLE_ID, eTarget::device, nullptr, kNull, nullptr, kGiven, ioctl_read_cable_id},
    {ZR_READ_VPP_RAW, eTarget::device, nullptr, kNull, nullptr, kGiven, ioctl_read_device_value},
    {ZR_READ_VVEHICLE, eTarget::device, nullptr, kNull, nullptr, kGiven, ioctl_read_device_value},
    {ZR_READ_BROWNOUT, eTarget::device, nullptr, kNull, nullptr, kGiven, ioctl_read_device_value},
    {ZR_CAN_BUS_ON, eTarget::channel, nullptr, kNull, nullptr, kNull, ioctl_can_bus_on},
};

const sIoctlRule* find_rule(uint32_t IoctlID)
{
    for (const sIoctlRule& rule : kRules)
        if (rule.IoctlID == IoctlID)
            return &rule;
    // Null is the answer for an unknown IoctlID; dispatch turns it into ERR_INVALID_IOCTL_ID.
    return nullptr;
}

channel_check_steps steps_of(eTarget target)
{
    switch (target) {
    case eTarget::channelConnected:
        return channel_check_steps::connected;
    case eTarget::channelPins:
        return channel_check_steps::pins;
    // Covers eTarget::channel, the full check. eTarget::device would land here too, but dispatch
    // handles it before calling steps_of.
    default:
        return channel_check_steps::awake;
    }
}

void check_pointer(const void* pointer, ePointer rule, const char* name)
{
    // An argument the IoctlID does not use has to be null; a stray pointer is refused rather than
    // ignored.
    if (rule == ePointer::given)
        require_pointer(pointer, name);
    else
        require_null(pointer, name);
}

void dispatch(sIoctlCall& call)
{
    // The lookup comes before the ChannelID is looked at, so an unknown IoctlID on an unknown
    // channel is reported as ERR_INVALID_IOCTL_ID. What follows dereferences rule and relies on
    // j2534_fail not returning.
    const sIoctlRule* rule = find_rule(call.IoctlID);
    if (!rule)
        j2534_fail(ERR_INVALID_IOCTL_ID, boost::format("IoctlID %s unrecognized") % e_ioctl_id(call.IoctlID));

    if (rule->target == eTarget::device) {
        // Here the ChannelID argument carries a DeviceID, and call.channel stays null.
        call.device = device_check(call.ChannelID);
    } else {
        call.channel = channel_check(call.ChannelID, steps_of(rule->target));
        call.device = call.channel->owner;
        if (rule->kindCheck)
            rule->kindCheck(*call.channel);
    }
    check_pointer(call.pInput, rule->input, "pInput");
    if (rule->inputCheck)
        rule->inputCheck(call);
    // Tested after the record at pInput: GET_PROTOCOL_INFO with an unsupported protocol and a null
    // pOutput reports the protocol, not the pointer.
    check_pointer(call.pOutput, rule->output, "pOutput");
    rule->run(call);
}

} // namespace

void ioctl_require_pins(const cPassThruChannel& channel)
{
    // Pins count as missing when both halves are 0; one nonzero half is enough to pass.
    if (channel.pins.pinMajor == 0 && channel.pins.pinMinor == 0)
        j2534_fail(ERR_PIN_INVALID, "Need to set J1962_PINS first", channel.owner);
}

extern "C" int32_t PassThruIoctl(uint32_t ChannelID, uint32_t IoctlID, const void* pInput, void* pOutput)
{
    return export_frame(entry_line("** PTIoctl(%lu, %s, %p, %p)", ChannelID, e_ioctl_id(IoctlID), pInput, pOutput),
                        [&] {
                            // The device and channel fields start as null and are filled in by
                            // dispatch once the ID check has succeeded.
                            sIoctlCall call{ChannelID, IoctlID, pInput, pOutput, nullptr, nullptr};
                            dispatch(call);
                        });
}
