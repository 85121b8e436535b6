#include "pt_call_scope.h"

#include <boost/format.hpp>

#include "j2534.h"
#include "pt_error.h"

namespace {

thread_local cCallScope* current = nullptr;

} // namespace

cCallScope::cCallScope() { current = this; }

cCallScope::~cCallScope() { current = nullptr; }

void cCallScope::hold_device(cDLL::device_ref device_, cRegisteredDevice* registered)
{
    if (!current)
        return;
    current->device = std::move(device_);
    current->registeredDevice = registered;
}

void cCallScope::hold_channel(cDLL::channel_ref channel_, cRegisteredChannel* registered)
{
    if (!current)
        return;
    current->channel = std::move(channel_);
    current->registeredChannel = registered;
}

void cCallScope::removes()
{
    if (current)
        current->remover = true;
}

bool cCallScope::abandoned()
{
    const cCallScope* scope = current;
    if (!scope || scope->remover)
        return false;
    if (scope->registeredChannel)
        return scope->registeredChannel->being_removed() || scope->registeredChannel->registered_owner().being_removed();
    return scope->registeredDevice && scope->registeredDevice->being_removed();
}

void cCallScope::fail_if_removed()
{
    if (!abandoned())
        return;
    if (current->registeredChannel)
        fail_invalid_channel(current->registeredChannel->registered_id());
    fail_invalid_device(current->registeredDevice->registered_id());
}

void fail_invalid_device(uint32_t DeviceID)
{
    j2534_fail(ERR_INVALID_DEVICE_ID, boost::format("DeviceID %ld is invalid") % DeviceID);
}

void fail_invalid_channel(uint32_t ChannelID)
{
    j2534_fail(ERR_INVALID_CHANNEL_ID, boost::format("ChannelID %ld is invalid") % ChannelID);
}
