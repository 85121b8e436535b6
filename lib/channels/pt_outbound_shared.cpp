#include "pt_outbound_shared.h"

#include <algorithm>

void cOutboundShared::begin(uint16_t tid_, bool counted)
{
    held_lock<Lock> guard(lock);
    tid = counted ? tid_ : 0;
    confirmed = kNoneConfirmed;
    awaited = 0;
}

void cOutboundShared::end()
{
    held_lock<Lock> guard(lock);
    tid = 0;
}

uint32_t cOutboundShared::lowest_confirmed() const
{
    held_lock<Lock> guard(lock);
    return confirmed;
}

void cOutboundShared::await(uint32_t number)
{
    held_lock<Lock> guard(lock);
    awaited = number;
}

bool cOutboundShared::file_tx_done(uint16_t major, uint16_t minor)
{
    held_lock<Lock> guard(lock);
    if (tid == 0 || minor == 0 || major != tid)
        return false;
    confirmed = std::min<uint32_t>(confirmed, minor);
    // The dispatch queues the confirmation of a write's last message itself.
    if (minor == 1 || awaited == 0 || minor > awaited)
        return false;
    awaited = 0;
    return true;
}

void cOutboundShared::reset_hand_overs()
{
    room = 0;
    window = {};
    records.release();
}
