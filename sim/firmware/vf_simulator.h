// The firmware simulator: serves the interface's device files under one root directory. The main
// and analog links are SOCK_SEQPACKET sockets (one datagram per driver record, with the bytes it
// uses; many per system call), the LIN links pseudo-terminals behind symbolic links. Everything the host sends is decoded and logged, then
// answered by the answer script or, failing that, by the firmware model. One thread serves all
// links; every call is thread-safe.
#pragma once

#include <array>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "firmware_model.h"
#include "frame_log.h"
#include "fw_knobs.h"
#include "pt_slp.h"
#include "sim_frames.h"
#include "sim_link.h"

struct sSimConfig {
    std::string root;
    bool analog = true;   // the analog board's /dev/vf_analog5
    bool usbLIN = true;   // a LIN adapter on /dev/usbLIN
    bool usbLINe = false; // a LIN adapter on /dev/usbLINe
};

class cVfSimulator : public cFirmwarePort {
public:
    // Creates the device files and the system files (see sim_root.h) and starts serving.
    explicit cVfSimulator(const sSimConfig& config);
    // Stops and joins the thread, closes every descriptor and removes what it created.
    ~cVfSimulator() override;
    cVfSimulator(const cVfSimulator&) = delete;
    cVfSimulator& operator=(const cVfSimulator&) = delete;

    const std::string& root() const { return config.root; }
    std::chrono::steady_clock::time_point start_time() const { return started; }
    cFrameLog& log() { return frameLog; }
    // Rules ahead of the model: a test's own answers (answer, answerRaw) and silences. The
    // firmware model's departures from its answers are its own rules (cFirmware::add_rule).
    cAnswerRules& script() { return answers; }
    void set_model(std::shared_ptr<cFirmwareModel> model);

    // path is the fixed path on the interface, for example "/sys/class/hwmon/hwmon0/device/in7_input".
    void set_system_file(const std::string& path, const std::string& value);
    void remove_system_file(const std::string& path);

    void send_frame(eSimLink link, const sim_bytes_t& frame, std::chrono::milliseconds delay = {}) override;
    // Due at a moment rather than after a delay from the call: frames a model schedules in order go
    // out in order, however late it gets to send them.
    void send_frame_at(eSimLink link, const sim_bytes_t& frame, std::chrono::steady_clock::time_point due);
    void send_record(eSimLink link, const sim_bytes_t& record, std::chrono::milliseconds delay = {}) override;
    void send_bytes(eSimLink link, const sim_bytes_t& bytes, std::chrono::milliseconds delay = {}) override;

    // Keeps everything for the host back until released; then it goes out in order.
    void hold(eSimLink link, bool held);
    // Stops reading what the host sends, so that the host's writes fill the link and wait.
    void stall(eSimLink link, bool stalled);
    // Refuses every opener, as the driver refuses an exclusive open while another process holds
    // the device. A second opener is always refused while one holds the link.
    void refuse_opens(eSimLink link, bool refused);
    // A write of the host takes at most this many records (0: all it offers).
    void take_records_per_write(eSimLink link, unsigned records);
    // Closes the host's connection of a record link; unplugs a LIN adapter (its pseudo-terminal
    // and its device node go away).
    void cut(eSimLink link);
    // A host holds the record link open; the LIN adapter is plugged in.
    bool connected(eSimLink link) const;

private:
    struct sOutgoing {
        std::chrono::steady_clock::time_point due;
        sim_bytes_t bytes;
        size_t sent = 0; // of a LIN item cut short by a full tty
    };
    struct sLink {
        bool present = false;
        std::string native; // root + the fixed path
        int listenFd = -1;  // record links
        int connFd = -1;
        sim_link::sLinkControl* control = nullptr;
        int masterFd = -1; // LIN links
        int slaveFd = -1;  // held so that the master never hangs up while the host has it closed
        std::unique_ptr<cLineDisciplineSLP> slp;
        std::deque<sOutgoing> outgoing;
        bool held = false;
        bool stalled = false;
        bool refused = false;
        // Until then a producer on another thread counts as flooding the link (see enqueue).
        std::chrono::steady_clock::time_point floodUntil{};
    };
    struct sEvent {
        enum class eKind { frame, opened, closed } kind;
        eSimLink link;
        sHostFrame frame;
    };
    enum class eFdRole { wake, listen, connection, master };

    sLink& at(eSimLink link) { return links[static_cast<size_t>(link)]; }
    const sLink& at(eSimLink link) const { return links[static_cast<size_t>(link)]; }
    void create_record_link(eSimLink link);
    void create_lin_link(eSimLink link);
    void release();
    void run();
    void accept_opener(eSimLink link);
    // Takes what the host sent, one round's worth or (all) until nothing is left.
    void receive_records(eSimLink link, bool all);
    // Files the records of one batch from the host as frames: how many there were.
    unsigned take_batch(eSimLink link, const uint8_t* batch, size_t size);
    void receive_bytes(eSimLink link);
    void drop_connection(eSimLink link);
    void unplug(eSimLink link);
    void enqueue(eSimLink link, sim_bytes_t bytes, std::chrono::steady_clock::time_point due);
    void flush(eSimLink link, std::chrono::steady_clock::time_point now);
    // Sends the due records at the front as one batch; false when the link has no room for it.
    bool send_records(eSimLink link, std::chrono::steady_clock::time_point now);
    void wake();
    void dispatch(std::vector<sEvent>& events);
    // Acts on a request that one of the rules ahead of the model serves; false when none does.
    bool answer_by_rule(const sHostFrame& frame);

    const sSimConfig config;
    const std::chrono::steady_clock::time_point started;
    cFrameLog frameLog;
    cAnswerRules answers;
    std::mutex modelLock;
    std::shared_ptr<cFirmwareModel> model;

    mutable std::mutex lock; // the links, the events and running
    std::array<sLink, 4> links;
    std::vector<sEvent> events;
    std::vector<uint8_t> receiveBuffer;
    std::thread::id loopThread; // set by the loop itself
    bool running = true;
    int wakeFds[2] = {-1, -1};
    std::thread thread;
};
