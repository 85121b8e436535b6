// The periodic or the repeat messages of one channel part, by MsgID and by the handle of their
// firmware entry, with the lock that guards both maps: callers' threads start, stop and clear
// them, the reader threads enter the firmware's replies and look messages up by handle. Each
// operation holds the lock for itself alone and hands out copies, so that no lock is held across
// a firmware request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "pt_dll.h"
#include "pt_threadsafety.h"

class cRegisteredDevice;

// ERR_INVALID_MSG_ID for a MsgID that no list holds.
[[noreturn]] void invalid_msg_id(cRegisteredDevice* device, uint32_t MsgID);

// Message is cPeriodicMessage or cRepeatMessage: built from (MsgID, handle, content), it keeps
// the handle in firmwareHandle.
template <class Message>
class cMessageList {
public:
    // A MsgID that is not in the list, from the registry's counter; the registry's lock is taken
    // inside this one.
    uint32_t new_id() const TS_EXCLUDES(lock)
    {
        held_lock<const Lock> guard(lock);
        return quarnDLL.allocate_handle(messages);
    }

    // The firmware's positive reply to a start. A MsgID or handle already entered keeps its entry.
    template <class Content>
    void add(uint32_t MsgID, uint32_t handle, const Content& content) TS_EXCLUDES(lock)
    {
        held_lock<const Lock> guard(lock);
        messages.try_emplace(MsgID, MsgID, handle, content);
        handles.try_emplace(handle, MsgID);
    }

    bool holds(uint32_t MsgID) const TS_EXCLUDES(lock)
    {
        held_lock<const Lock> guard(lock);
        return messages.count(MsgID) != 0;
    }

    size_t size() const TS_EXCLUDES(lock)
    {
        held_lock<const Lock> guard(lock);
        return messages.size();
    }

    // The handle of the MsgID's firmware entry; ERR_INVALID_MSG_ID, thrown after the lock is let
    // go, when the list has no such MsgID.
    uint32_t firmware_handle(cRegisteredDevice* device, uint32_t MsgID) const TS_EXCLUDES(lock)
    {
        {
            held_lock<const Lock> guard(lock);
            auto it = messages.find(MsgID);
            if (it != messages.end())
                return it->second.firmwareHandle;
        }
        invalid_msg_id(device, MsgID);
    }

    // Copies a part of the message that a firmware handle names (`field`, e.g. its PASSTHRU_MSG),
    // as a caller may stop it while a reader thread still uses it; false when there is none.
    template <class Field>
    bool copy_of_handle(uint32_t handle, Field Message::*field, Field& copy) const TS_EXCLUDES(lock)
    {
        held_lock<const Lock> guard(lock);
        auto found = handles.find(handle);
        if (found == handles.end())
            return false;
        auto message = messages.find(found->second);
        if (message == messages.end())
            return false;
        copy = message->second.*field;
        return true;
    }

    // Once the firmware removed the entry.
    void forget(uint32_t MsgID, uint32_t handle) TS_EXCLUDES(lock)
    {
        held_lock<const Lock> guard(lock);
        handles.erase(handle);
        messages.erase(MsgID);
    }

    // Once the firmware emptied the table.
    void clear() TS_EXCLUDES(lock)
    {
        held_lock<const Lock> guard(lock);
        messages.clear();
        handles.clear();
    }

private:
    // Its place in the lock order is in pt_threadsafety.h.
    mutable Lock lock;
    std::map<uint32_t, Message> messages TS_GUARDED_BY(lock);
    // The same messages by firmware handle; an entry is made and dropped with its message.
    std::map<uint32_t, uint32_t> handles TS_GUARDED_BY(lock);
};
