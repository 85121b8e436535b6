// The debug text of the SLP codec: a frame's header check and the codec's counters. Kept out of
// the codec itself, which the firmware simulator shares and which writes no log.
#include <cstdio>

#include "pt_dll.h"
#include "pt_log.h"
#include "pt_slp.h"

void cLineDisciplineSLP::dbug_dumpslpframe(const void* frame, unsigned length) const
{
    if (!quarnDLL.debugEnabled)
        return;
    const std::optional<slp_header_t> header = decode_slp_header(static_cast<const uint8_t*>(frame), length);
    if (!header)
        return;
    const unsigned L = header->length;
    const unsigned check = header->check;
    const unsigned expected = L ^ checkConstant;
    log_line("Len[%d]   (check %04x %s %04x)", L, check, check == expected ? "==" : "!=", expected);
}

std::ostream& operator<<(std::ostream& os, const cLineDisciplineSLP& slp)
{
    const auto get = [](const std::atomic<uint32_t>& counter) {
        return static_cast<int>(counter.load(std::memory_order_relaxed));
    };
    const int held = static_cast<int>(slp.inProgressBuf.size());
    char line[128];
    os << "  SLP line discipline has seen:\n";
    std::snprintf(line, sizeof line, "    Frames: %d TX / %d RX\n", get(slp.txFrames), get(slp.rxFrames));
    os << line;
    std::snprintf(line, sizeof line, "    Bytes total: %d TX / %d RX\n", get(slp.txBytes), get(slp.rxBytes));
    os << line;
    std::snprintf(line, sizeof line, "    Out of sync: %d RX\n", get(slp.outOfSync));
    os << line;
    std::snprintf(line, sizeof line, "    inProgressBuf is holding %d bytes (%f%% full)\n", held,
                  held * 100.0 / static_cast<double>(slp.inProgressBuf.capacity()));
    os << line;
    return os;
}
