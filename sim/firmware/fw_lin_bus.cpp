// A LIN board transmits what its channel writes: a header alone (one byte) asks the slave for its
// response; a longer message is a whole frame, which the board completes with the enhanced
// checksum unless the channel gives its own. Every open LIN controller on the bus receives the
// frames it did not send, and the sender the slave's response, through its pass and block
// filters.
#include "fw_lin_bus.h"

#include <algorithm>

#include "fw_firmware.h"
#include "fw_frames.h"
#include "j2534.h"
#include "pt_data_frames.h"

uint8_t lin_sum(const uint8_t* first, const uint8_t* end)
{
    unsigned sum = 0;
    for (; first != end; ++first) {
        // The sum is at most 255 before each addition, so one fold is enough: 255 + 255 = 510
        // becomes 254 + 1 = 255. For 0x80 and 0x90 the sum 0x110 folds to 0x11, and the result is
        // 0xEE. An empty range gives 0xFF.
        sum += *first;
        if (sum >= 256)
            sum = (sum & 0xFF) + 1;
    }
    return static_cast<uint8_t>(~sum & 0xFF);
}

sim_bytes_t lin_frame(uint8_t id, const sLinResponse& response)
{
    sim_bytes_t frame(response.data.size() + 1);
    frame[0] = id;
    std::copy(response.data.begin(), response.data.end(), frame.begin() + 1);
    // Both sums are taken before a checksum is appended, since they run to the current end of the
    // frame.
    const uint8_t enhanced = lin_sum(frame.data(), frame.data() + frame.size());
    const uint8_t classic = lin_sum(frame.data() + 1, frame.data() + frame.size());
    switch (response.checksum) {
    case eLinChecksum::enhanced:
        frame.push_back(enhanced);
        break;
    case eLinChecksum::classic:
        frame.push_back(classic);
        break;
    case eLinChecksum::wrong: {
        uint8_t wrong = static_cast<uint8_t>(enhanced + 1);
        // One above the enhanced sum can be the classic one. Identifier 0x01 with data 0x10 has
        // enhanced 0xEE and classic 0xEF, so 0xEF is passed over and 0xF0 is sent.
        while (wrong == enhanced || wrong == classic)
            ++wrong;
        frame.push_back(wrong);
        break;
    }
    }
    return frame;
}

sim_bytes_t lin_inbound_frame(const wireframe_header_t& header, uint32_t rxStatus, uint32_t timestamp,
                              const sim_bytes_t& frame)
{
    return inbound_frame(header, lin_record(rxStatus, timestamp, {frame.data(), frame.size()}));
}

void cLinSlave::respond(const std::string& bus, uint8_t id, const sLinResponse& response)
{
    // A second response for the same bus and identifier replaces the first.
    responses[{bus, id}] = response;
}

void cLinSlave::clear() { responses.clear(); }

// The pointer leads into the map, so it must not be used after clear(); null means the slave stays
// silent.
const sLinResponse* cLinSlave::response(const std::string& bus, uint8_t id) const
{
    const auto it = responses.find({bus, id});
    return it == responses.end() ? nullptr : &it->second;
}

bool cFirmware::is_lin_resource(cQuarnAddress address) const
{
    const auto it = resourceStates.find(address);
    return it != resourceStates.end() && it->second.resource.dialect == dialectLin;
}

void cFirmware::lin_transmit(const sControllerKey& key, cQuarnAddress from, const sim_bytes_t& message)
{
    if (message.empty())
        return;
    const std::string bus = bus_of(key);
    const bool header = message.size() == 1;
    sim_bytes_t frame = message;
    // The checksum covers the identifier too, as the whole message is summed. A header gets none,
    // and with CHECKSUM_DISABLED the last byte of the message already serves as the checksum.
    if (!header && (controllers[key].connectFlags & CHECKSUM_DISABLED) == 0)
        frame.push_back(lin_sum(frame.data(), frame.data() + frame.size()));
    lin_put_on_bus(bus, from, frame, 0, &key);
    if (!header)
        return;
    const sLinResponse* response = linSlave.response(bus, message[0]);
    // The null sender makes lin_put_on_bus() skip no controller, so the one that sent the header
    // can receive the response, and the log marks the frame as the peer's.
    if (response != nullptr)
        lin_put_on_bus(bus, kNoAddress, lin_frame(message[0], *response), response->rxError ? kLinRxError : 0,
                       nullptr);
}

void cFirmware::lin_put_on_bus(const std::string& bus, cQuarnAddress from, const sim_bytes_t& frame,
                               uint32_t rxStatus, const sControllerKey* sender)
{
    sBusFrame logged;
    logged.time = clock_type::now();
    logged.timestamp = now_us();
    logged.bus = bus;
    logged.fromPeer = sender == nullptr;
    logged.from = from;
    logged.message = frame;
    busLog.push_back(logged);
    busGrown.notify_all();
    // A header alone is no frame a controller receives.
    if (frame.size() < 2)
        return;
    for (auto& [address, resource] : resourceStates) {
        if (resource.resource.dialect != dialectLin || (sender != nullptr && resource.key == *sender))
            continue;
        const auto controller = controllers.find(resource.key);
        if (controller == controllers.end() || controller->second.state != eChannelState::open ||
            bus_of(resource.key) != bus || !board_open(resource))
            continue;
        bool passed = false;
        bool blocked = false;
        for (const auto& [handle, entry] : resource.entries) {
            if (entry.table == tablePassFilter)
                passed = passed || filter_matches(entry, frame, false);
            else if (entry.table == tableBlockFilter)
                blocked = blocked || filter_matches(entry, frame, false);
        }
        if (passed && !blocked)
            emit(address, lin_inbound_frame(header_from(address, cInboundData), rxStatus, logged.timestamp, frame));
    }
}

void cFirmware::lin_respond(const std::string& bus, uint8_t id, const sLinResponse& response)
{
    lock_t guard(lock);
    linSlave.respond(bus, id, response);
}

void cFirmware::lin_clear_responses()
{
    lock_t guard(lock);
    linSlave.clear();
}

void cFirmware::lin_slave_send(const std::string& bus, uint8_t id, const sLinResponse& response)
{
    // lin_put_on_bus() takes no lock itself although it changes the log and reads the controllers,
    // so it is taken here.
    lock_t guard(lock);
    lin_put_on_bus(bus, kNoAddress, lin_frame(id, response), response.rxError ? kLinRxError : 0, nullptr);
}

void cFirmware::lin_break(const std::string& bus, uint32_t code)
{
    lock_t guard(lock);
    for (auto& [address, resource] : resourceStates) {
        if (resource.resource.dialect != dialectLin)
            continue;
        const auto controller = controllers.find(resource.key);
        if (controller != controllers.end() && controller->second.state == eChannelState::open &&
            controller->second.openedAt == address && bus_of(resource.key) == bus)
            emit(address, indication_frame(header_from(address, cIndication), {code, now_us()}));
    }
}

void cFirmware::set_lin_answers_link(eLinAnswers link)
{
    lock_t guard(lock);
    linAnswers = link;
}

bool cFirmware::lin_answers_on_main(cQuarnAddress from) const
{
    return linAnswers == eLinAnswers::main && is_lin_resource(from);
}

eSimLink cFirmware::write_answer_link(cQuarnAddress from) const
{
    return lin_answers_on_main(from) ? eSimLink::main : home_link(from);
}

wireframe_header_t cFirmware::write_answer_header(cQuarnAddress from, uint16_t command, uint16_t major,
                                                  uint16_t minor) const
{
    wireframe_header_t header = resource_header(write_answer_link(from), from, command, major, minor);
    // The LIN board's answers keep bit 15 of the command also where the main board passes them on.
    if (lin_answers_on_main(from))
        header.command = static_cast<uint16_t>(command | kUsbCommandBit);
    return header;
}

void cFirmware::emit_write_answer(cQuarnAddress from, sim_bytes_t frame, std::chrono::milliseconds delay, bool cut)
{
    if (cut)
        cut_answer(frame);
    send_frame(write_answer_link(from), frame, delay);
}
