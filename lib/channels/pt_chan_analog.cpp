// The analog channel: its configuration table onto the analog resource, and the unchecked messages.
#include "pt_chan_analog.h"

#include <cassert>
#include <iterator>

#include <boost/format.hpp>

#include "pt_error.h"

namespace {

constexpr uint32_t kAveragingMethods[] = {0, 1, 2};
constexpr uint32_t kAnalogRxStatusMask = 0x100;

// One row ties a J2534 parameter to its device parameter. A row with settable false can be read,
// but setting it is refused.
struct sAnalogParam {
    uint32_t parameter;
    e_quarn_param deviceParam;
    bool settable;
};

// Both directions of the configuration go through this table, so a new parameter needs just a row
// here unless its values must be checked.
const sAnalogParam kAnalogParams[] = {
    {ACTIVE_CHANNELS, paramActiveChannels, true},
    {SAMPLE_RATE, paramSampleRate, true},
    {SAMPLES_PER_READING, paramSamplesPerReading, true},
    {READINGS_PER_MSG, paramReadingsPerMsg, true},
    {AVERAGING_METHOD, paramAveragingMethod, true},
    {SAMPLE_RESOLUTION, paramSampleResolution, false},
    {INPUT_RANGE_LOW, paramInputRangeLow, false},
    {INPUT_RANGE_HIGH, paramInputRangeHigh, false},
    {ZR_INPUT_RANGE_SELECT, paramInputRangeSelect, true},
    {ZR_ADC_INT_WINDOW, paramAdcIntWindow, true},
};

// Returns a pointer into the static table, or nullptr for an unknown parameter, which both callers
// turn into ERR_NOT_SUPPORTED.
const sAnalogParam* find_param(uint32_t parameter)
{
    for (const sAnalogParam& entry : kAnalogParams)
        if (entry.parameter == parameter)
            return &entry;
    return nullptr;
}

} // namespace

// cAnalog is abstract, so the virtual base cPassThruChannel is initialized by the concrete class,
// not here.
cAnalog::cAnalog(protocol_id_t ProtocolID, quarn_address address_) : cPassThruChannelNormal(ProtocolID, address_) {}

cAnalog::~cAnalog() = default;

void cAnalog::quarn_setvalue(e_ioctl_config parameter, uint32_t value)
{
    const sAnalogParam* entry = find_param(parameter);
    // Unknown and read-only parameters fail alike. The code below dereferences entry, so it relies
    // on j2534_fail not returning.
    if (!entry || !entry->settable)
        j2534_fail(ERR_NOT_SUPPORTED, boost::format("Invalid parameter for analogs %s") % parameter, owner);
    // The averaging method is the one value checked here; the others are passed on as given.
    if (parameter == AVERAGING_METHOD)
        enforce_ioctl_values(parameter, value, std::size(kAveragingMethods), kAveragingMethods);
    cPassThruChannelNormal::quarn_set_param(entry->deviceParam, value);
}

void cAnalog::quarn_getvalue(e_ioctl_config parameter, uint32_t& value)
{
    const sAnalogParam* entry = find_param(parameter);
    // settable is not consulted, so the resolution and the input range limits can be read.
    if (!entry)
        j2534_fail(ERR_NOT_SUPPORTED, boost::format("Invalid parameter %s") % parameter, owner);
    cPassThruChannelNormal::quarn_get_param(entry->deviceParam, value);
}

cAnalog1::cAnalog1(cPassThruDevice* device, uint32_t ChannelID, protocol_id_t ProtocolID,
                   connect_flag_t ConnectFlags, unsigned long rate, quarn_address address_, const quarn_pins_t& pins_)
    : cPassThruChannel(device, ChannelID, ConnectFlags, rate, pins_), cAnalog(ProtocolID, address_)
{
    assert(ProtocolID == ANALOG_IN_1 && "ProtocolID == ANALOG_IN_1");
    // Connecting comes last, once the bases hold the device, address and pins. The rate argument
    // is a fixed 0, whatever rate the caller gave.
    quarn_connect(address_, ConnectFlags, 0);
}

cAnalog1::~cAnalog1() = default;

// Zero is the one valid rate, matching what the constructor passes to quarn_connect.
bool cAnalog1::valid_baudrate(unsigned long rate) const { return rate == 0; }

void cAnalog1::quarn_validate_pmsg_for_write(const PASSTHRU_MSG&) const {}

void cAnalog1::quarn_validate_pmsg_for_periodic(const PASSTHRU_MSG&) const {}

void cAnalog1::quarn_validate_pmsgsetup_for_repeat(const REPEAT_MSG_SETUP&) const {}

void cAnalog1::quarn_validate_pmsg_for_sleep_trigger(const PASSTHRU_MSG&, const PASSTHRU_MSG&) const {}

uint32_t cAnalog1::maskForRxStatus() const { return kAnalogRxStatusMask; }

void cAnalog1::quarn_validate_pmsg_for_filter(const PASSTHRU_MSG&, const PASSTHRU_MSG&) const {}
