// Requests to a channel's resources: one open state per controller, shared by the resources of
// that controller (an ISO 15765 channel opens at its ISO resource and also uses the CAN resource
// of the same controller); parameters and tables per resource.
#include "fw_firmware.h"
#include "fw_frames.h"
#include "pt_resource_requests.h"
#include "pt_responses.h"

// Resources on the main link follow the device's own open state, and others follow the board on
// their link. A link with no entry in linBoards counts as closed.
bool cFirmware::board_open(const sResourceState& resource) const
{
    if (resource.key.link == eSimLink::main)
        return deviceOpen;
    const auto board = linBoards.find(resource.key.link);
    return board != linBoards.end() && board->second.open;
}

// Dispatches in stages: commands that work regardless of open state, then the board check, then
// opening, then the commands that need a channel which is not closed. A command placed in a later
// switch inherits the checks above it. The request's address must belong to a known resource,
// because the lookup result is dereferenced directly.
void cFirmware::channel_request(const sRequest& request)
{
    sResourceState& resource = *resource_state(request.address);
    sController& controller = controller_of(resource);
    switch (request.command) {
    case cSetPin:
        set_pin(request);
        return;
    case cSetSleepMode:
        set_sleep_mode(request);
        return;
    default:
        break;
    }
    if (!board_open(resource)) {
        refuse(request, eDeviceNotConnected, "Device not open");
        return;
    }
    // Opening is handled before the closed-channel check, which would otherwise refuse every first
    // open.
    if (request.command == cOpenChannel || request.command == cWakeOpenChannel) {
        open_channel(request, resource, request.command == cWakeOpenChannel);
        return;
    }
    if (controller.state == eChannelState::closed) {
        refuse(request, eInvalidChannelId, "Channel not open");
        return;
    }
    switch (request.command) {
    case cWakeChannelRelease:
        release_channel(request, controller);
        return;
    case cCloseChannel:
        close_controller(resource.key);
        reply(request, eSuccess);
        return;
    case cSleepChannel:
        sleep_channel(request, controller);
        return;
    case cGetValue:
        channel_get_value(request, resource);
        return;
    case cSetValue:
        channel_set_value(request, resource, controller);
        return;
    case cIoctl:
        channel_ioctl(request, resource, controller);
        return;
    case cTableAddEntry:
        table_add(request, resource, controller);
        return;
    case cTableRemoveEntry:
        table_remove(request, resource);
        return;
    case cTableClear:
        table_clear(request, resource);
        return;
    default:
        refuse(request, eNotSupported, "Command " + std::to_string(request.command) + " not supported");
        return;
    }
}

void cFirmware::open_channel(const sRequest& request, sResourceState& resource, bool wake)
{
    // A wake-open gives the ConnectFlags alone.
    std::optional<sOpenChannel> fields;
    if (!wake)
        fields = request_fields(request, decode_open_channel);
    else if (const std::optional<uint32_t> flags = request_fields(request, decode_wake_open_channel))
        fields = sOpenChannel{*flags, kDefaultBaud};
    if (!fields)
        return;
    sController& controller = controller_of(resource);
    // A wake-open takes over the channel that sleeps on this controller, or opens it held.
    const bool takesOver = wake && controller.state == eChannelState::asleep;
    // A mixed ISO 15765 channel opens its CAN twin after the ISO resource: the same channel.
    const auto opened = resourceStates.find(controller.openedAt);
    if (controller.state != eChannelState::closed && resource.resource.dialect == dialectCan &&
        opened != resourceStates.end() && opened->second.resource.dialect == dialectIso15765) {
        reply(request, eSuccess);
        return;
    }
    if (controller.state != eChannelState::closed && !takesOver) {
        refuse(request, eChannelInUse, "Controller in use");
        return;
    }
    controller.connectFlags = fields->ConnectFlags;
    if (!takesOver) {
        controller.baud = fields->baud;
        controller.openedAt = request.address;
        for (auto& [address, other] : resourceStates)
            if (other.key == resource.key)
                other.params = resource_parameters(other.resource, config, controller.baud);
    }
    controller.state = wake ? eChannelState::woken : eChannelState::open;
    reply(request, eSuccess);
    if (resource.resource.dialect == dialectAnalog && !takesOver)
        start_sampling(resource.key);
}

// Ends the hold of a wake-open. The state becomes open before start_transmitter is called, so the
// transmitter does not start on a channel that still counts as held.
void cFirmware::release_channel(const sRequest& request, sController& controller)
{
    if (controller.state != eChannelState::woken) {
        refuse(request, eFailed, "Channel not held after a wake-open");
        return;
    }
    controller.state = eChannelState::open;
    reply(request, eSuccess);
    start_transmitter(resourceStates.at(request.address).key);
}

void cFirmware::sleep_channel(const sRequest& request, sController& controller)
{
    const std::optional<sSleepChannel> sleep = request_fields(request, decode_sleep_channel);
    if (!sleep)
        return;
    if (controller.state != eChannelState::open) {
        refuse(request, eFailed, "Channel not active");
        return;
    }
    controller.sleepMode = sleep->mode;
    controller.sleepRequest.reset();
    if (request.frame.bytes.size() >= kSleepChannelSize)
        controller.sleepRequest = sleep;
    // The host forgets the channel's tables when it lets the channel sleep.
    const sControllerKey key = resourceStates.at(request.address).key;
    clear_tables(key);
    controller.txQueue.clear();
    controller.transmitting = false;
    controller.frameOnBus = false;
    ++controller.epoch;
    controller.state = eChannelState::asleep;
    reply(request, eSuccess);
}

void cFirmware::channel_get_value(const sRequest& request, sResourceState& resource)
{
    const std::optional<uint32_t> id = request_fields(request, decode_get_value);
    const auto* param = id ? known_param(request, *id, resource.params) : nullptr;
    if (param == nullptr)
        return;
    answer(request, encoded(kValueReplySize, [&](uint8_t* frame) {
               return encode_value_reply(frame, answer_header(request), eSuccess, param->second);
           }));
}

void cFirmware::channel_set_value(const sRequest& request, sResourceState& resource, sController& controller)
{
    const std::optional<sSetValue> set = request_fields(request, decode_set_value);
    auto* param = set ? known_param(request, set->param, resource.params) : nullptr;
    if (param == nullptr)
        return;
    param->second = set->value;
    if (param->first == paramDataRate)
        controller.baud = param->second;
    reply(request, eSuccess);
}

void cFirmware::channel_ioctl(const sRequest& request, sResourceState& resource, sController& controller)
{
    const std::optional<uint32_t> subcode = request_fields(request, decode_ioctl);
    if (!subcode)
        return;
    switch (*subcode) {
    case ioctlClearTx:
        controller.txQueue.clear();
        reply(request, eSuccess);
        return;
    case ioctlClearRx:
    case ioctlCanBusOn:
        // Received frames go to the host at once, and a bus-off controller restarts by itself.
        reply(request, eSuccess);
        return;
    case ioctlQueryRepeat: {
        const std::optional<uint32_t> handle = request_fields(request, decode_query_repeat);
        if (!handle)
            return;
        const auto it = resource.entries.find(*handle);
        if (it == resource.entries.end() || it->second.table != tableRepeat) {
            refuse(request, eInvalidEntry, "No such repeat message");
            return;
        }
        const bool running = it->second.running;
        answer(request, encoded(kRepeatRunningReplySize, [&](uint8_t* frame) {
                   return encode_repeat_running_reply(frame, answer_header(request), eSuccess, running);
               }));
        return;
    }
    default:
        refuse(request, eNotSupported, "Unknown ioctl");
        return;
    }
}

// Covers every resource on the controller, so an ISO resource and its CAN twin lose their entries
// together.
void cFirmware::clear_tables(const sControllerKey& key)
{
    for (auto& [address, resource] : resourceStates)
        if (resource.key == key)
            resource.entries.clear();
}

void cFirmware::close_controller(const sControllerKey& key)
{
    clear_tables(key);
    // The host never detaches a channel's pins: they go with the channel.
    for (const auto& [address, resource] : resourceStates)
        if (resource.key == key)
            attachedPins.erase(address);
    sController& controller = controllers[key];
    // The epoch has to outlive the reset below. If it was 4 it becomes 5 instead of starting over,
    // so leftovers of the closed channel cannot match a later one.
    const uint64_t epoch = controller.epoch + 1;
    controller = {};
    controller.epoch = epoch;
}

// With sleepingToo false, sleeping channels stay as they are and a later wake-open can still take
// them over.
void cFirmware::close_controllers(eSimLink link, bool sleepingToo)
{
    for (auto& [key, controller] : controllers)
        if (key.link == link && (sleepingToo || controller.state != eChannelState::asleep))
            close_controller(key);
}
