// The interface firmware as the simulator runs it: the main board with its CAN boards and analog
// board, and the LIN boards behind their serial links. It answers the host's requests, keeps the
// state they build, and offers a test the knobs and views of that state. Every call is
// thread-safe; the host's frames arrive on the simulator's thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "firmware_model.h"
#include "fw_config.h"
#include "fw_knobs.h"
#include "fw_params.h"
#include "pt_address.h"
#include "pt_topology.h"

enum class eLinBoardState { absent, bootloader, firmware };

struct sLinBoardView {
    eLinBoardState state = eLinBoardState::absent;
    bool open = false;
    std::optional<uint32_t> hostClock; // the last clock the host sent
};

class cFirmware : public cFirmwareModel {
public:
    // Sends go to `port` until stop().
    cFirmware(cFirmwarePort& port, const sFirmwareConfig& config = {});
    ~cFirmware() override;
    cFirmware(const cFirmware&) = delete;
    cFirmware& operator=(const cFirmware&) = delete;

    // Ends every timed activity; after it returns nothing more is sent.
    void stop();

    void host_frame(cFirmwarePort& port, const sHostFrame& frame) override;
    void link_opened(cFirmwarePort& port, eSimLink link) override;
    void link_closed(cFirmwarePort& port, eSimLink link) override;

    const sFirmwareConfig& configuration() const { return config; }
    const quarn_topology_t& resources() const { return resourceList; }
    // The firmware's clock in microseconds, as it stamps frames.
    uint32_t now_us() const;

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

    // Answers.
    void reply(const sRequest& request, uint32_t retval, const sim_bytes_t& payload = {});
    void refuse(const sRequest& request, uint32_t retval, const std::string& text = {});
    bool require_length(const sRequest& request, size_t length);
    void send_strays(const sRequest& request, const sAnswerRule& rule);
    void send_malformed(const sRequest& request, eMalformed kind);
    void send_frame(eSimLink link, const sim_bytes_t& frame, std::chrono::milliseconds delay = {});
    void send_raw(eSimLink link, const sim_bytes_t& bytes);

    void dispatch(sRequest& request);
    // fw_device.cpp: requests to the device itself.
    void device_request(const sRequest& request);
    void device_get_value(const sRequest& request);
    void device_set_value(const sRequest& request);
    void get_string(const sRequest& request);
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
};
