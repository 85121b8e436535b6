#include "fw_firmware.h"

#include <cstdio>
#include <iterator>

#include "fw_board_report.h"
#include "fw_frames.h"

namespace {

// Steps around the ring of ids 1 to 255, leaving out 0: 255 with step 1 gives 510 % 255 + 1 = 1,
// and 1 with step -1 gives 254 % 255 + 1 = 255. The added 255 keeps the left side of % from going
// negative.
uint16_t next_transaction(uint16_t tid, int step)
{
    const int next = (static_cast<int>(tid) - 1 + step + 255) % 255 + 1;
    return static_cast<uint16_t>(next);
}

std::string address_text(cQuarnAddress address)
{
    // An address of four hex digits takes 7 bytes with its NUL.
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", address.value());
    return text;
}

} // namespace

cFirmware::cFirmware(cFirmwarePort& port_, const sFirmwareConfig& config_)
    : port(&port_),
      config(config_),
      resourceList(firmware_resources(config_)),
      started(clock_type::now()),
      deviceParams(device_parameters(config_)),
      userArea(config_.userAreaSize, 0xFF),
      paced(config_.paced)
{
    // Only a configured adapter gets an entry, and it starts in the bootloader state. dispatch()
    // refuses requests on a serial link without an entry, and lin_board() shows such a board as
    // absent.
    if (config.usbLIN)
        linBoards[eSimLink::usbLIN] = {};
    if (config.usbLINe)
        linBoards[eSimLink::usbLINe] = {};
    // The key of link, board and index is what makes resources share a controller: two addresses
    // with the same three values lead to the same entry of `controllers`.
    for (const sQuarnResource& resource : resourceList)
        resourceStates[resource.address] = {resource, {home_link(resource.address), resource.address.board,
                                                       resource.index}, {}, {}, {}};
}

// The owner may have called stop() already, so stop() has to bear a second run.
cFirmware::~cFirmware()
{
    stop();
}

void cFirmware::stop()
{
    // The clock's tasks take the lock: stop them before taking it.
    clock.stop();
    lock_t guard(lock);
    // Cleared under the lock, so a request in progress finishes its sends first and whatever takes
    // the lock later finds no port and sends nothing. The views of the state keep working.
    port = nullptr;
}

uint32_t cFirmware::now_us() const
{
    return stamp(clock_type::now());
}

void cFirmware::link_opened(cFirmwarePort&, eSimLink) {}

void cFirmware::link_closed(cFirmwarePort&, eSimLink link)
{
    // An unplugged LIN adapter takes its board's power with it.
    lock_t guard(lock);
    // Closing a record link changes nothing here, so the main board keeps its channels.
    if (!is_record_link(link) && linBoards.count(link) != 0)
        reset_lin_board(link);
}

void cFirmware::host_frame(cFirmwarePort&, const sHostFrame& frame)
{
    // A frame without a complete header cannot be answered.
    if (!frame.has_header())
        return;
    lock_t guard(lock);
    if (port == nullptr)
        return;
    // The request refers to the frame without copying it, so it must not be kept beyond this call,
    // for example in a timed task.
    sRequest request{frame, frame.device_address(), frame.command()};
    // A write's records are answered once for the whole write, and its rules apply there.
    if (request.command == cOutboundData) {
        outbound_record(request);
        return;
    }
    const std::optional<sAnswerRule> rule = rules.take(request.command, request.address);
    if (rule) {
        // The cases that return replace the answer, and the request is not carried out: no state
        // changes. The cases that break only disturb it, and dispatch() below still carries it
        // out, with its answer delayed, cut or sent after the strays or the malformed frame.
        switch (rule->action) {
        case sAnswerRule::eAction::silent:
            return;
        case sAnswerRule::eAction::refuse:
            refuse(request, rule->retval, rule->text);
            return;
        case sAnswerRule::eAction::late:
            request.delay = rule->delay;
            break;
        case sAnswerRule::eAction::strays:
            send_strays(request, *rule);
            break;
        case sAnswerRule::eAction::malformed:
            if (rule->malformed == eMalformed::cutAnswer)
                request.cut = true;
            else
                send_malformed(request, rule->malformed);
            break;
        case sAnswerRule::eAction::answer:
            send_frame(request.frame.link, reply_frame(request.frame, rule->bytes), rule->delay);
            return;
        case sAnswerRule::eAction::answerRaw:
            send_frame(request.frame.link, rule->bytes, rule->delay);
            return;
        }
    }
    dispatch(request);
}

void cFirmware::dispatch(sRequest& request)
{
    // Comes first so that the LIN board's own requests skip the checks below, among them the one
    // that refuses everything while the board is in its bootloader.
    if (is_lin_board_request(request)) {
        lin_board_request(request);
        return;
    }
    // Requests reach a LIN board's resources only over its serial link; only the records of a
    // write travel on the main link for every resource.
    if (is_record_link(request.frame.link) && is_lin_board_resource(request.address) &&
        request.command != cOutboundData) {
        refuse(request, eInvalidId, address_text(request.address) + " is behind a LIN link");
        return;
    }
    if (!is_record_link(request.frame.link)) {
        // Behind its serial link a LIN board answers only while its firmware runs, and only for
        // its own resources.
        const auto board = linBoards.find(request.frame.link);
        if (board == linBoards.end() || home_link(request.address) != request.frame.link) {
            refuse(request, eInvalidId, "No resource at " + address_text(request.address));
            return;
        }
        if (board->second.state != eLinBoardState::firmware) {
            refuse(request, eFailed, "LIN board is in its bootloader");
            return;
        }
    }
    if (request.address == kDeviceAddress) {
        device_request(request);
        return;
    }
    // Past this check resource_state() finds an entry for the address.
    if (!has_resource(request.address)) {
        refuse(request, eInvalidId, "No resource at " + address_text(request.address));
        return;
    }
    channel_request(request);
}

bool cFirmware::has_resource(cQuarnAddress address) const
{
    return resourceStates.count(address) != 0;
}

// Null for an unknown address. The pointer leads into the map, so it is to be used under the lock.
cFirmware::sResourceState* cFirmware::resource_state(cQuarnAddress address)
{
    const auto it = resourceStates.find(address);
    return it == resourceStates.end() ? nullptr : &it->second;
}

wireframe_header_t cFirmware::answer_header(const sRequest& request) const
{
    return resource_header(request.frame.link, request.address, request.command,
                           request.frame.major_transaction_id(), 0);
}

void cFirmware::answer(const sRequest& request, sim_bytes_t frame)
{
    if (request.cut)
        cut_answer(frame);
    send_frame(request.frame.link, frame, request.delay);
}

void cFirmware::reply(const sRequest& request, uint32_t retval)
{
    answer(request, response_frame(answer_header(request), retval));
}

void cFirmware::refuse(const sRequest& request, uint32_t retval, const std::string& text)
{
    answer(request, response_frame(answer_header(request), retval, text));
}

void cFirmware::refuse_short(const sRequest& request)
{
    refuse(request, eInvalidMsgLength,
           "Request of " + std::to_string(request.frame.bytes.size()) + " bytes is too short");
}

param_store_t::value_type* cFirmware::known_param(const sRequest& request, uint32_t param, param_store_t& params)
{
    const auto it = params.find(param);
    if (it == params.end()) {
        refuse(request, eNotSupported);
        return nullptr;
    }
    return &*it;
}

void cFirmware::send_frame(eSimLink link, const sim_bytes_t& frame, std::chrono::milliseconds delay)
{
    if (port != nullptr)
        port->send_frame(link, frame, delay);
}

void cFirmware::send_raw(eSimLink link, const sim_bytes_t& bytes)
{
    if (port == nullptr)
        return;
    if (is_record_link(link))
        port->send_record(link, bytes);
    else
        port->send_bytes(link, bytes);
}

void cFirmware::send_strays(const sRequest& request, const sAnswerRule& rule)
{
    const eSimLink link = request.frame.link;
    const uint16_t tid = request.frame.major_transaction_id();
    const auto header = [&](cQuarnAddress from, uint16_t command, uint16_t major) {
        return resource_header(link, from, command, major, 0);
    };
    for (eStray stray : rule.strays)
        for (unsigned i = 0; i < rule.repeat; ++i) {
            switch (stray) {
            case eStray::otherAddress: {
                // Any other resource the answer could have come from.
                const cQuarnAddress other = request.address == kDeviceAddress ? cQuarnAddress{0x00, 0x05}
                                                                              : kDeviceAddress;
                send_frame(link, response_frame(header(other, request.command, tid), eSuccess));
                break;
            }
            case eStray::otherTransaction:
                send_frame(link,
                           response_frame(header(request.address, request.command, next_transaction(tid, 1)), eFailed));
                break;
            case eStray::staleAnswer:
                send_frame(link, response_frame(header(request.address, request.command, next_transaction(tid, -1)),
                                                eSuccess));
                break;
            case eStray::indication:
                send_frame(link, handle_indication_frame(header(request.address, cIndication, 0),
                                                         {iMsgTxDonePeriodic, now_us()}, 0));
                break;
            }
        }
}

void cFirmware::send_malformed(const sRequest& request, eMalformed kind)
{
    const eSimLink link = request.frame.link;
    sim_bytes_t frame = response_frame(answer_header(request), eFailed);
    switch (kind) {
    case eMalformed::shortFrame:
        frame.resize(kWireHeaderSize / 2);
        send_frame(link, frame);
        return;
    case eMalformed::overlongRecord:
        if (is_record_link(link)) {
            // A record of the driver's size whose length claims more than it holds.
            CAN_INBOUND_MSG record{};
            record.length = kInboundRecordData + 100;
            std::copy(frame.begin(), frame.end(), record.data);
            send_raw(link, record_bytes(record, std::end(record.data)));
            return;
        }
        break;
    case eMalformed::garbage:
        break;
    case eMalformed::cutAnswer:
        return;
    }
    // Noise on a serial link, a datagram of no record's size on a record link.
    send_raw(link, sim_bytes_t{0x13, 0x37, 0x00, 0xFF, 0x51, 0xE6, 0x42});
}

void cFirmware::add_rule(const sAnswerRule& rule)
{
    lock_t guard(lock);
    rules.add(rule);
}

void cFirmware::clear_rules()
{
    lock_t guard(lock);
    rules.clear();
}

// Changes the flag alone: a device that is already open stays open, and the next open request
// meets the new state.
void cFirmware::set_vehicle_voltage(bool present)
{
    lock_t guard(lock);
    vehicleVoltage = present;
}

bool cFirmware::device_open() const
{
    lock_t guard(lock);
    return deviceOpen;
}

// Gives the stored value, which for the device's timestamp and vehicle voltage can differ from
// what device_get_value() answers. An unknown address and an unknown parameter both give nothing.
std::optional<uint32_t> cFirmware::param(cQuarnAddress address, uint32_t param) const
{
    lock_t guard(lock);
    const auto resource = resourceStates.find(address);
    const param_store_t* store = address == kDeviceAddress ? &deviceParams
                                 : resource != resourceStates.end() ? &resource->second.params
                                                                    : nullptr;
    if (store == nullptr)
        return std::nullopt;
    const auto it = store->find(param);
    return it == store->end() ? std::nullopt : std::optional<uint32_t>(it->second);
}

// Unlike a cSetValue from the host, this adds a parameter the store does not have yet, and the
// host can read it from then on. An unknown address is ignored.
void cFirmware::set_param(cQuarnAddress address, uint32_t param, uint32_t value)
{
    lock_t guard(lock);
    if (address == kDeviceAddress)
        deviceParams[param] = value;
    else if (sResourceState* resource = resource_state(address))
        resource->params[param] = value;
}

sim_bytes_t cFirmware::user_area() const
{
    lock_t guard(lock);
    return userArea;
}

sLinBoardView cFirmware::lin_board(eSimLink link) const
{
    lock_t guard(lock);
    const auto board = linBoards.find(link);
    // The empty view has the state absent.
    if (board == linBoards.end())
        return {};
    return {board->second.state, board->second.open, board->second.hostClock};
}

std::optional<std::pair<uint32_t, uint32_t>> cFirmware::sleep_mode(cQuarnAddress address) const
{
    lock_t guard(lock);
    const auto it = sleepModes.find(address);
    return it == sleepModes.end() ? std::nullopt : std::optional<std::pair<uint32_t, uint32_t>>(it->second);
}

std::optional<quarn_pins_t> cFirmware::attached_pins(cQuarnAddress address) const
{
    lock_t guard(lock);
    const auto it = attachedPins.find(address);
    return it == attachedPins.end() ? std::nullopt : std::optional<quarn_pins_t>(it->second);
}

sChannelView cFirmware::channel(cQuarnAddress address) const
{
    lock_t guard(lock);
    const auto resource = resourceStates.find(address);
    if (resource == resourceStates.end())
        return {};
    const auto it = controllers.find(resource->second.key);
    const sController c = it == controllers.end() ? sController{} : it->second;
    return {c.state, c.openedAt, c.connectFlags, c.baud, c.sleepMode, c.sleepRequest, bus_of(resource->second.key),
            c.txQueue.size() + (c.frameOnBus ? 1 : 0)};
}

std::vector<sTableEntry> cFirmware::table_entries(cQuarnAddress address) const
{
    lock_t guard(lock);
    std::vector<sTableEntry> entries;
    const auto resource = resourceStates.find(address);
    // The entries come in ascending order of handle, as the map keeps them.
    if (resource != resourceStates.end())
        for (const auto& entry : resource->second.entries)
            entries.push_back(entry.second);
    return entries;
}

wireframe_header_t cFirmware::header_from(cQuarnAddress from, uint16_t command, uint16_t major, uint16_t minor) const
{
    return resource_header(home_link(from), from, command, major, minor);
}

void cFirmware::emit(cQuarnAddress from, const sim_bytes_t& frame)
{
    send_frame(home_link(from), frame);
}

void cFirmware::send_from(cQuarnAddress from, uint16_t command, uint16_t major, uint16_t minor,
                          const sim_bytes_t& frame)
{
    lock_t guard(lock);
    emit(from, resource_frame(home_link(from), from, command, major, minor, frame));
}

void cFirmware::send_indication(cQuarnAddress from, uint32_t code, const sim_bytes_t& extra)
{
    lock_t guard(lock);
    emit(from, indication_frame(header_from(from, cIndication), {code, now_us()}, extra));
}

void cFirmware::send_inbound(cQuarnAddress from, uint32_t rxStatus, const sim_bytes_t& data, uint32_t filterKey)
{
    lock_t guard(lock);
    emit(from, inbound_frame(header_from(from, cInboundData), data_record(filterKey, rxStatus, now_us(), data)));
}
