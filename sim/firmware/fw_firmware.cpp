#include "fw_firmware.h"

#include <cstdio>

#include "fw_board_report.h"
#include "fw_frames.h"

namespace {

uint16_t next_transaction(uint16_t tid, int step)
{
    const int next = (static_cast<int>(tid) - 1 + step + 255) % 255 + 1;
    return static_cast<uint16_t>(next);
}

std::string address_text(cQuarnAddress address)
{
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
    if (config.usbLIN)
        linBoards[eSimLink::usbLIN] = {};
    if (config.usbLINe)
        linBoards[eSimLink::usbLINe] = {};
    for (const sQuarnResource& resource : resourceList)
        resourceStates[resource.address] = {resource, {home_link(resource.address), resource.address.board,
                                                       resource.index}, {}, {}, {}};
}

cFirmware::~cFirmware()
{
    stop();
}

void cFirmware::stop()
{
    // The clock's tasks take the lock: stop them before taking it.
    clock.stop();
    lock_t guard(lock);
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
    sRequest request{frame, frame.device_address(), frame.command()};
    // A write's records are answered once for the whole write, and its rules apply there.
    if (request.command == cOutboundData) {
        outbound_record(request);
        return;
    }
    const std::optional<sAnswerRule> rule = rules.take(request.command, request.address);
    if (rule) {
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

cFirmware::sResourceState* cFirmware::resource_state(cQuarnAddress address)
{
    const auto it = resourceStates.find(address);
    return it == resourceStates.end() ? nullptr : &it->second;
}

void cFirmware::reply(const sRequest& request, uint32_t retval, const sim_bytes_t& payload)
{
    sim_bytes_t frame = resource_frame(request.frame.link, request.address, request.command,
                                       request.frame.major_transaction_id(), 0, response_body(retval, payload));
    if (request.cut)
        frame.resize(kWireHeaderSize + 2);
    send_frame(request.frame.link, frame, request.delay);
}

void cFirmware::refuse(const sRequest& request, uint32_t retval, const std::string& text)
{
    sim_bytes_t payload;
    if (!text.empty())
        fw_append_text(payload, text);
    reply(request, retval, payload);
}

bool cFirmware::require_length(const sRequest& request, size_t length)
{
    if (request.frame.bytes.size() >= length)
        return true;
    refuse(request, eInvalidMsgLength,
           "Request of " + std::to_string(request.frame.bytes.size()) + " bytes, need " + std::to_string(length));
    return false;
}

param_store_t::value_type* cFirmware::requested_param(const sRequest& request, size_t length, param_store_t& params)
{
    if (!require_length(request, length))
        return nullptr;
    const auto it = params.find(fw_u32(request.frame.bytes, 12));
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
    const sim_bytes_t success = response_body(eSuccess);
    for (eStray stray : rule.strays)
        for (unsigned i = 0; i < rule.repeat; ++i) {
            switch (stray) {
            case eStray::otherAddress: {
                // Any other resource the answer could have come from.
                const cQuarnAddress other = request.address == kDeviceAddress ? cQuarnAddress{0x00, 0x05}
                                                                              : kDeviceAddress;
                send_frame(link, resource_frame(link, other, request.command, tid, 0, success));
                break;
            }
            case eStray::otherTransaction:
                send_frame(link, resource_frame(link, request.address, request.command, next_transaction(tid, 1), 0,
                                                response_body(eFailed)));
                break;
            case eStray::staleAnswer:
                send_frame(link, resource_frame(link, request.address, request.command, next_transaction(tid, -1),
                                                0, success));
                break;
            case eStray::indication: {
                sim_bytes_t handle;
                fw_append_u32(handle, 0);
                send_frame(link, resource_frame(link, request.address, cIndication, 0, 0,
                                                indication_body(iMsgTxDonePeriodic, now_us(), handle)));
                break;
            }
            }
        }
}

void cFirmware::send_malformed(const sRequest& request, eMalformed kind)
{
    const eSimLink link = request.frame.link;
    const uint16_t tid = request.frame.major_transaction_id();
    sim_bytes_t answer = resource_frame(link, request.address, request.command, tid, 0, response_body(eFailed));
    switch (kind) {
    case eMalformed::shortFrame:
        answer.resize(kWireHeaderSize / 2);
        send_frame(link, answer);
        return;
    case eMalformed::overlongRecord:
        if (is_record_link(link)) {
            // A record of the driver's size whose length claims more than it holds.
            sim_bytes_t record(sizeof(uint32_t) + kInboundRecordData, 0);
            fw_put_u32(record, 0, kInboundRecordData + 100);
            std::copy(answer.begin(), answer.end(), record.begin() + sizeof(uint32_t));
            send_raw(link, record);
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
    return {c.state, c.openedAt, c.connectFlags, c.baud, c.sleepMode, c.sleepTrigger, bus_of(resource->second.key),
            c.txQueue.size() + (c.frameOnBus ? 1 : 0)};
}

std::vector<sTableEntry> cFirmware::table_entries(cQuarnAddress address) const
{
    lock_t guard(lock);
    std::vector<sTableEntry> entries;
    const auto resource = resourceStates.find(address);
    if (resource != resourceStates.end())
        for (const auto& entry : resource->second.entries)
            entries.push_back(entry.second);
    return entries;
}

void cFirmware::emit(cQuarnAddress from, uint16_t command, uint16_t major, uint16_t minor, const sim_bytes_t& body)
{
    const eSimLink link = home_link(from);
    send_frame(link, resource_frame(link, from, command, major, minor, body));
}

void cFirmware::send_from(cQuarnAddress from, uint16_t command, uint16_t major, uint16_t minor,
                          const sim_bytes_t& body)
{
    lock_t guard(lock);
    emit(from, command, major, minor, body);
}

void cFirmware::send_indication(cQuarnAddress from, uint32_t code, const sim_bytes_t& extra)
{
    lock_t guard(lock);
    emit(from, cIndication, 0, 0, indication_body(code, now_us(), extra));
}

void cFirmware::send_inbound(cQuarnAddress from, uint32_t rxStatus, const sim_bytes_t& data, uint32_t filterKey)
{
    lock_t guard(lock);
    emit(from, cInboundData, 0, 0, inbound_body(filterKey, rxStatus, now_us(), data));
}
