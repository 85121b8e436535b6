#include "pt_chan_lists.h"

#include <boost/format.hpp>

#include "pt_dll.h"
#include "pt_error.h"

cRegistryThenLists::cRegistryThenLists(std::mutex& listsLock) : registry(quarnDLL.registryLock), lists(listsLock) {}

void invalid_msg_id(cPassThruDevice* owner, uint32_t MsgID)
{
    j2534_fail(ERR_INVALID_MSG_ID, boost::format("Invalid MsgID: %d") % MsgID, owner);
}

bool periodic_of_handle(std::mutex& listsLock, const std::map<uint32_t, cPeriodicMessage>& messages,
                        const std::map<uint32_t, uint32_t>& handles, uint32_t handle, PASSTHRU_MSG& msg)
{
    std::lock_guard<std::mutex> guard(listsLock);
    auto found = handles.find(handle);
    if (found == handles.end())
        return false;
    auto periodic = messages.find(found->second);
    if (periodic == messages.end())
        return false;
    msg = periodic->second.msg;
    return true;
}

bool current_error_is_broken()
{
    try {
        throw;
    } catch (const quarnErrorBase& error) {
        return error.broken;
    } catch (...) {
        return false;
    }
}
