// How the firmware departs from its normal answer to a request, as a test asks: a refusal with a
// chosen code and text, silence, a late answer, stray frames before the answer, malformed frames.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pt_address.h"
#include "pt_codes.h"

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
    enum class eAction { refuse, silent, late, strays, malformed };

    uint16_t command = 0;
    std::optional<cQuarnAddress> address; // any resource when empty
    eAction action = eAction::refuse;
    int times = -1;                       // requests the rule serves; -1 for all

    uint32_t retval = eFailed;  // refuse
    std::string text;           // refuse: the text at offset 20, none when empty
    std::chrono::milliseconds delay{0}; // late
    std::vector<eStray> strays; // strays, in this order
    unsigned repeat = 1;        // strays: each this many times
    eMalformed malformed = eMalformed::shortFrame;
};

class cAnswerRules {
public:
    // Later rules are tried first, so a test can override one it set before.
    void add(const sAnswerRule& rule) { rules.push_back(rule); }
    void clear() { rules.clear(); }
    // The rule that serves this request, counted as used; none when no rule matches.
    std::optional<sAnswerRule> take(uint16_t command, cQuarnAddress address);

private:
    std::vector<sAnswerRule> rules;
};
