/*
 * Scripts how requests are answered. answer_rule() and silent_rule() fill in a rule, add() appends
 * it and take() picks one for a request, with the list guarded by one mutex. A rule whose count
 * has reached 0 stays in the list, skipped, until clear().
 */
#include "fw_knobs.h"

sAnswerRule answer_rule(uint16_t command, std::optional<cQuarnAddress> address, const sim_bytes_t& bytes, int times)
{
    sAnswerRule rule;
    rule.command = command;
    rule.address = address;
    rule.action = sAnswerRule::eAction::answer;
    rule.bytes = bytes;
    rule.times = times;
    return rule;
}

sAnswerRule silent_rule(uint16_t command, std::optional<cQuarnAddress> address, int times)
{
    sAnswerRule rule;
    rule.command = command;
    rule.address = address;
    rule.action = sAnswerRule::eAction::silent;
    rule.times = times;
    return rule;
}

void cAnswerRules::add(const sAnswerRule& rule)
{
    std::lock_guard<std::mutex> guard(lock);
    rules.push_back(rule);
}

void cAnswerRules::clear()
{
    std::lock_guard<std::mutex> guard(lock);
    rules.clear();
}

std::optional<sAnswerRule> cAnswerRules::take(uint16_t command, cQuarnAddress address)
{
    std::lock_guard<std::mutex> guard(lock);
    for (auto it = rules.rbegin(); it != rules.rend(); ++it) {
        if (it->command != command || it->times == 0 || (it->address && *it->address != address))
            continue;
        // A negative count is left as it is. A rule added with 2 serves twice, and then an older
        // match gets its turn.
        if (it->times > 0)
            --it->times;
        return *it;
    }
    return std::nullopt;
}
