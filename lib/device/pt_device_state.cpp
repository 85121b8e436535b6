#include "pt_device_state.h"

void cPassThruState::setDeviceStateConnected()
{
    held_lock<DeviceStateLock> guard(*this);
    deviceState = DEVICE_CONNECTED;
}

std::ostream& operator<<(std::ostream& os, const cPassThruState& state)
{
    const uint32_t word = state.deviceState;
    os << word << ':';
    switch (word) {
    case DEVICE_NOT_CONNECTED: return os << "DEVICE_NOT_CONNECTED";
    case DEVICE_CONNECTED: return os << "DEVICE_CONNECTED";
    case DEVICE_CONNECTION_BROKEN: return os << "DEVICE_CONNECTION_BROKEN";
    default: return os << "?status?";
    }
}
