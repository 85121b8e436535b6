// How the firmware departs from its normal answer to a request, as a test asks: a refusal with a
// chosen code and text, silence, a late answer, stray frames before the answer, malformed frames,
// or an answer the test wrote itself. The one rule engine of the simulator: the firmware model
// keeps a list, and the simulated interface keeps one ahead of whatever model it runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pt_address.h"
#include "pt_codes.h"
#include "sim_frames.h"

// Frames the host must not take for the answer, sent just before it.
enum class eStray {
    otherAddress,     // the same answer from another resource
    otherTransaction, // an answer with the next transaction identifier
    staleAnswer,      // an answer to the request before this one
    indication,       // an indication nobody waits for, from the resource asked
};

// Broken host-bound frames, sent just before the answer, or the answer itself cut short.
enum class eMalformed {
    shortFrame,    // a frame shorter than the header
    overlongRecord, // a driver record whose length field exceeds the record (main and analog links)
    garbage,       // bytes that are no frame: a datagram of the wrong size, or noise on a LIN link
    cutAnswer,     // the answer cut to 14 bytes, so it carries no complete retval
};

struct sAnswerRule {
    enum class eAction {
        refuse,
        silent,
        late,
        strays,
        malformed,
        answer,    // reply_frame(request, bytes): bytes under the request's header
        answerRaw, // bytes as the whole frame
    };

    uint16_t command = 0;
    std::optional<cQuarnAddress> address; // any resource when empty
    eAction action = eAction::refuse;
    int times = -1;                       // requests the rule serves; -1 for all

    uint32_t retval = eFailed;  // refuse
    std::string text;           // refuse: the response's text, none when empty
    std::chrono::milliseconds delay{0}; // late, answer, answerRaw
    std::vector<eStray> strays; // strays, in this order
    unsigned repeat = 1;        // strays: each this many times
    eMalformed malformed = eMalformed::shortFrame;
    sim_bytes_t bytes;          // answer, answerRaw
};

// A test's own answer (a frame whose header the request's replaces), and its silence, to requests
// with the command at the address.
sAnswerRule answer_rule(uint16_t command, std::optional<cQuarnAddress> address, const sim_bytes_t& bytes,
                        int times = -1);
sAnswerRule silent_rule(uint16_t command, std::optional<cQuarnAddress> address, int times = -1);

class cAnswerRules {
public:
    // Later rules are tried first, so a test can override one it set before.
    void add(const sAnswerRule& rule);
    void clear();
    // The rule that serves this request, counted as used; none when no rule matches.
    std::optional<sAnswerRule> take(uint16_t command, cQuarnAddress address);

private:
    std::mutex lock; // tests add rules while the simulator takes them
    std::vector<sAnswerRule> rules;
};
