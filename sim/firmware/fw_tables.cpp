#include "fw_tables.h"

#include "fw_frames.h"
#include "pt_channel_frames.h"
#include "pt_codes.h"

namespace {

constexpr size_t kFilterHead = 20;
constexpr size_t kPeriodicHead = 25;
constexpr size_t kRepeatHead = 27;
constexpr uint32_t kCan29BitId = 0x100;

bool refuse(uint32_t& refusal, std::string& why, uint32_t code, const char* text)
{
    refusal = code;
    why = text;
    return false;
}

sim_bytes_t slice(const sim_bytes_t& frame, size_t offset, size_t length)
{
    return sim_bytes_t(frame.begin() + static_cast<long>(offset), frame.begin() + static_cast<long>(offset + length));
}

// The interval and TxFlags at offsets 16 and 20 of a periodic or repeat entry.
bool parse_sending(const sim_bytes_t& frame, sTableEntry& entry, uint32_t& refusal, std::string& why)
{
    entry.intervalMs = fw_u32(frame, 16);
    if (entry.intervalMs == 0)
        return refuse(refusal, why, eInvalidTimeInterval, "Interval of 0 ms");
    entry.txFlags = fw_u32(frame, 20);
    entry.extended = (entry.txFlags & kCan29BitId) != 0;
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
    default:
        return 100;
    }
}

bool parse_table_entry(const sim_bytes_t& frame, sTableEntry& entry, uint32_t& refusal, std::string& why)
{
    if (frame.size() < 16)
        return refuse(refusal, why, eInvalidMsgLength, "Entry too short");
    entry.table = fw_u32(frame, 12);
    switch (entry.table) {
    case tablePassFilter:
    case tableBlockFilter: {
        if (frame.size() < kFilterHead)
            return refuse(refusal, why, eInvalidMsgLength, "Entry too short");
        // The mask takes what the pattern leaves of the entry.
        const size_t size = fw_u8(frame, 19);
        if (frame.size() < kFilterHead + size)
            return refuse(refusal, why, eInvalidMsgLength, "Filter shorter than its pattern");
        const size_t maskSize = frame.size() - kFilterHead - size;
        entry.extended = fw_u8(frame, 17) != 0;
        entry.filterType = fw_u8(frame, 18);
        entry.mask = slice(frame, kFilterHead, maskSize);
        entry.pattern = slice(frame, kFilterHead + maskSize, size);
        return true;
    }
    case tablePeriodic: {
        if (frame.size() < kPeriodicHead)
            return refuse(refusal, why, eInvalidMsgLength, "Entry too short");
        const size_t size = fw_u8(frame, 24);
        if (frame.size() != kPeriodicHead + size)
            return refuse(refusal, why, eInvalidMsgLength, "Message length does not match its size");
        if (!parse_sending(frame, entry, refusal, why))
            return false;
        entry.message = slice(frame, kPeriodicHead, size);
        return true;
    }
    case tableRepeat: {
        if (frame.size() < kRepeatHead)
            return refuse(refusal, why, eInvalidMsgLength, "Entry too short");
        const size_t size = fw_u8(frame, 24);
        const size_t patternSize = fw_u8(frame, 25);
        // The mask takes what the message and the pattern leave of the entry.
        if (frame.size() < kRepeatHead + size + patternSize)
            return refuse(refusal, why, eInvalidMsgLength, "Message length does not match its size");
        const size_t maskSize = frame.size() - kRepeatHead - size - patternSize;
        if (!parse_sending(frame, entry, refusal, why))
            return false;
        entry.condition = fw_u8(frame, 26);
        entry.message = slice(frame, kRepeatHead, size);
        entry.pattern = slice(frame, kRepeatHead + size, patternSize);
        entry.mask = slice(frame, kRepeatHead + size + patternSize, maskSize);
        entry.running = true;
        return true;
    }
    case tableFlowControl:
        if (frame.size() != kFlowControlEntrySize)
            return refuse(refusal, why, eInvalidMsgLength, "Flow-control entry of the wrong length");
        entry.raw = slice(frame, 12, kFlowControlEntrySize - 12);
        return true;
    default:
        return refuse(refusal, why, eInvalidValue, "No such table");
    }
}

bool pattern_matches(const sim_bytes_t& mask, const sim_bytes_t& pattern, const sim_bytes_t& data)
{
    if (data.size() < pattern.size() || mask.size() < pattern.size())
        return false;
    for (size_t i = 0; i < pattern.size(); ++i)
        if ((data[i] & mask[i]) != pattern[i])
            return false;
    return true;
}

bool filter_matches(const sTableEntry& filter, const sim_bytes_t& message, bool extended)
{
    return filter.extended == extended && pattern_matches(filter.mask, filter.pattern, message);
}
