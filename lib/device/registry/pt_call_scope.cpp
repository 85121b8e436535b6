/*
 * Keeps a per-thread pointer to the running call's scope, so the static functions find it without
 * a parameter. hold stores references there, abandoned reads the removing flags of what they point
 * to, and fail_if_removed turns a removal into the matching invalid-handle error.
 */
#include "pt_call_scope.h"

#include <boost/format.hpp>

#include "j2534.h"
#include "pt_chan.h"
#include "pt_device.h"
#include "pt_error.h"

namespace {

thread_local cCallScope* current = nullptr;

} // namespace

cCallScope::cCallScope() { current = this; }

cCallScope::~cCallScope() { current = nullptr; }

void cCallScope::hold(cDLL::device_ref device_)
{
    if (current)
        current->device = std::move(device_);
}

void cCallScope::hold(cDLL::channel_ref channel_)
{
    if (current)
        current->channel = std::move(channel_);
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
    // A held channel decides alone: its own flag or its owner's ends the wait, so removing the
    // device also stops calls on its channels.
    if (scope->channel)
        return scope->channel->removing || scope->channel->owner->removing;
    return scope->device && scope->device->removing;
}

void cCallScope::fail_if_removed()
{
    if (!abandoned())
        return;
    if (current->channel)
        fail_invalid_channel(current->channel->channelId);
    fail_invalid_device(current->device->deviceId);
}

void fail_invalid_device(uint32_t DeviceID)
{
    j2534_fail(ERR_INVALID_DEVICE_ID, boost::format("DeviceID %ld is invalid") % DeviceID);
}

void fail_invalid_channel(uint32_t ChannelID)
{
    j2534_fail(ERR_INVALID_CHANNEL_ID, boost::format("ChannelID %ld is invalid") % ChannelID);
}
