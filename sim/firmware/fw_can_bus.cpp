// What a controller puts on its bus reaches every other active controller on that bus, and the
// host receives it through the pass and block filters of the controller's CAN resources.
#include "fw_firmware.h"
#include "fw_frames.h"
#include "j2534.h"

// Looks for pins in three places, in this order: those attached to the address the controller was
// opened at, those of the resource at that address, then those of the first resource with this
// key. An empty name means none was found.
std::string cFirmware::bus_of(const sControllerKey& key) const
{
    const auto controller = controllers.find(key);
    const cQuarnAddress at = controller == controllers.end() ? kNoAddress : controller->second.openedAt;
    const auto attached = attachedPins.find(at);
    if (attached != attachedPins.end())
        return wiring.bus_of(attached->second);
    const auto opened = resourceStates.find(at);
    if (opened != resourceStates.end())
        return wiring.bus_of(opened->second.resource.pins);
    for (const auto& [address, resource] : resourceStates)
        if (resource.key == key)
            return wiring.bus_of(resource.resource.pins);
    return {};
}

void cFirmware::transmit(const sControllerKey& key, cQuarnAddress from, const sim_bytes_t& message, bool extended,
                         clock_type::time_point ready, bus_done_t done)
{
    if (is_lin_resource(from)) {
        lin_transmit(key, from, message);
        if (done)
            done(clock_type::now());
        return;
    }
    sBusWaiter waiter;
    waiter.frame.bus = bus_of(key);
    waiter.frame.from = from;
    waiter.frame.extended = extended;
    waiter.frame.message = message;
    waiter.sender = key;
    waiter.epoch = controllers[key].epoch;
    waiter.baud = controllers[key].baud;
    waiter.ready = ready;
    waiter.done = std::move(done);
    bus_submit(std::move(waiter));
}

void cFirmware::put_on_bus(const sBusFrame& frame, const sControllerKey* sender)
{
    // Logging comes before delivery, so a frame that no controller receives is still recorded, and
    // whatever a receiver puts on the bus in answer is logged after it. The caller holds the lock,
    // as peer_send() does.
    busLog.push_back(frame);
    busGrown.notify_all();
    if (busObserver)
        busObserver(frame);
    for (auto& [address, resource] : resourceStates) {
        // Compares controllers, not addresses, so no resource of the sending controller gets the
        // frame back. A null sender skips none.
        if (sender != nullptr && resource.key == *sender)
            continue;
        const auto controller = controllers.find(resource.key);
        if (controller == controllers.end() || controller->second.state != eChannelState::open)
            continue;
        if (bus_of(resource.key) == frame.bus)
            receive(resource, frame);
    }
}

void cFirmware::receive(sResourceState& resource, const sBusFrame& frame)
{
    bool passed = false;
    bool blocked = false;
    for (auto& [handle, entry] : resource.entries) {
        switch (entry.table) {
        case tablePassFilter:
            passed = passed || filter_matches(entry, frame.message, frame.extended);
            break;
        case tableBlockFilter:
            blocked = blocked || filter_matches(entry, frame.message, frame.extended);
            break;
        case tableRepeat: {
            const bool matched = pattern_matches(entry.mask, entry.pattern, frame.message);
            if (matched == (entry.condition == REPEAT_MESSAGE_UNTIL_MATCH))
                entry.running = false;
            break;
        }
        default:
            break;
        }
    }
    if (resource.resource.dialect == dialectIso15765) {
        iso_receive(resource, frame);
        return;
    }
    if (resource.resource.dialect != dialectCan || !passed || blocked)
        return;
    const cQuarnAddress address = resource.resource.address;
    emit(address, inbound_frame(header_from(address, cInboundData),
                                data_record(0, frame.extended ? CAN_29BIT_ID : 0, frame.timestamp, frame.message)));
}

void cFirmware::wire(const quarn_pins_t& pins, const std::string& bus)
{
    lock_t guard(lock);
    wiring.wire(pins, bus);
}

void cFirmware::peer_send(const std::string& bus, uint32_t id, const sim_bytes_t& payload, bool extended)
{
    lock_t guard(lock);
    sBusFrame frame;
    frame.time = clock_type::now();
    frame.timestamp = now_us();
    frame.bus = bus;
    frame.fromPeer = true;
    frame.extended = extended;
    frame.message = can_message(id, payload);
    // No controller is the sender, so each open one on the bus can receive the frame.
    put_on_bus(frame, nullptr);
}

std::vector<sBusFrame> cFirmware::bus_frames(const std::string& bus) const
{
    // An empty bus name selects the frames of every bus, in log order.
    lock_t guard(lock);
    std::vector<sBusFrame> frames;
    for (const sBusFrame& frame : busLog)
        if (bus.empty() || frame.bus == bus)
            frames.push_back(frame);
    return frames;
}

bool cFirmware::wait_bus_frames(const std::string& bus, size_t count, std::chrono::milliseconds timeout) const
{
    lock_t guard(lock);
    // Counts the whole log again at each wake, so frames from before the call count too, and
    // clear_bus_log() takes them away again.
    return busGrown.wait_for(guard, timeout, [&] {
        size_t seen = 0;
        for (const sBusFrame& frame : busLog)
            seen += bus.empty() || frame.bus == bus ? 1 : 0;
        return seen >= count;
    });
}

void cFirmware::set_bus_observer(bus_observer_t observer)
{
    lock_t guard(lock);
    // Swapped under the lock that peer_send() holds while calling the observer, so that call never
    // meets a half-replaced one. An empty function turns observing off, as put_on_bus() tests it
    // first.
    busObserver = std::move(observer);
}

void cFirmware::clear_bus_log()
{
    lock_t guard(lock);
    busLog.clear();
}
