// The interface firmware as the simulator runs it: the main board with its CAN boards and analog
// board, and the LIN boards behind their serial links. It answers the host's requests, keeps the
// state they build, and offers a test the knobs and views of that state. Every call is
// thread-safe; the host's frames arrive on the simulator's thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "firmware_model.h"
#include "fw_analog.h"
#include "fw_can_bus.h"
#include "fw_clock.h"
#include "fw_config.h"
#include "fw_iso.h"
#include "fw_knobs.h"
#include "fw_lin_bus.h"
#include "fw_params.h"
#include "fw_tables.h"
#include "pt_address.h"
#include "pt_board_resources.h"
#include "pt_resource_requests.h"

enum class eLinBoardState { absent, bootloader, firmware };

struct sLinBoardView {
    eLinBoardState state = eLinBoardState::absent;
    bool open = false;
    std::optional<uint32_t> hostClock; // the last clock the host sent
};

// A controller's channel: opened at one of its resources, put to sleep, woken by a wake-open (and
// held until released), closed.
enum class eChannelState { closed, open, asleep, woken };

struct sChannelView {
    eChannelState state = eChannelState::closed;
    cQuarnAddress openedAt; // the resource it was opened at
    uint32_t connectFlags = 0;
    uint32_t baud = 0;
    uint32_t sleepMode = 0;
    std::optional<sSleepChannel> sleepRequest; // a full sleep request's fields, for its trigger
    std::string bus;                           // the bus its pins are on
    size_t queued = 0;                         // messages in its transmit queue
};

class cFirmware : public cFirmwareModel {
public:
    // Sends go to `port` until stop().
    cFirmware(cFirmwarePort& port, const sFirmwareConfig& config = {});
    ~cFirmware() override;
    cFirmware(const cFirmware&) = delete;
    cFirmware& operator=(const cFirmware&) = delete;

    // Ends every timed activity; after it returns nothing more is sent.
    void stop() override;

    void host_frame(cFirmwarePort& port, const sHostFrame& frame) override;
    void link_opened(cFirmwarePort& port, eSimLink link) override;
    void link_closed(cFirmwarePort& port, eSimLink link) override;

    const sFirmwareConfig& configuration() const { return config; }
    const quarn_topology_t& resources() const { return resourceList; }
    // The firmware's clock in microseconds, as it stamps frames.
    uint32_t now_us() const;
    uint32_t stamp(std::chrono::steady_clock::time_point at) const;

    // Knobs.
    void add_rule(const sAnswerRule& rule);
    void clear_rules();
    // Without vehicle voltage the device and the LIN board refuse to open with eVbattLoss.
    void set_vehicle_voltage(bool present);

    // Views and settings of the state.
    bool device_open() const;
    std::optional<uint32_t> param(cQuarnAddress address, uint32_t param) const;
    void set_param(cQuarnAddress address, uint32_t param, uint32_t value);
    sim_bytes_t user_area() const;
    sLinBoardView lin_board(eSimLink link) const;
    // The cSetSleepMode of an address: mode and value.
    std::optional<std::pair<uint32_t, uint32_t>> sleep_mode(cQuarnAddress address) const;
    // The pins attached at an address (cSetPin), none when nothing is attached.
    std::optional<quarn_pins_t> attached_pins(cQuarnAddress address) const;
    // The channel of the address's controller.
    sChannelView channel(cQuarnAddress address) const;
    std::vector<sTableEntry> table_entries(cQuarnAddress address) const;

    // Frames from a resource on its own, on its link: indications (CAN errors, speed changes, a
    // full receive queue), received data with chosen fields, or any frame at all under the header
    // of a frame from `from` in place of its own.
    void send_indication(cQuarnAddress from, uint32_t code, const sim_bytes_t& extra = {});
    void send_inbound(cQuarnAddress from, uint32_t rxStatus, const sim_bytes_t& data, uint32_t filterKey = 0);
    void send_from(cQuarnAddress from, uint16_t command, uint16_t major, uint16_t minor, const sim_bytes_t& frame);

    // Writes. Each controller queues at most `messages` (the configuration's capacity unless set);
    // a held controller keeps its queue; the message with number `minor` of the next write at
    // the address is dropped with `code` together with the rest of its write.
    void set_tx_capacity(cQuarnAddress address, size_t messages);
    void set_pacing(bool paced);
    void hold_transmissions(cQuarnAddress address, bool held);
    void discard_at(cQuarnAddress address, uint16_t minor, uint32_t code);

    // The CAN buses. A test is a peer on any of them.
    void wire(const quarn_pins_t& pins, const std::string& bus);
    // A test's frame, on the bus at once.
    void peer_send(const std::string& bus, uint32_t id, const sim_bytes_t& payload, bool extended = false);
    // A frame of a peer that takes bus time: it waits for the bus like the firmware's own frames and
    // goes on it for its frame time. `peer` tells the peers apart (not 0).
    void peer_transmit(const std::string& bus, uint32_t id, const sim_bytes_t& payload, bool extended, uint64_t peer);
    // A held bus keeps the frame on it (or the next to start) there past its end until released;
    // what is queued meanwhile arbitrates at the release, as if it had waited for that frame.
    void hold_bus(const std::string& bus, bool held);
    // A bus a peer can be on: one that wire() named, or the pins' own bus of a pin pair ("6/14").
    bool is_bus(const std::string& name) const;
    // The frames put on a bus (every bus when empty), oldest first.
    std::vector<sBusFrame> bus_frames(const std::string& bus = {}) const;
    bool wait_bus_frames(const std::string& bus, size_t count, std::chrono::milliseconds timeout) const;
    void clear_bus_log();
    // Sees every frame put on a bus, under the firmware's lock: it must not call the firmware.
    using bus_observer_t = std::function<void(const sBusFrame&)>;
    void set_bus_observer(bus_observer_t observer);

    // The LIN buses: the slave's responses to headers, frames the slave sends of its own, a break
    // (264 or 265 from every open LIN channel on the bus), and the link of the write answers.
    void lin_respond(const std::string& bus, uint8_t id, const sLinResponse& response);
    void lin_clear_responses();
    void lin_slave_send(const std::string& bus, uint8_t id, const sLinResponse& response);
    void lin_break(const std::string& bus, uint32_t code);
    void set_lin_answers_link(eLinAnswers link);

    // The analog board: the waveform of an input, and records on demand.
    void set_waveform(unsigned input, const sWaveform& wave);
    void send_analog_record(eAnalogRecord kind);

private:
    using clock_type = std::chrono::steady_clock;
    using lock_t = std::unique_lock<std::mutex>;

    // One request as it is being answered.
    struct sRequest {
        const sHostFrame& frame;
        cQuarnAddress address;
        uint16_t command;
        std::chrono::milliseconds delay{0};
        bool cut = false;
    };
    struct sLinBoard {
        eLinBoardState state = eLinBoardState::bootloader;
        bool open = false;
        std::optional<uint32_t> hostClock;
    };
    // One controller, shared by the resources with its board and index behind one link.
    struct sControllerKey {
        eSimLink link;
        uint8_t board;
        uint32_t index;
        bool operator<(const sControllerKey& o) const
        {
            return std::tie(link, board, index) < std::tie(o.link, o.board, o.index);
        }
        bool operator==(const sControllerKey& o) const { return !(*this < o) && !(o < *this); }
    };
    struct sQueued {
        cQuarnAddress from;
        uint16_t major;
        uint16_t minor;
        bool extended;
        sim_bytes_t message;
        uint32_t txFlags = 0;
    };
    // The write whose records a controller is taking.
    struct sWrite {
        bool active = false;
        uint16_t major = 0;
        uint16_t expect = 0; // the number of the record it takes next
        bool dropped = false;   // refused: its further records are ignored
        bool discarded = false; // given up on: its further records are taken and dropped
        std::optional<sAnswerRule> rule;
    };
    struct sController {
        eChannelState state = eChannelState::closed;
        cQuarnAddress openedAt;
        uint32_t connectFlags = 0;
        uint32_t baud = 0;
        uint32_t sleepMode = 0;
        std::optional<sSleepChannel> sleepRequest;
        // Bumped whenever the channel closes or sleeps, so that timed work of before ends.
        uint64_t epoch = 0;
        std::deque<sQueued> txQueue;
        bool transmitting = false;
        // The frame of a message taken from the queue is waiting for the bus or on it; it still
        // counts as queued.
        bool frameOnBus = false;
        bool starting = false; // start_transmitter is running
        bool held = false;
        sIsoSend isoSend;
        sWrite write;
    };
    // Runs when the frame has left the bus, with the time it did.
    using bus_done_t = std::function<void(clock_type::time_point end)>;
    // A frame waiting for its bus, from a controller or from a peer.
    struct sBusWaiter {
        sBusFrame frame;
        std::optional<sControllerKey> sender;
        uint64_t epoch = 0; // the sender's: a frame of a channel closed since does not go out
        uint32_t baud = 0;
        clock_type::time_point ready; // when it was ready to go
        uint64_t order = 0;
        bus_done_t done;
    };
    // The time of one bus: when it is free, whether a frame holds it, who waits for it.
    struct sBusTime {
        clock_type::time_point free{};
        bool busy = false;
        std::vector<sBusWaiter> waiting;
        bool held = false;
        std::optional<sBusWaiter> ending; // the frame kept on a held bus past its end
    };
    struct sResourceState {
        sQuarnResource resource;
        sControllerKey key;
        param_store_t params;
        std::map<uint32_t, sTableEntry> entries; // by handle
        std::map<uint32_t, sIsoReceive> isoReceives; // by flow-control entry handle
    };

    // Answers: under the header of the request's answer, on its link, late or cut as a rule asks.
    wireframe_header_t answer_header(const sRequest& request) const;
    void answer(const sRequest& request, sim_bytes_t frame);
    void reply(const sRequest& request, uint32_t retval);
    void refuse(const sRequest& request, uint32_t retval, const std::string& text = {});
    // The fields a lib/wire decoder reads of the request; nothing, and the request refused, when
    // the request is too short for them.
    template <typename Decode>
    auto request_fields(const sRequest& request, Decode decode)
    {
        auto fields = decode(request.frame.bytes.data(), request.frame.bytes.size());
        if (!fields)
            refuse_short(request);
        return fields;
    }
    void refuse_short(const sRequest& request);
    // The entry of `params` for the parameter a cGetValue or cSetValue names; null, and the
    // request refused, when there is none.
    param_store_t::value_type* known_param(const sRequest& request, uint32_t param, param_store_t& params);
    void send_strays(const sRequest& request, const sAnswerRule& rule);
    void send_malformed(const sRequest& request, eMalformed kind);
    void send_frame(eSimLink link, const sim_bytes_t& frame, std::chrono::milliseconds delay = {});
    void send_raw(eSimLink link, const sim_bytes_t& bytes);
    // A frame of the resource on its own link, and the header it goes under there.
    wireframe_header_t header_from(cQuarnAddress from, uint16_t command, uint16_t major = 0, uint16_t minor = 0) const;
    void emit(cQuarnAddress from, const sim_bytes_t& frame);

    void dispatch(sRequest& request);
    // fw_device.cpp: requests to the device itself.
    void device_request(const sRequest& request);
    void device_get_value(const sRequest& request);
    void device_set_value(const sRequest& request);
    void get_string(const sRequest& request);
    // Whether a user-area read or write names the user area; false, and the request refused, when
    // it names another.
    bool user_area_request(const sRequest& request, uint32_t area);
    void get_data(const sRequest& request);
    void set_data(const sRequest& request);
    void open_device(const sRequest& request, bool wake);
    void close_device(const sRequest& request);
    // fw_lin_board.cpp: the LIN board's own requests.
    bool is_lin_board_request(const sRequest& request) const;
    void lin_board_request(const sRequest& request);
    void reset_lin_board(eSimLink link);
    // fw_pins.cpp
    void set_pin(const sRequest& request);
    void set_sleep_mode(const sRequest& request);

    bool has_resource(cQuarnAddress address) const;

    // fw_channels.cpp: requests to a channel's resources.
    void channel_request(const sRequest& request);
    bool board_open(const sResourceState& resource) const;
    void open_channel(const sRequest& request, sResourceState& resource, bool wake);
    void release_channel(const sRequest& request, sController& controller);
    void sleep_channel(const sRequest& request, sController& controller);
    void channel_get_value(const sRequest& request, sResourceState& resource);
    void channel_set_value(const sRequest& request, sResourceState& resource, sController& controller);
    void channel_ioctl(const sRequest& request, sResourceState& resource, sController& controller);
    // Closes the channel of the controller; its tables, queue and attached pins go with it.
    void close_controller(const sControllerKey& key);
    // Every channel behind a link whose board reset or opened, the sleeping ones as well or not.
    void close_controllers(eSimLink link, bool sleepingToo);
    void clear_tables(const sControllerKey& key);
    // fw_table_requests.cpp
    void table_add(const sRequest& request, sResourceState& resource, sController& controller);
    void table_remove(const sRequest& request, sResourceState& resource);
    void table_clear(const sRequest& request, sResourceState& resource);
    void schedule_periodic(cQuarnAddress address, uint32_t handle, uint64_t epoch, clock_type::time_point due);
    void run_periodic(cQuarnAddress address, uint32_t handle, uint64_t epoch, clock_type::time_point due);
    // fw_can_bus.cpp
    std::string bus_of(const sControllerKey& key) const;
    void put_on_bus(const sBusFrame& frame, const sControllerKey* sender);
    void receive(sResourceState& resource, const sBusFrame& frame);
    // A frame of a controller, ready at `ready` (its due time when it was scheduled); `done` runs
    // once it has left the bus.
    void transmit(const sControllerKey& key, cQuarnAddress from, const sim_bytes_t& message, bool extended,
                  clock_type::time_point ready = clock_type::now(), bus_done_t done = {});
    // fw_bus_time.cpp: frames take their frame time on their bus, one at a time.
    void bus_submit(sBusWaiter waiter);
    void bus_next(const std::string& bus);
    void bus_end(const std::string& bus, sBusWaiter& frame);
    uint32_t bus_baud(const std::string& bus) const;

    // fw_iso_rx.cpp, fw_iso_tx.cpp: ISO 15765-2 on an ISO 15765 resource.
    void iso_receive(sResourceState& resource, const sBusFrame& frame);
    void iso_receive_frame(sResourceState& resource, uint32_t handle, const sFlowControlEntry& entry,
                           const sBusFrame& frame);
    // Ready at `ready`, the end of the frame it answers; iMsgTxDoneFC follows its own end.
    void iso_send_flow_control(sResourceState& resource, const sFlowControlEntry& entry,
                               clock_type::time_point ready);
    void arm_receive_timeout(cQuarnAddress address, uint32_t handle);
    // 270 and 271, sent while the channel shows all frames (device parameter 45), stamped with the
    // frame's end.
    void iso_segment_indication(const sResourceState& resource, uint32_t code, uint16_t major, uint16_t minor,
                                uint32_t txFlags, const sim_bytes_t& message, clock_type::time_point sent);
    // The entry a segmented message of the host goes out under; 0 when none.
    uint32_t iso_send_entry(const sResourceState& resource, const sim_bytes_t& message, bool extended) const;
    bool iso_segmented(const sResourceState& resource, const sim_bytes_t& message, uint32_t txFlags) const;
    // Sends the front message of an ISO resource: a single frame at once, else a first frame
    // and a session that ends with the last consecutive frame or a failure.
    void iso_transmit(const sControllerKey& key, const sQueued& message, clock_type::time_point ready);
    // `received` is when the flow control left the bus.
    void iso_flow_control(const sControllerKey& key, const sResourceState& resource, const sim_bytes_t& payload,
                          clock_type::time_point received);
    void iso_next_consecutive(const sControllerKey& key, uint64_t generation, clock_type::time_point ready);
    // N_Bs from `from`: the end of the frame (or the flow control) after which a flow control is due.
    void arm_send_timeout(const sControllerKey& key, clock_type::time_point from);
    // The session's end at `at` (a frame's or flow control's end, a timeout's due time); the next
    // queued message is ready then.
    void iso_send_end(const sControllerKey& key, uint32_t code, clock_type::time_point at);
    uint32_t resource_param(const sResourceState& resource, uint32_t param, uint32_t fallback) const;

    // fw_writes.cpp
    void outbound_record(const sRequest& request);
    void answer_write(const sRequest& request, const sWrite& write, uint16_t minor, uint32_t retval,
                      const std::string& text = {});
    // Sends the queue's front, ready at `ready`: a frame that follows on the one before is ready at
    // that one's end, however late the timer runs.
    void start_transmitter(const sControllerKey& key, clock_type::time_point ready = clock_type::now());
    void transmit_front(const sControllerKey& key, clock_type::time_point ready);
    size_t tx_capacity(const sControllerKey& key) const;

    // fw_lin_bus.cpp
    bool is_lin_resource(cQuarnAddress address) const;
    void lin_transmit(const sControllerKey& key, cQuarnAddress from, const sim_bytes_t& message);
    void lin_put_on_bus(const std::string& bus, cQuarnAddress from, const sim_bytes_t& frame, uint32_t rxStatus,
                        const sControllerKey* sender);
    // A write's answer or confirmation, on the link that carries those of the resource, and the
    // header it goes under there.
    bool lin_answers_on_main(cQuarnAddress from) const;
    eSimLink write_answer_link(cQuarnAddress from) const;
    wireframe_header_t write_answer_header(cQuarnAddress from, uint16_t command, uint16_t major, uint16_t minor) const;
    void emit_write_answer(cQuarnAddress from, sim_bytes_t frame, std::chrono::milliseconds delay = {},
                           bool cut = false);
    // fw_analog.cpp
    void start_sampling(const sControllerKey& key);
    void schedule_sampling(const sControllerKey& key, uint64_t epoch, clock_type::time_point due);
    void sample_analog(const sControllerKey& key, uint64_t epoch, clock_type::time_point due);

    sResourceState* resource_state(cQuarnAddress address);
    sController& controller_of(const sResourceState& resource) { return controllers[resource.key]; }

    mutable std::mutex lock;
    cFirmwarePort* port;
    const sFirmwareConfig config;
    const quarn_topology_t resourceList;
    const clock_type::time_point started;

    cAnswerRules rules;
    bool vehicleVoltage = true;
    bool deviceOpen = false;
    param_store_t deviceParams;
    sim_bytes_t userArea;
    std::map<eSimLink, sLinBoard> linBoards;
    std::map<cQuarnAddress, std::pair<uint32_t, uint32_t>> sleepModes;
    std::map<cQuarnAddress, quarn_pins_t> attachedPins;
    std::map<cQuarnAddress, sResourceState> resourceStates;
    std::map<sControllerKey, sController> controllers;
    uint32_t nextHandle = 1;
    uint64_t isoGeneration = 0;
    bool paced;
    std::map<sControllerKey, size_t> txCapacities;
    std::map<cQuarnAddress, std::pair<uint16_t, uint32_t>> discards;
    cCanWiring wiring;
    std::map<std::string, sBusTime> busTimes;
    uint64_t busOrder = 0;
    std::vector<sBusFrame> busLog;
    bus_observer_t busObserver;
    mutable std::condition_variable busGrown;
    cLinSlave linSlave;
    eLinAnswers linAnswers = eLinAnswers::lin;
    analog_waves_t analogWaves{};
    uint64_t analogSample = 0;

    // Last member: its thread runs tasks on the state above and must end first.
    cFwClock clock;
};
