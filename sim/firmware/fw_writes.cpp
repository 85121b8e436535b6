// The records of a write (cOutboundData): taken into the controller's transmit queue while it has
// room, answered once with eMsgQueued when the last record is taken or with
// eMsgDiscardedQueueFull and the number of the first record not taken, then sent on the bus one
// by one, each confirmed with iMsgTxDone or dropped with a discard indication.
#include "fw_firmware.h"
#include "fw_frames.h"
#include "j2534.h"

namespace {

constexpr size_t kIdentifierSize = 4;

} // namespace

void cFirmware::outbound_record(const sRequest& request)
{
    sResourceState* resource = resource_state(request.address);
    const uint16_t major = request.frame.major_transaction_id();
    const uint16_t minor = request.frame.minor_transaction_id();
    if (resource == nullptr) {
        refuse(request, eInvalidId, "No such resource");
        return;
    }
    // The records of one write may go to both resources of a mixed ISO 15765 channel.
    sWrite& write = controller_of(*resource).write;
    // A record with another identifier, or numbered above the one expected, starts a write.
    if (!write.active || write.major != major || minor > write.expect) {
        write = {true, major, minor, false, false, rules.take(cOutboundData, request.address)};
        const sController& controller = controller_of(*resource);
        if (write.rule && write.rule->action == sAnswerRule::eAction::silent) {
            write.dropped = true;
        } else if (write.rule && write.rule->action == sAnswerRule::eAction::refuse) {
            answer_write(request, write, minor, write.rule->retval, write.rule->text);
            write.dropped = true;
        } else if (!board_open(*resource) || controller.state != eChannelState::open) {
            answer_write(request, write, minor, eInvalidChannelId, "Channel not active");
            write.dropped = true;
        }
    }
    if (write.dropped || minor != write.expect) {
        // Dropped writes, and the records behind one the queue had no room for.
        if (minor == 1 && write.dropped)
            write.active = false;
        return;
    }
    const sim_bytes_t& bytes = request.frame.bytes;
    const std::optional<sDataRecord> record = decode_data_frame(bytes.data(), bytes.size());
    // A LIN message may be a header alone.
    const size_t minimum = resource->resource.dialect == dialectLin ? 1 : kIdentifierSize;
    if (!record || record->DataSize < minimum) {
        emit_write_answer(request.address,
                          indication_frame(write_answer_header(request.address, cIndication, major, minor),
                                           {iMsgDiscardedMsgError, now_us()}));
        write.dropped = true;
        write.active = minor != 1;
        return;
    }
    sController& controller = controller_of(*resource);
    if (write.discarded) {
        write.expect = static_cast<uint16_t>(minor - 1);
        if (minor == 1) {
            answer_write(request, write, 1, eMsgQueued);
            write.active = false;
        }
        return;
    }
    const uint32_t txFlags = record->RxStatusTxFlags;
    const sim_bytes_t message(record->data.data, record->data.data + record->data.size);
    const bool extended = (txFlags & CAN_29BIT_ID) != 0;
    // A segmented message goes only towards a peer that a flow-control entry names.
    if (iso_segmented(*resource, message, txFlags) && iso_send_entry(*resource, message, extended) == 0) {
        answer_write(request, write, minor, eMsgDiscardedNoFlowFilter);
        write.dropped = true;
        write.active = minor != 1;
        return;
    }
    if (controller.txQueue.size() + (controller.frameOnBus ? 1 : 0) >= tx_capacity(resource->key)) {
        answer_write(request, write, minor, eMsgDiscardedQueueFull);
        return;
    }
    controller.txQueue.push_back({request.address, major, minor, extended, message, txFlags});
    write.expect = static_cast<uint16_t>(minor - 1);
    if (minor == 1) {
        answer_write(request, write, 1, eMsgQueued);
        write.active = false;
    }
    start_transmitter(resource->key);
}

void cFirmware::answer_write(const sRequest& request, const sWrite& write, uint16_t minor, uint32_t retval,
                             const std::string& text)
{
    sRequest shaped = request;
    if (write.rule) {
        switch (write.rule->action) {
        case sAnswerRule::eAction::late:
            shaped.delay = write.rule->delay;
            break;
        case sAnswerRule::eAction::strays:
            send_strays(request, *write.rule);
            break;
        case sAnswerRule::eAction::malformed:
            if (write.rule->malformed == eMalformed::cutAnswer)
                shaped.cut = true;
            else
                send_malformed(request, write.rule->malformed);
            break;
        default:
            break;
        }
    }
    emit_write_answer(request.address,
                      response_frame(write_answer_header(request.address, cOutboundData, write.major, minor), retval,
                                     text),
                      shaped.delay, shaped.cut);
}

size_t cFirmware::tx_capacity(const sControllerKey& key) const
{
    const auto it = txCapacities.find(key);
    return it == txCapacities.end() ? config.txQueueCapacity : it->second;
}

void cFirmware::start_transmitter(const sControllerKey& key, clock_type::time_point ready)
{
    sController& controller = controllers[key];
    // A message confirmed at once (unpaced, LIN) lets the loop go on rather than recursing.
    if (controller.starting)
        return;
    controller.starting = true;
    while (!controller.transmitting && !controller.held && controller.state == eChannelState::open &&
           !controller.txQueue.empty())
        transmit_front(key, ready);
    controller.starting = false;
}

void cFirmware::transmit_front(const sControllerKey& key, clock_type::time_point ready)
{
    sController& controller = controllers[key];
    const sQueued message = controller.txQueue.front();
    controller.txQueue.pop_front();
    const auto discard = discards.find(message.from);
    if (discard != discards.end() && discard->second.first == message.minor) {
        // The firmware gives up on this message and on the rest of its write.
        emit_write_answer(message.from,
                          indication_frame(write_answer_header(message.from, cIndication, message.major, message.minor),
                                           {discard->second.second, now_us()}));
        discards.erase(discard);
        sWrite& write = controller_of(*resource_state(message.from)).write;
        if (write.active && write.major == message.major)
            write.discarded = true;
        auto& queue = controller.txQueue;
        for (auto it = queue.begin(); it != queue.end();)
            it = it->from == message.from && it->major == message.major ? queue.erase(it) : std::next(it);
        return;
    }
    if (resource_state(message.from)->resource.dialect == dialectIso15765) {
        iso_transmit(key, message, ready);
        return;
    }
    // The confirmation follows the frame's end; the next frame is ready then.
    controller.transmitting = true;
    controller.frameOnBus = true;
    transmit(key, message.from, message.message, message.extended, ready,
             [this, key, message](clock_type::time_point end) {
                 sController& c = controllers[key];
                 c.transmitting = false;
                 c.frameOnBus = false;
                 emit_write_answer(message.from, indication_frame(write_answer_header(message.from, cIndication,
                                                                                      message.major, message.minor),
                                                                  {iMsgTxDone, stamp(end)}));
                 start_transmitter(key, end);
             });
}

void cFirmware::set_tx_capacity(cQuarnAddress address, size_t messages)
{
    lock_t guard(lock);
    if (sResourceState* resource = resource_state(address))
        txCapacities[resource->key] = messages;
}

void cFirmware::set_pacing(bool paced_)
{
    lock_t guard(lock);
    paced = paced_;
}

void cFirmware::hold_transmissions(cQuarnAddress address, bool held)
{
    lock_t guard(lock);
    sResourceState* resource = resource_state(address);
    if (resource == nullptr)
        return;
    controller_of(*resource).held = held;
    start_transmitter(resource->key);
}

void cFirmware::discard_at(cQuarnAddress address, uint16_t minor, uint32_t code)
{
    lock_t guard(lock);
    discards[address] = {minor, code};
}
