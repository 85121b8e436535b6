// What the write in progress on a channel shares beyond its own call: the transmit confirmations
// that the reader thread files for it, and the records and room of its hand-overs, which the
// channel's own record builders use.
#pragma once

#include <cstdint>

#include "j2534.h"
#include "pt_outbound_records.h"
#include "pt_threadsafety.h"

class cOutboundShared {
public:
    // Message numbers count down to 1: this is above every one, the mark of "none confirmed".
    static constexpr uint32_t kNoneConfirmed = 0x10000;

    // The write's side, on its caller's thread.
    // A write of transaction `tid` begins; its confirmations are filed only when `counted`.
    void begin(uint16_t tid, bool counted) TS_EXCLUDES(lock);
    // The reader files nothing more.
    void end() TS_EXCLUDES(lock);
    // The lowest message number confirmed so far, kNoneConfirmed when none.
    uint32_t lowest_confirmed() const TS_EXCLUDES(lock);
    // The confirmation of this number or a lower one goes to the response queue as well, once; 0:
    // only the last message's, which the dispatch queues itself.
    void await(uint32_t number) TS_EXCLUDES(lock);

    // The reader's one way in, for each iMsgTxDone of the channel: files it for the write in
    // progress, and tells whether that write awaits it in the response queue.
    bool file_tx_done(uint16_t major, uint16_t minor) TS_EXCLUDES(lock);

    // The hand-overs' state; the write's alone, as a device runs one exchange at a time.
    // Once the firmware's queue was full: a hand-over sends at most this many records (0: as many
    // as the link takes).
    unsigned room = 0;
    cOutboundRecords records;
    // The filled records from `first` on; a hand-over after a partial take sends the ones the link
    // did not take as they are instead of filling them again.
    struct sWindow {
        const PASSTHRU_MSG* first = nullptr;
        unsigned filled = 0;
    } window;
    // Room and window start afresh; the records go back to the system.
    void reset_hand_overs();

private:
    mutable Lock lock;
    uint16_t tid TS_GUARDED_BY(lock) = 0; // 0: no write counts its confirmations
    uint32_t confirmed TS_GUARDED_BY(lock) = kNoneConfirmed;
    uint32_t awaited TS_GUARDED_BY(lock) = 0;
};
