// Bus time: every paced frame on a virtual CAN bus, the controllers' and the bus port's peers',
// holds its bus for its frame time, one frame at a time. A frame starts when it is ready and the
// bus is free; of the frames waiting for the bus the lowest identifier wins arbitration. Times
// follow from due times, never from when a timer woke, so a late wake stretches nothing.
#include <algorithm>

#include "fw_firmware.h"

uint32_t cFirmware::stamp(clock_type::time_point at) const
{
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::microseconds>(at - started).count());
}

uint32_t cFirmware::bus_baud(const std::string& bus) const
{
    for (const auto& [key, controller] : controllers)
        if (controller.state == eChannelState::open && controller.baud != 0 && bus_of(key) == bus)
            return controller.baud;
    return 0; // frame_time() takes the default rate
}

void cFirmware::bus_submit(sBusWaiter waiter)
{
    const clock_type::time_point now = clock_type::now();
    if (!paced) {
        waiter.frame.time = now;
        waiter.frame.timestamp = stamp(now);
        put_on_bus(waiter.frame, waiter.sender ? &*waiter.sender : nullptr);
        if (waiter.done)
            waiter.done(now);
        return;
    }
    // Nothing is ready later than it is handed over, so the bus never waits for a timer of its own.
    waiter.ready = std::min(waiter.ready, now);
    waiter.order = ++busOrder;
    const std::string bus = waiter.frame.bus;
    sBusTime& time = busTimes[bus];
    time.waiting.push_back(std::move(waiter));
    if (!time.busy)
        bus_next(bus);
}

void cFirmware::bus_next(const std::string& bus)
{
    sBusTime& time = busTimes[bus];
    auto& waiting = time.waiting;
    waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                                 [&](const sBusWaiter& w) { return w.sender && controllers[*w.sender].epoch != w.epoch; }),
                  waiting.end());
    if (waiting.empty())
        return;
    clock_type::time_point start = waiting.front().ready;
    for (const sBusWaiter& w : waiting)
        start = std::min(start, w.ready);
    start = std::max(start, time.free);
    // Every frame ready by then arbitrates; equal identifiers go in the order they came.
    auto winner = waiting.end();
    for (auto it = waiting.begin(); it != waiting.end(); ++it) {
        if (it->ready > start)
            continue;
        const auto key = [](const sBusWaiter& w) {
            return std::make_pair(arbitration_key(w.frame.id(), w.frame.extended), w.order);
        };
        if (winner == waiting.end() || key(*it) < key(*winner))
            winner = it;
    }
    sBusWaiter frame = std::move(*winner);
    waiting.erase(winner);
    const clock_type::time_point end =
        start + std::chrono::duration_cast<clock_type::duration>(
                    frame_time(frame.frame.message, frame.frame.extended, frame.baud != 0 ? frame.baud : bus_baud(bus)));
    time.free = end;
    time.busy = true;
    frame.frame.time = end;
    frame.frame.timestamp = stamp(end);
    clock.at(end, [this, bus, frame = std::move(frame)]() mutable {
        lock_t guard(lock);
        if (port == nullptr)
            return;
        sBusTime& held = busTimes[bus];
        if (held.held) {
            held.ending = std::move(frame);
            return;
        }
        bus_end(bus, frame);
    });
}

void cFirmware::bus_end(const std::string& bus, sBusWaiter& frame)
{
    // A frame on the bus reaches the others even when its channel closed meanwhile.
    put_on_bus(frame.frame, frame.sender ? &*frame.sender : nullptr);
    if (frame.done && (!frame.sender || controllers[*frame.sender].epoch == frame.epoch))
        frame.done(frame.frame.time);
    // What the frame set off arbitrates with what waited meanwhile.
    busTimes[bus].busy = false;
    bus_next(bus);
}

void cFirmware::hold_bus(const std::string& bus, bool held)
{
    lock_t guard(lock);
    sBusTime& time = busTimes[bus];
    time.held = held;
    if (held || !time.ending)
        return;
    sBusWaiter frame = std::move(*time.ending);
    time.ending.reset();
    // The bus was taken until now.
    time.free = std::max(time.free, clock_type::now());
    bus_end(bus, frame);
}

void cFirmware::peer_transmit(const std::string& bus, uint32_t id, const sim_bytes_t& payload, bool extended,
                              uint64_t peer)
{
    lock_t guard(lock);
    sBusWaiter waiter;
    waiter.frame.bus = bus;
    waiter.frame.fromPeer = true;
    waiter.frame.peer = peer;
    waiter.frame.extended = extended;
    waiter.frame.message = can_message(id, payload);
    waiter.ready = clock_type::now();
    bus_submit(std::move(waiter));
}

bool cFirmware::is_bus(const std::string& name) const
{
    lock_t guard(lock);
    return wiring.is_bus(name);
}
