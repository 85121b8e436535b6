/*
 * Finds stored periodic messages by firmware handle, reports an unknown MsgID, and reads the
 * broken mark off a caught exception.
 */
#include "pt_chan_lists.h"

#include <boost/format.hpp>

#include "pt_error.h"

void invalid_msg_id(cPassThruDevice* owner, uint32_t MsgID)
{
    j2534_fail(ERR_INVALID_MSG_ID, boost::format("Invalid MsgID: %d") % MsgID, owner);
}

bool periodic_of_handle(const std::map<uint32_t, cPeriodicMessage>& messages,
                        const std::map<uint32_t, uint32_t>& handles, uint32_t handle, PASSTHRU_MSG& msg)
{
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
        // Rethrows to sort the exception by type; outside a catch block this would call
        // std::terminate.
        throw;
    } catch (const quarnErrorBase& error) {
        return error.broken;
    } catch (...) {
        return false;
    }
}
