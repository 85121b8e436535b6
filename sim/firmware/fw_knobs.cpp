#include "fw_knobs.h"

std::optional<sAnswerRule> cAnswerRules::take(uint16_t command, cQuarnAddress address)
{
    for (auto it = rules.rbegin(); it != rules.rend(); ++it) {
        if (it->command != command || it->times == 0 || (it->address && *it->address != address))
            continue;
        if (it->times > 0)
            --it->times;
        return *it;
    }
    return std::nullopt;
}
