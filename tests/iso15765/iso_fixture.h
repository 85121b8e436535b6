// An ISO 15765 channel on the firmware model, and the records a test builds for it: messages,
// flow-control filters, and frames as the firmware hands them over.
#pragma once

#include "../channels/channel_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

#include "can_msg.h"
#include "pt_chan_iso15765_classes.h"

inline PASSTHRU_MSG iso_msg(uint32_t ProtocolID, uint32_t id, const sim_bytes_t& payload, uint32_t TxFlags = 0,
                            int address = -1)
{
    PASSTHRU_MSG msg{};
    msg.ProtocolID = ProtocolID;
    msg.TxFlags = TxFlags | (address >= 0 ? ISO15765_ADDR_TYPE : 0);
    msg.Data[0] = static_cast<uint8_t>(id >> 24);
    msg.Data[1] = static_cast<uint8_t>(id >> 16);
    msg.Data[2] = static_cast<uint8_t>(id >> 8);
    msg.Data[3] = static_cast<uint8_t>(id);
    uint32_t head = 4;
    if (address >= 0)
        msg.Data[head++] = static_cast<uint8_t>(address);
    std::copy(payload.begin(), payload.end(), msg.Data + head);
    msg.DataSize = head + static_cast<uint32_t>(payload.size());
    return msg;
}

inline uint32_t id_of(const uint8_t* data)
{
    return static_cast<uint32_t>(data[0]) << 24 | data[1] << 16 | data[2] << 8 | data[3];
}

class IsoTest : public ChannelTest {
public:
    // Connects `ProtocolID` (a _PS one gets its pins) on the firmware model.
    void connect(uint32_t ProtocolID = ISO15765, uint32_t flags = 0, uint32_t rate = 500000, uint32_t pins = 0)
    {
        if (device == nullptr)
            deviceId = open({}, false);
        ASSERT_EQ(PassThruConnect(deviceId, ProtocolID, flags, rate, &channelId), STATUS_NOERROR) << last_error();
        if (pins != 0) {
            SCONFIG entry{J1962_PINS, pins};
            SCONFIG_LIST list{1, &entry};
            ASSERT_EQ(PassThruIoctl(channelId, SET_CONFIG, &list, nullptr), STATUS_NOERROR) << last_error();
        }
        channel = dynamic_cast<cMixedCAN*>(quarnDLL.find_channel(channelId).get());
        ASSERT_NE(channel, nullptr);
    }

    int32_t set_config(uint32_t parameter, uint32_t value)
    {
        SCONFIG entry{parameter, value};
        SCONFIG_LIST list{1, &entry};
        return PassThruIoctl(channelId, SET_CONFIG, &list, nullptr);
    }

    // A flow-control filter for a peer that sends on `peerId` and is answered on `ownId`.
    int32_t fc_filter(uint32_t peerId, uint32_t ownId, uint32_t& FilterID, uint32_t TxFlags = 0, int address = -1,
                      uint32_t maskId = 0xFFFFFFFF)
    {
        const uint32_t ProtocolID = channel->iso_protocol();
        const PASSTHRU_MSG mask = iso_msg(ProtocolID, maskId, {}, TxFlags & ~ISO15765_FRAME_PAD, address >= 0 ? 0xFF : -1);
        const PASSTHRU_MSG pattern = iso_msg(ProtocolID, peerId, {}, TxFlags & ~ISO15765_FRAME_PAD, address);
        const PASSTHRU_MSG flow = iso_msg(ProtocolID, ownId, {}, TxFlags, address);
        return PassThruStartMsgFilter(channelId, FLOW_CONTROL_FILTER, &mask, &pattern, &flow, &FilterID);
    }

    // One frame as the firmware hands it over: identifier and frame bytes, L = their length.
    void firmware_frame(uint32_t filterKey, uint32_t id, const sim_bytes_t& bytes, uint32_t timestamp,
                        uint32_t rxStatus = 0)
    {
        firmware->send_from(channel->iso_address(), cInboundData, 0, 0,
                            inbound_frame({}, data_record(filterKey, rxStatus, timestamp, can_message(id, bytes))));
    }

    // The channel that frames from the address reach.
    cPassThruChannel* routed(const quarn_address& at) const {
        return dynamic_cast<cPassThruChannel*>(device->channelsByAddress.find_threadsafe(at));
    }

    uint32_t filter_handle(uint32_t FilterID) const
    {
        held_lock<const Lock> guard(channel->isoLock);
        return channel->flowControlFilters.at(FilterID).firmwareHandle;
    }

    uint32_t deviceId = 0;
    uint32_t channelId = 0;
    cMixedCAN* channel = nullptr;
};
