// What the channel parts that keep periodic and repeat messages share: the guard under which a
// handle is issued into their maps, and lookups that copy under the maps' lock and use what they
// found after it, so that no lock is held across a firmware request.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include "pt_chan.h"

// Held while a handle is issued into one of the maps. The registry's lock goes first: the
// registry holds it while it takes a channel out of the address map, whose lock a reader holds
// while it adds to the maps.
class cRegistryThenLists {
public:
    explicit cRegistryThenLists(std::mutex& listsLock);

private:
    std::lock_guard<std::recursive_mutex> registry;
    std::lock_guard<std::mutex> lists;
};

[[noreturn]] void invalid_msg_id(cPassThruDevice* owner, uint32_t MsgID);

// The firmware's handle of a periodic or repeat message; ERR_INVALID_MSG_ID when there is none.
template <class Messages>
uint32_t firmware_handle_of(std::mutex& listsLock, const Messages& messages, cPassThruDevice* owner, uint32_t MsgID)
{
    std::lock_guard<std::mutex> guard(listsLock);
    auto it = messages.find(MsgID);
    if (it == messages.end())
        invalid_msg_id(owner, MsgID);
    return it->second.firmwareHandle;
}

template <class Messages>
void forget_message(std::mutex& listsLock, Messages& messages, std::map<uint32_t, uint32_t>& handles,
                    uint32_t MsgID, uint32_t handle)
{
    std::lock_guard<std::mutex> guard(listsLock);
    handles.erase(handle);
    messages.erase(MsgID);
}

// A copy of the periodic message that a firmware handle names; false when none.
bool periodic_of_handle(std::mutex& listsLock, const std::map<uint32_t, cPeriodicMessage>& messages,
                        const std::map<uint32_t, uint32_t>& handles, uint32_t handle, PASSTHRU_MSG& msg);

// True when the error being handled marked the connection broken: nothing more can be sent.
bool current_error_is_broken();
