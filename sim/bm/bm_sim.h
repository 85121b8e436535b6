#pragma once

#include "bm_sim_deframer.h"
#include "bm_sim_knobs.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct bm_sim_request_t {
    uint16_t sequence;
    uint16_t command;
    uint32_t step;    // REFLASH_START or REFLASH_DATA for CMD_REFLASH, else 0
    uint32_t length;  // image bytes of a DATA message
    std::chrono::steady_clock::time_point at;
};

// A board monitor on the master side of a pseudo-terminal; the updater gets
// the slave side. Runs on its own thread from construction to stop().
class bm_sim {
public:
    explicit bm_sim(const bm_sim_knobs_t& knobs);
    ~bm_sim();
    bm_sim(const bm_sim&) = delete;
    bm_sim& operator=(const bm_sim&) = delete;

    const std::string& port() const { return port_; }
    void stop();

    std::vector<bm_sim_request_t> requests() const;
    bm_board_image_t image(uint16_t image_type) const;
    uint32_t mode() const;

private:
    struct session_t {
        bm_image_header_t header;
        uint32_t total;
        uint32_t asked;
        std::vector<uint8_t> bytes;
    };

    void run();
    void handle(const std::vector<uint8_t>& payload);
    std::vector<uint8_t> status_reply(uint16_t sequence) const;
    std::vector<uint8_t> unprotect_reply(const bm_msg_header_t& request, const std::vector<uint8_t>& payload);
    std::vector<uint8_t> start_reply(const bm_msg_header_t& request, const std::vector<uint8_t>& payload);
    std::vector<uint8_t> data_reply(const bm_msg_header_t& request, const std::vector<uint8_t>& payload);
    // The length of the next block to ask for; 0 ends the session with the image kept.
    uint32_t ask();
    void finish();
    void reply(bm_reply_kind kind, std::vector<uint8_t> payload);
    void send(const std::vector<uint8_t>& bytes, bool split);
    bm_board_image_t& image_slot(uint16_t image_type);

    bm_sim_knobs_t knobs_;
    int master_ = -1;
    int slave_ = -1;  // held so that the line stays up between updater runs
    std::string port_;
    bm_sim_deframer deframer_;
    std::map<bm_reply_kind, unsigned> replies_sent_;
    bool heard_ = false;
    bool unprotected_ = false;
    std::optional<session_t> session_;

    mutable std::mutex mutex_;  // guards what the accessors read
    uint32_t mode_;
    bm_board_image_t bootloader_;
    bm_board_image_t firmware_;
    std::map<uint16_t, bm_board_image_t> shown_at_restart_;  // by image type, bytes left out
    std::vector<bm_sim_request_t> requests_;

    std::atomic<bool> stopping_{false};
    std::thread thread_;
};
