#include "pt_message_list.h"

#include <boost/format.hpp>

#include "j2534.h"
#include "pt_error.h"

void invalid_msg_id(cRegisteredDevice* device, uint32_t MsgID)
{
    j2534_fail(ERR_INVALID_MSG_ID, boost::format("Invalid MsgID: %d") % MsgID, device);
}
