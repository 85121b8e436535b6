// Answers that a test sets for requests, ahead of the firmware model: "on a request with command C
// at address A, answer with these bytes, stay silent, or answer late".
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "firmware_model.h"

struct sScriptRule {
    enum class eAction {
        answer,   // reply_frame(request, bytes): the request's header, then bytes
        answerRaw, // bytes as the whole frame
        silent,
    };

    uint16_t command = 0;
    std::optional<quarn_address> address; // any resource when empty
    eAction action = eAction::answer;
    sim_bytes_t bytes;
    std::chrono::milliseconds delay{0};
    int times = -1; // requests the rule serves; -1 for all
};

class cAnswerScript {
public:
    // Later rules are tried first, so a test can override a rule it set before.
    void add(const sScriptRule& rule);
    void clear();
    // Acts on the frame when a rule matches it; false when none does.
    bool handle(cFirmwarePort& port, const sHostFrame& frame);

private:
    std::mutex lock;
    std::vector<sScriptRule> rules;
};
