/*
 * Matches host frames against scripted rules, which other threads may change meanwhile under the
 * same lock.
 */
#include "answer_script.h"

void cAnswerScript::add(const sScriptRule& rule)
{
    std::lock_guard<std::mutex> guard(lock);
    rules.push_back(rule);
}

void cAnswerScript::clear()
{
    std::lock_guard<std::mutex> guard(lock);
    rules.clear();
}

bool cAnswerScript::handle(cFirmwarePort& port, const sHostFrame& frame)
{
    if (!frame.wellFormed || !frame.has_header())
        return false;
    // A copy, so that sending happens outside the lock and a concurrent clear() cannot remove the
    // rule in use.
    sScriptRule chosen;
    {
        std::lock_guard<std::mutex> guard(lock);
        auto it = rules.rbegin();
        for (; it != rules.rend(); ++it) {
            const quarn_address at = frame.device_address();
            if (it->command == frame.command() && it->times != 0 &&
                (!it->address || (it->address->board == at.board && it->address->addr == at.addr)))
                break;
        }
        if (it == rules.rend())
            return false;
        // A rule with times 2 serves two requests, then is passed over at 0 and older rules show
        // through. A negative count never runs down.
        if (it->times > 0)
            --it->times;
        chosen = *it;
    }
    switch (chosen.action) {
    case sScriptRule::eAction::answer:
        port.send_frame(frame.link, reply_frame(frame, chosen.bytes), chosen.delay);
        break;
    case sScriptRule::eAction::answerRaw:
        port.send_frame(frame.link, chosen.bytes, chosen.delay);
        break;
    case sScriptRule::eAction::silent:
        break;
    }
    return true;
}
