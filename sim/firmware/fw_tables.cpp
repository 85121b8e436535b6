#include "fw_tables.h"

#include "j2534.h"
#include "pt_codes.h"
#include "pt_table_entries.h"

namespace {

// Returns false in every case so that a parser can record the refusal and leave in one statement;
// it sends nothing itself.
bool refuse(uint32_t& refusal, std::string& why, uint32_t code, const char* text)
{
    refusal = code;
    why = text;
    return false;
}

sim_bytes_t bytes_of(const sByteView& view)
{
    return sim_bytes_t(view.data, view.data + view.size);
}

// The interval and TxFlags of a periodic or repeat entry.
bool parse_sending(uint32_t intervalMs, uint32_t txFlags, sTableEntry& entry, uint32_t& refusal, std::string& why)
{
    entry.intervalMs = intervalMs;
    if (entry.intervalMs == 0)
        return refuse(refusal, why, eInvalidTimeInterval, "Interval of 0 ms");
    entry.txFlags = txFlags;
    entry.extended = (entry.txFlags & CAN_29BIT_ID) != 0;
    return true;
}

} // namespace

bool is_table(uint32_t table)
{
    switch (table) {
    case tablePassFilter:
    case tableBlockFilter:
    case tableFlowControl:
    case tablePeriodic:
    case tableRepeat:
        return true;
    default:
        return false;
    }
}

size_t table_capacity(uint32_t table)
{
    switch (table) {
    case tablePeriodic:
        return 32;
    case tableRepeat:
        return 8;
    // The pass, block and flow-control tables share this limit. An unknown table lands here too,
    // but table_add() has had it refused by the parser before.
    default:
        return 100;
    }
}

bool parse_table_entry(const sim_bytes_t& frame, sTableEntry& entry, uint32_t& refusal, std::string& why)
{
    const std::optional<uint32_t> table = decode_table_number(frame.data(), frame.size());
    if (!table)
        return refuse(refusal, why, eInvalidMsgLength, "Entry too short");
    entry.table = *table;
    switch (entry.table) {
    case tablePassFilter:
    case tableBlockFilter: {
        // The mask takes what the pattern leaves of the entry.
        const std::optional<sFilterEntry> filter = decode_filter_entry(frame.data(), frame.size());
        if (!filter)
            return refuse(refusal, why, eInvalidMsgLength, "Filter shorter than its pattern");
        entry.extended = filter->id29;
        entry.filterType = filter->filterType;
        entry.mask = bytes_of(filter->mask);
        entry.pattern = bytes_of(filter->pattern);
        return true;
    }
    case tablePeriodic: {
        const std::optional<sPeriodicEntry> periodic = decode_periodic_entry(frame.data(), frame.size());
        if (!periodic)
            return refuse(refusal, why, eInvalidMsgLength, "Message length does not match its size");
        if (!parse_sending(periodic->TimeInterval, periodic->TxFlags, entry, refusal, why))
            return false;
        entry.message = bytes_of(periodic->data);
        return true;
    }
    case tableRepeat: {
        // The mask takes what the message and the pattern leave of the entry.
        const std::optional<sRepeatEntry> repeat = decode_repeat_entry(frame.data(), frame.size());
        if (!repeat)
            return refuse(refusal, why, eInvalidMsgLength, "Message length does not match its size");
        if (!parse_sending(repeat->TimeInterval, repeat->TxFlags, entry, refusal, why))
            return false;
        entry.condition = repeat->Condition;
        entry.message = bytes_of(repeat->message);
        entry.pattern = bytes_of(repeat->pattern);
        entry.mask = bytes_of(repeat->mask);
        entry.running = true;
        return true;
    }
    case tableFlowControl: {
        const std::optional<sFlowControlTableEntry> flowControl = decode_flow_control_entry(frame.data(), frame.size());
        if (!flowControl || frame.size() != kFlowControlEntrySize)
            return refuse(refusal, why, eInvalidMsgLength, "Flow-control entry of the wrong length");
        entry.flowControl = sFlowControlEntry{*flowControl};
        return true;
    }
    default:
        return refuse(refusal, why, eInvalidValue, "No such table");
    }
}

bool pattern_matches(const sim_bytes_t& mask, const sim_bytes_t& pattern, const sim_bytes_t& data)
{
    if (data.size() < pattern.size() || mask.size() < pattern.size())
        return false;
    // Only the data is masked, so a pattern bit outside the mask can never match. Mask 0xF0 with
    // pattern 0x10 takes 0x1A, but pattern 0x11 takes nothing. Data beyond the pattern is ignored,
    // and an empty pattern matches everything.
    for (size_t i = 0; i < pattern.size(); ++i)
        if ((data[i] & mask[i]) != pattern[i])
            return false;
    return true;
}

bool filter_matches(const sTableEntry& filter, const sim_bytes_t& message, bool extended)
{
    return filter.extended == extended && pattern_matches(filter.mask, filter.pattern, message);
}
