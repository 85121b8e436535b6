// The send half of the firmware's ISO 15765-2: a message the host writes at an ISO 15765
// resource goes out as a single frame, or as a first frame and consecutive frames paced by the
// peer's flow control (its BS and STmin, unless BS_TX or STMIN_TX override them) towards the
// peer of the flow-control entry whose flow-control identifier it carries. The write's message
// is confirmed with iMsgTxDone after its last frame, or given up on with iMsgTxFCTimeout when no
// flow control comes within N_Bs (or more WAITs come than ISO15765_WFT_MAX, when that is not 0)
// and with iMsgDiscardedMsgError on an OVERFLOW.
#include <algorithm>

#include "fw_firmware.h"
#include "fw_frames.h"
#include "j2534.h"

namespace {

constexpr uint32_t kAddrType = 0x80;
constexpr uint32_t kFramePad = 0x40;
constexpr uint32_t kDefaultTimeoutMs = 1000;
constexpr uint32_t kNoOverride = 0xFFFF;
constexpr size_t kSingleFramePayload = 7;
constexpr size_t kFirstFramePayload = 6;
constexpr size_t kConsecutivePayload = 7;

// Where the payload starts: behind 4 identifier bytes, or 5 with the address byte.
size_t head_of(uint32_t txFlags) { return (txFlags & kAddrType) != 0 ? 5 : 4; }

} // namespace

bool cFirmware::iso_segmented(const sResourceState& resource, const sim_bytes_t& message, uint32_t txFlags) const
{
    const size_t head = head_of(txFlags);
    // The address byte uses up one of the 7 payload bytes. Without it 7 bytes still fit a single
    // frame and 8 are segmented; with it the limit is 6. The first size test keeps the unsigned
    // subtraction from wrapping.
    return resource.resource.dialect == dialectIso15765 && message.size() > head &&
           message.size() - head > kSingleFramePayload - (head - 4);
}

uint32_t cFirmware::iso_send_entry(const sResourceState& resource, const sim_bytes_t& message, bool extended) const
{
    for (const auto& [handle, entry] : resource.entries)
        if (entry.table == tableFlowControl && entry.flowControl.matches_send(message, extended))
            return handle;
    return 0;
}

void cFirmware::iso_transmit(const sControllerKey& key, const sQueued& queued, clock_type::time_point ready)
{
    sController& controller = controllers[key];
    sResourceState& resource = *resource_state(queued.from);
    const size_t head = head_of(queued.txFlags);
    const bool padded = (queued.txFlags & kFramePad) != 0;
    const uint8_t pad = static_cast<uint8_t>(resource_param(resource, paramIsoPadValue, 0));
    const sim_bytes_t& message = queued.message;
    const uint8_t address = head == 5 ? message[4] : 0;
    const sim_bytes_t payload(message.begin() + static_cast<long>(std::min(head, message.size())), message.end());
    if (!iso_segmented(resource, message, queued.txFlags)) {
        sim_bytes_t bytes(1 + payload.size(), static_cast<uint8_t>(payload.size()));
        std::copy(payload.begin(), payload.end(), bytes.begin() + 1);
        controller.transmitting = true;
        const wireframe_header_t done = header_from(queued.from, cIndication, queued.major, queued.minor);
        transmit(key, queued.from, iso_frame(message.data(), head == 5, address, bytes, padded, pad), queued.extended,
                 ready, [this, key, from = queued.from, done](clock_type::time_point end) {
                     controllers[key].transmitting = false;
                     emit(from, indication_frame(done, {iMsgTxDone, stamp(end)}));
                     start_transmitter(key, end);
                 });
        return;
    }
    const uint32_t entry = iso_send_entry(resource, message, queued.extended);
    if (entry == 0) {
        // The entry went between the write and its turn.
        emit(queued.from, indication_frame(header_from(queued.from, cIndication, queued.major, queued.minor),
                                           {iMsgDiscardedMsgError, now_us()}));
        return;
    }
    sIsoSend& send = controller.isoSend;
    send = {};
    send.active = true;
    send.from = queued.from;
    send.major = queued.major;
    send.minor = queued.minor;
    send.txFlags = queued.txFlags;
    send.entryHandle = entry;
    send.message = message;
    send.waitingForFlowControl = true;
    send.generation = ++isoGeneration;
    const size_t first = std::min(payload.size(), kFirstFramePayload - (head - 4));
    send.offset = first;
    sim_bytes_t bytes(2 + first);
    bytes[0] = static_cast<uint8_t>(0x10 | (payload.size() >> 8 & 0x0F));
    bytes[1] = static_cast<uint8_t>(payload.size());
    std::copy(payload.begin(), payload.begin() + static_cast<long>(first), bytes.begin() + 2);
    const sim_bytes_t ff = iso_frame(message.data(), head == 5, address, bytes, false, pad);
    controller.transmitting = true;
    transmit(key, queued.from, ff, queued.extended, ready,
             [this, key, from = queued.from, major = queued.major, minor = queued.minor, txFlags = queued.txFlags,
              ff](clock_type::time_point end) {
                 iso_segment_indication(*resource_state(from), iMsgTxDoneSegment, major, minor, txFlags, ff, end);
                 // N_Bs runs from the first frame's end.
                 if (controllers[key].isoSend.active)
                     arm_send_timeout(key, end);
             });
}

void cFirmware::arm_send_timeout(const sControllerKey& key, clock_type::time_point from)
{
    sController& controller = controllers[key];
    const sResourceState& resource = *resource_state(controller.isoSend.from);
    const uint64_t generation = controller.isoSend.generation;
    const clock_type::time_point due =
        from + std::chrono::milliseconds(resource_param(resource, paramNBsMax, kDefaultTimeoutMs));
    clock.at(due, [this, key, generation, due] {
        lock_t guard(lock);
        const sIsoSend& send = controllers[key].isoSend;
        if (port == nullptr || !send.active || send.generation != generation || !send.waitingForFlowControl)
            return;
        iso_send_end(key, iMsgTxFCTimeout, due);
    });
}

void cFirmware::iso_flow_control(const sControllerKey& key, const sResourceState& resource, const sim_bytes_t& message,
                                 clock_type::time_point received)
{
    sIsoSend& send = controllers[key].isoSend;
    const size_t p = head_of(send.txFlags);
    const uint8_t status = message[p] & 0x0F;
    send.generation = ++isoGeneration;
    if (status == 1) {
        const uint32_t wftMax = resource_param(resource, paramIsoWftMax, 0);
        if (wftMax != 0 && ++send.waits > wftMax)
            iso_send_end(key, iMsgTxFCTimeout, received);
        else
            arm_send_timeout(key, received);
        return;
    }
    if (status != 0) {
        iso_send_end(key, iMsgDiscardedMsgError, received);
        return;
    }
    const uint32_t bsTx = resource_param(resource, paramBsTx, kNoOverride);
    const uint32_t stminTx = resource_param(resource, paramStminTx, kNoOverride);
    send.blockLeft = bsTx != kNoOverride ? bsTx : (message.size() > p + 1 ? message[p + 1] : 0);
    send.stmin = stmin_time(stminTx != kNoOverride ? stminTx : (message.size() > p + 2 ? message[p + 2] : 0));
    send.waitingForFlowControl = false;
    send.waits = 0;
    // The separation time runs from the end of the flow control, as from the end of each frame.
    const uint64_t generation = send.generation;
    const clock_type::time_point due = received + send.stmin;
    clock.at(due, [this, key, generation, due] { iso_next_consecutive(key, generation, due); });
}

void cFirmware::iso_next_consecutive(const sControllerKey& key, uint64_t generation, clock_type::time_point ready)
{
    lock_t guard(lock);
    sController& controller = controllers[key];
    sIsoSend& send = controller.isoSend;
    if (port == nullptr || !send.active || send.generation != generation || send.waitingForFlowControl)
        return;
    const sResourceState& resource = *resource_state(send.from);
    const size_t head = head_of(send.txFlags);
    const size_t payloadSize = send.message.size() - head;
    const size_t chunk = std::min(payloadSize - send.offset, kConsecutivePayload - (head - 4));
    const auto from = send.message.begin() + static_cast<long>(head + send.offset);
    sim_bytes_t bytes(1 + chunk, static_cast<uint8_t>(0x20 | send.sn));
    std::copy(from, from + static_cast<long>(chunk), bytes.begin() + 1);
    const bool last = send.offset + chunk == payloadSize;
    const sim_bytes_t cf =
        iso_frame(send.message.data(), head == 5, head == 5 ? send.message[4] : 0, bytes,
                  last && (send.txFlags & kFramePad) != 0, static_cast<uint8_t>(resource_param(resource, paramIsoPadValue, 0)));
    const bool extended = (send.txFlags & CAN_29BIT_ID) != 0;
    send.offset += chunk;
    send.sn = static_cast<uint8_t>((send.sn + 1) & 0x0F);
    transmit(key, send.from, cf, extended, ready, [this, key, generation, cf, last](clock_type::time_point end) {
        sIsoSend& s = controllers[key].isoSend;
        if (!s.active || s.generation != generation)
            return;
        iso_segment_indication(*resource_state(s.from), iMsgTxDoneSegment, s.major, s.minor, s.txFlags, cf, end);
        if (last) {
            iso_send_end(key, iMsgTxDone, end);
            return;
        }
        if (s.blockLeft != 0 && --s.blockLeft == 0) {
            s.waitingForFlowControl = true;
            s.generation = ++isoGeneration;
            arm_send_timeout(key, end);
            return;
        }
        // STmin is the gap between this frame's end and the next one's start.
        const clock_type::time_point due = end + std::chrono::duration_cast<clock_type::duration>(s.stmin);
        clock.at(due, [this, key, generation, due] { iso_next_consecutive(key, generation, due); });
    });
}

void cFirmware::iso_send_end(const sControllerKey& key, uint32_t code, clock_type::time_point at)
{
    sController& controller = controllers[key];
    const wireframe_header_t header =
        header_from(controller.isoSend.from, cIndication, controller.isoSend.major, controller.isoSend.minor);
    const cQuarnAddress from = controller.isoSend.from;
    controller.isoSend = {};
    controller.transmitting = false;
    emit(from, indication_frame(header, {code, stamp(at)}));
    start_transmitter(key, at);
}
