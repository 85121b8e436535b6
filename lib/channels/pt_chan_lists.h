// What the channels share about their periodic and repeat maps: lookups under the maps' lock
// that copy what they find and use it after the lock is let go, so that no lock is held across a
// firmware request, and the error test of a clean-up.
#pragma once

#include <cstdint>
#include <map>

#include "pt_chan.h"
#include "pt_threadsafety.h"

[[noreturn]] void invalid_msg_id(cPassThruDevice* owner, uint32_t MsgID);

// The firmware's handle of a periodic or repeat message; ERR_INVALID_MSG_ID when there is none.
// The caller holds the maps' lock.
template <class Messages>
uint32_t firmware_handle_in(const Messages& messages, cPassThruDevice* owner, uint32_t MsgID)
{
    auto it = messages.find(MsgID);
    if (it == messages.end())
        invalid_msg_id(owner, MsgID);
    return it->second.firmwareHandle;
}

// Drops a periodic or repeat message and its firmware handle. The caller holds the maps' lock.
template <class Messages>
void erase_message(Messages& messages, std::map<uint32_t, uint32_t>& handles, uint32_t MsgID, uint32_t handle)
{
    handles.erase(handle);
    messages.erase(MsgID);
}

// A copy of the periodic message that a firmware handle names; false when none. The caller holds
// the maps' lock.
bool periodic_of_handle(const std::map<uint32_t, cPeriodicMessage>& messages,
                        const std::map<uint32_t, uint32_t>& handles, uint32_t handle, PASSTHRU_MSG& msg);

// The same under the maps' lock, taken here, for maps that carry no lock annotation.
template <class Messages>
uint32_t firmware_handle_of(const Lock& lock, const Messages& messages, cPassThruDevice* owner, uint32_t MsgID)
{
    held_lock<const Lock> guard(lock);
    return firmware_handle_in(messages, owner, MsgID);
}

template <class Messages>
void forget_message(const Lock& lock, Messages& messages, std::map<uint32_t, uint32_t>& handles, uint32_t MsgID,
                    uint32_t handle)
{
    held_lock<const Lock> guard(lock);
    erase_message(messages, handles, MsgID, handle);
}

// True when the error being handled marked the connection broken: nothing more can be sent.
bool current_error_is_broken();
