// The receive half of the firmware's ISO 15765-2: a frame of a peer that a flow-control entry
// matches goes to the host as it is, keyed by the entry's FilterID; a first frame is answered
// with flow control (BS and STmin from the device parameters) and every BS consecutive frames
// again; a wrong sequence number gives iMsgRxCFInvalid, a peer silent for N_Cr iMsgRxCFTimeout.
#include "fw_firmware.h"

#include <algorithm>

#include "fw_frames.h"
#include "j2534.h"

namespace {

constexpr uint32_t kDefaultTimeoutMs = 1000;

} // namespace

uint32_t cFirmware::resource_param(const sResourceState& resource, uint32_t param, uint32_t fallback) const
{
    // A parameter stored as 0 is returned as 0; the fallback applies only when it was never
    // stored.
    const auto it = resource.params.find(param);
    return it == resource.params.end() ? fallback : it->second;
}

void cFirmware::iso_segment_indication(const sResourceState& resource, uint32_t code, uint16_t major, uint16_t minor,
                                       uint32_t txFlags, const sim_bytes_t& message, clock_type::time_point sent)
{
    if (resource_param(resource, paramMixedAllFrames, 0) != 1)
        return;
    sSegment segment{txFlags, static_cast<uint32_t>(message.size()), {}};
    std::copy_n(message.begin(), std::min(message.size(), kSegmentBytes), segment.bytes);
    const cQuarnAddress address = resource.resource.address;
    const wireframe_header_t header = header_from(address, cIndication, major, minor);
    emit(address, encoded(kSegmentIndicationSize, [&](uint8_t* frame) {
             return encode_segment_indication(frame, header, {code, stamp(sent)}, segment);
         }));
}

void cFirmware::iso_receive(sResourceState& resource, const sBusFrame& frame)
{
    for (const auto& [handle, entry] : resource.entries) {
        if (entry.table != tableFlowControl)
            continue;
        const sFlowControlEntry& fc = entry.flowControl;
        if (!fc.matches_peer(frame.message, frame.extended))
            continue;
        const size_t p = fc.extended_addressing() ? 5 : 4;
        if (frame.message[p] >> 4 == isoFlowControl) {
            sController& controller = controller_of(resource);
            if (controller.isoSend.active && controller.isoSend.waitingForFlowControl &&
                controller.isoSend.entryHandle == handle)
                iso_flow_control(resource.key, resource, frame.message, frame.time);
            return;
        }
        const cQuarnAddress address = resource.resource.address;
        emit(address, inbound_frame(header_from(address, cInboundData),
                                    data_record(fc.FilterID, frame.extended ? CAN_29BIT_ID : 0, frame.timestamp,
                                                frame.message)));
        iso_receive_frame(resource, handle, fc, frame);
        return;
    }
}

void cFirmware::iso_receive_frame(sResourceState& resource, uint32_t handle, const sFlowControlEntry& entry,
                                  const sBusFrame& frame)
{
    const sim_bytes_t& message = frame.message;
    const size_t p = entry.extended_addressing() ? 5 : 4;
    sIsoReceive& state = resource.isoReceives[handle];
    ++state.generation;
    switch (message[p] >> 4) {
    case isoSingle:
        state.active = false;
        return;
    case isoFirst:
        if (message.size() < p + 2)
            return;
        state.active = true;
        state.expected = (message[p] & 0x0Fu) << 8 | message[p + 1];
        state.received = static_cast<uint32_t>(message.size() - p - 2);
        state.sn = 1;
        state.blockLeft = resource_param(resource, paramIsoBs, 0);
        iso_send_flow_control(resource, entry, frame.time);
        arm_receive_timeout(resource.resource.address, handle);
        return;
    case isoConsecutive: {
        if (!state.active)
            return;
        const uint8_t sn = message[p] & 0x0F;
        if (sn != state.sn) {
            state.active = false;
            const cQuarnAddress address = resource.resource.address;
            emit(address,
                 handle_indication_frame(header_from(address, cIndication), {iMsgRxCFInvalid, now_us()}, handle));
            return;
        }
        state.sn = static_cast<uint8_t>((sn + 1) & 0x0F);
        state.received += static_cast<uint32_t>(message.size() - p - 1);
        if (state.received >= state.expected) {
            state.active = false;
            return;
        }
        if (state.blockLeft != 0 && --state.blockLeft == 0) {
            state.blockLeft = resource_param(resource, paramIsoBs, 0);
            iso_send_flow_control(resource, entry, frame.time);
        }
        arm_receive_timeout(resource.resource.address, handle);
        return;
    }
    default:
        return;
    }
}

void cFirmware::iso_send_flow_control(sResourceState& resource, const sFlowControlEntry& entry,
                                      clock_type::time_point ready)
{
    const sim_bytes_t pci{0x30, static_cast<uint8_t>(resource_param(resource, paramIsoBs, 0)),
                          static_cast<uint8_t>(resource_param(resource, paramIsoStmin, 0))};
    const sim_bytes_t message =
        iso_frame(entry.flowControl, entry.extended_addressing(), entry.flowControl[4], pci, entry.padded(),
                  static_cast<uint8_t>(resource_param(resource, paramIsoPadValue, 0)));
    transmit(resource.key, resource.resource.address, message, entry.id29(), ready,
             [this, address = resource.resource.address, txFlags = entry.TxFlags, message](clock_type::time_point end) {
                 if (const sResourceState* state = resource_state(address))
                     iso_segment_indication(*state, iMsgTxDoneFC, 0, 0, txFlags, message, end);
             });
}

void cFirmware::arm_receive_timeout(cQuarnAddress address, uint32_t handle)
{
    sResourceState& resource = *resource_state(address);
    const uint64_t generation = resource.isoReceives[handle].generation;
    const uint64_t epoch = controller_of(resource).epoch;
    const auto wait = std::chrono::milliseconds(resource_param(resource, paramNCrMax, kDefaultTimeoutMs));
    clock.at(clock_type::now() + wait, [this, address, handle, generation, epoch] {
        lock_t guard(lock);
        sResourceState* state = resource_state(address);
        if (state == nullptr || port == nullptr || controller_of(*state).epoch != epoch)
            return;
        const auto receive = state->isoReceives.find(handle);
        if (receive == state->isoReceives.end() || !receive->second.active ||
            receive->second.generation != generation || state->entries.count(handle) == 0)
            return;
        receive->second.active = false;
        emit(address, handle_indication_frame(header_from(address, cIndication), {iMsgRxCFTimeout, now_us()}, handle));
    });
}
