// The write engine: one PassThruWriteMsgs on one channel. The messages are checked, recorded for
// their transmit confirmations, handed to the link in batches without waiting in between, and the
// firmware's answers for this write are collected from the device's response queue.
//
// Flow control. Messages count down from `count` to 1 on the wire, and the firmware sends them in
// order, so two numbers say where a write stands: handed (taken by the link) and sent (known
// confirmed). Between them lies what is in flight:
//
//     in flight = handed - sent        room = capacity - in flight (at least 1)
//
// Nothing limits a hand-over until the firmware refuses a message for a full queue
// (eMsgDiscardedQueueFull names the first message it did not take). The queue was full when the
// firmware met that message, which was after the hand-over that carried it began; so the queue
// then held at most what was taken before the refused message and not known sent when that
// hand-over began. That bound is never below the capacity, whatever confirmations came since, and
// the smallest bound of all refusals is kept. A refusal whose hand-over is no longer among those
// kept is bounded by all that was taken before it, which is larger still and so as safe. From
// then on a hand-over gives the firmware only the room it has, and a write whose rest does not
// fit waits for the confirmation that frees half of the queue: handing over at the first free
// place would answer each confirmation with a record or two.
//
// The reader thread files every confirmation of the write in the channel's shared state and hands
// on to the response queue only the one the write awaits; the dispatch queues the last message's
// confirmation itself.
#include <algorithm>
#include <cstring>
#include <exception>

#include <boost/format.hpp>

#include "pt_call_scope.h"
#include "pt_chan.h"
#include "pt_dbug.h"
#include "pt_device.h"
#include "pt_error.h"
#include "pt_log.h"
#include "pt_responses.h"

namespace {

// How long after the caller's timeout a silent firmware counts as lost.
constexpr auto kGrace = std::chrono::seconds(2);
// A link that took no record is tried again after this long, unless the firmware answers first.
constexpr auto kLinkRetry = std::chrono::milliseconds(10);

bool is_discard(uint32_t code)
{
    switch (code) {
    case iMsgDiscardedMsgError:
    case iMsgDiscardedTimeout:
    case iMsgDiscardedNoAck:
    case iMsgDiscardedBusFault:
    case iMsgTxFCTimeout:
    case iMsgTxFFTimeout:
    case iMsgTxCFTimeout:
    case iMsgTxSFTimeout:
        return true;
    default:
        return false;
    }
}

// The engine's states between two frames of the response queue.
enum class eWriteState {
    eHandOver, // messages remain for the link: handed over while no answer waits
    eLinkFull, // the link took no record: tried again after kLinkRetry, or after the next answer
    eAwaitRoom, // the firmware's queue is full: the rest waits for the confirmation that makes room
    eCollect,  // everything was handed over: the answers that end the write are collected
    eEnded,
};

// Only a write with a timeout waits for its transmissions, so only it has them counted.
class cTxDoneSubscription {
public:
    cTxDoneSubscription(cOutboundShared& shared_, uint16_t tid, bool wanted) : shared(shared_)
    {
        shared.begin(tid, wanted);
    }
    ~cTxDoneSubscription() { shared.end(); }
    cTxDoneSubscription(const cTxDoneSubscription&) = delete;
    cTxDoneSubscription& operator=(const cTxDoneSubscription&) = delete;

private:
    cOutboundShared& shared;
};

// What is known of the firmware's transmit queue during one write (the model atop this file).
class cQueueModel {
public:
    // 0: the queue was never found full.
    uint32_t capacity() const { return bound; }
    // A hand-over begins with `handed` messages taken and `sent` known sent.
    void hand_over_begins(uint32_t handed, uint32_t sent)
    {
        handOvers[handOversMade++ % kHandOversKept] = {handed, sent};
    }
    // The firmware refused the message after the first `refused` ones for a full queue.
    void refused_after(uint32_t refused);
    // What a hand-over may send once the capacity is known.
    unsigned room(uint32_t handed, uint32_t sent) const
    {
        const uint32_t inFlight = handed - std::min(sent, handed);
        return bound > inFlight ? bound - inFlight : 1u;
    }

private:
    struct sHandOver {
        uint32_t handedBefore;
        uint32_t sentBefore;
    };
    static constexpr size_t kHandOversKept = 32;

    uint32_t bound = 0;
    sHandOver handOvers[kHandOversKept] = {};
    size_t handOversMade = 0;
};

void cQueueModel::refused_after(uint32_t refused)
{
    uint32_t sentBefore = 0;
    for (size_t back = 1; back <= std::min(handOversMade, kHandOversKept); ++back) {
        const sHandOver& handOver = handOvers[(handOversMade - back) % kHandOversKept];
        if (handOver.handedBefore <= refused) {
            sentBefore = handOver.sentBefore;
            break;
        }
    }
    const uint32_t found = refused - std::min(refused, sentBefore);
    if (found != 0)
        bound = bound == 0 ? found : std::min(bound, found);
}

class cOutbound {
public:
    cOutbound(cPassThruChannel& channel_, cOutboundShared& shared_, const PASSTHRU_MSG* msgs_, size_t NumMsgs_,
              unsigned long timeout_)
        : channel(channel_), shared(shared_), owner(channel_.owner), msgs(msgs_), NumMsgs(NumMsgs_),
          timeout(timeout_), tid(owner->getTransactionID())
    {
    }

    // The number queued (timeout 0) or sent goes to `result` before any shortfall is thrown.
    void run(uint32_t& result);

private:
    void check();
    void record_loopback();
    void hand_over();
    // False when the frame ends the collection.
    bool handle(const uint8_t* frame, size_t length);
    void handle_outbound_answer(const uint8_t* frame, size_t length, uint32_t retval, uint16_t minor);
    void handle_indication(const uint8_t* frame, size_t length, uint32_t code, uint16_t minor);
    // A message number of this write that went to the link.
    bool handed_over(uint16_t minor) const { return minor > remaining && minor <= count; }
    [[noreturn]] void unexpected(const char* why, const uint8_t* frame, size_t length) const;
    // What the reader counted of this write's confirmations.
    void count_confirmed();
    // Once the firmware's queue was full: waits for the confirmation that frees half of it.
    void await_room();
    void purge_unsent(uint32_t result);
    [[noreturn]] void shortfall(uint32_t result) const;

    cPassThruChannel& channel;
    cOutboundShared& shared;
    cPassThruDevice* const owner;
    const PASSTHRU_MSG* const msgs;
    const size_t NumMsgs;
    const unsigned long timeout;
    const uint16_t tid;

    uint16_t count = 0;     // leading messages that passed the check
    uint16_t stored = 0;    // leading messages whose loopback entry was stored
    uint16_t remaining = 0; // valid messages not yet taken by the link (the last ones)
    uint16_t unqueued = 0;  // valid messages the firmware has not reported queued (the last ones)
    uint32_t queued = 0;
    uint32_t sent = 0;
    std::exception_ptr kept;
    fifo_clock::time_point deadline;

    bool answered = false;  // the firmware answered this write: a deadline is a shortfall, not a lost link
    eWriteState state = eWriteState::eHandOver;
    uint32_t roomAt = 0;    // in eAwaitRoom: messages sent when there is room again
    cQueueModel queue;
};

void cOutbound::run(uint32_t& result)
{
    log_line("   Transaction %04x for %d messages", tid, NumMsgs);
    dbug_printmsgs(log_stream(), msgs, "Msg", static_cast<unsigned>(NumMsgs), true);
    check();
    record_loopback();
    deadline = fifo_clock::now() + std::chrono::milliseconds(timeout) + kGrace;
    if (count != 0) {
        remaining = unqueued = count;
        // Nothing queued before the first record can answer this write.
        owner->respFifo.data_clear();
        cTxDoneSubscription subscription(shared, tid, timeout != 0);
        uint8_t reply[kChannelReplySize];
        while (state != eWriteState::eEnded) {
            if ((state == eWriteState::eHandOver || state == eWriteState::eLinkFull) && owner->respFifo.data_empty())
                hand_over();
            const fifo_clock::time_point until = state == eWriteState::eLinkFull
                                                     ? std::min(deadline, fifo_clock::now() + kLinkRetry)
                                                     : deadline;
            const long length = owner->respFifo.data_obtain(reply, sizeof reply, until);
            if (length == 0)
                throw quarnErrorDisconnect(owner);
            if (length == cVFrameFIFO::kTimedOut) {
                // The channel or its device is being removed: what went out so far is the result.
                if (cCallScope::abandoned())
                    break;
                if (until < deadline)
                    continue;
                count_confirmed();
                if (!answered && sent == 0)
                    throw quarnErrorDisconnect(owner);
                break;
            }
            if (!handle(reply, static_cast<size_t>(length)))
                state = eWriteState::eEnded;
        }
        if (timeout != 0)
            count_confirmed();
    }
    result = timeout == 0 ? queued : sent;
    log_line(timeout == 0 ? "   Queued %d/%d" : "   Sent %d/%d", result, NumMsgs);
    purge_unsent(result);
    if (result >= NumMsgs)
        return;
    if (result >= count)
        std::rethrow_exception(kept);
    shortfall(result);
}

void cOutbound::check()
{
    count = static_cast<uint16_t>(NumMsgs);
    for (size_t i = 0; i < NumMsgs; ++i) {
        try {
            channel.quarn_validate_pmsg_for_write(msgs[i]);
        } catch (const quarnErrorBase& error) {
            if (error.broken)
                throw;
            kept = std::current_exception();
        } catch (...) {
            kept = std::current_exception();
        }
        if (kept) {
            count = static_cast<uint16_t>(i);
            return;
        }
    }
}

// Entries stop at the first one the queue has no room for, so that the stored ones are exactly
// the first `stored` messages and the unsent ones among them can be told apart.
void cOutbound::record_loopback()
{
    lbdata_t entry;
    entry.major_transaction_id = tid;
    for (stored = 0; stored < count; ++stored) {
        entry.minor_transaction_id = static_cast<uint16_t>(count - stored);
        const PASSTHRU_MSG& msg = msgs[stored];
        memcpy(&entry.msg, &msg, cVFrameFIFO_ptmsg::kMsgHead + msg.DataSize);
        if (!channel.loopbackBuf.data_accept(entry)) {
            log_line("!! Loopback queue full: %d of %d messages recorded", stored, count);
            return;
        }
    }
}

void cOutbound::hand_over()
{
    do {
        // Once the firmware's queue was full, it is given no more than it has room for: records
        // beyond that would only be refused, and sent again.
        if (queue.capacity() != 0) {
            count_confirmed();
            shared.room = queue.room(count - remaining, sent);
        }
        queue.hand_over_begins(count - remaining, sent);
        const int taken = channel.quarn_outbound_as_many_as_possible(&msgs[count - remaining], tid, remaining,
                                                                     timeout);
        if (taken < 0) {
            log_line("!! Record write failed");
            throw quarnErrorDisconnect(owner);
        }
        if (taken == 0) {
            state = eWriteState::eLinkFull;
            return;
        }
        remaining = static_cast<uint16_t>(remaining - std::min<int>(taken, remaining));
        state = remaining == 0 ? eWriteState::eCollect : eWriteState::eHandOver;
        if (queue.capacity() != 0 && remaining != 0) {
            await_room();
            // Confirmations counted meanwhile may have made the room already.
            if (state == eWriteState::eAwaitRoom)
                return;
        }
    } while (remaining != 0 && owner->respFifo.data_empty());
}

bool cOutbound::handle(const uint8_t* frame, size_t length)
{
    // An indication's code is where a response has its return code: the word after the header.
    const std::optional<uint32_t> word = decode_first_word(frame, length);
    if (!word) {
        owner->unhandled_frame("respFifo frame too short", frame, static_cast<unsigned>(length));
        return true;
    }
    const wireframe_header_t header = *decode_header(frame, length);
    if (header.major_transaction_id != tid)
        return true;
    const uint16_t command = frame_command(header);
    const uint32_t code = *word;
    const uint16_t minor = header.minor_transaction_id;
    bool queuedNow = false;
    bool over = false;
    switch (command) {
    case cOutboundData:
        handle_outbound_answer(frame, length, code, minor);
        queuedNow = code == eMsgQueued || code == eMsgDiscardedQueueFull;
        break;
    case cIndication:
        handle_indication(frame, length, code, minor);
        over = (code == iMsgTxDone && minor == 1) || is_discard(code);
        break;
    default:
        unexpected("respFifo unexpected frame", frame, length);
    }
    answered = true;
    return timeout == 0 ? !queuedNow : !over;
}

void cOutbound::handle_outbound_answer(const uint8_t* frame, size_t length, uint32_t retval, uint16_t minor)
{
    switch (retval) {
    case eMsgQueued:
        if (minor != 1 || remaining != 0)
            unexpected("respFifo cOutboundDataResp queued for messages not handed over", frame, length);
        queued = count;
        unqueued = 0;
        log_line("   Queued everything");
        return;
    case eMsgDiscardedQueueFull: {
        // The first message the firmware did not take must be one it was given and had not taken.
        if (!handed_over(minor) || minor > unqueued)
            unexpected("respFifo cOutboundDataResp first unqueued message out of range", frame, length);
        log_line("   First unqueued message %d", minor);
        queued = count - minor;
        remaining = unqueued = minor;
        // The refused messages are handed over again. A wait for room already begun is over: the
        // confirmation it awaits may be of a message the firmware did not take.
        state = eWriteState::eHandOver;
        shared.await(0);
        if (timeout == 0)
            return;
        queue.refused_after(queued);
        count_confirmed();
        // All the firmware took of this write went out already: there is room.
        if (queue.capacity() != 0 && queued > sent)
            await_room();
        return;
    }
    case iMsgDiscardedBusFault:
        log_line("!! Firmware reported a bus fault (bus off?) during transmit");
        return;
    case eMsgDiscardedNoFlowFilter:
        log_line("!! Firmware refused to transmit message because of no flow control filter");
        throw quarnError(owner, reinterpret_cast<const resp_general_t*>(frame), length);
    default:
        unexpected("respFifo unexpected retval for cOutboundDataResp", frame, length);
    }
}

void cOutbound::handle_indication(const uint8_t* frame, size_t length, uint32_t code, uint16_t minor)
{
    if (code == iMsgTxDone || is_discard(code)) {
        if (!handed_over(minor))
            unexpected("respFifo cIndication for a message not handed over", frame, length);
    }
    if (is_discard(code)) {
        sent = count - minor;
        return;
    }
    if (code != iMsgTxDone) {
        owner->unhandled_frame("respFifo unexpected type of cIndication", frame, static_cast<unsigned>(length));
        return;
    }
    // The firmware sends in order: this message and all before it went out.
    sent = std::max<uint32_t>(sent, count - minor + 1u);
    if (state == eWriteState::eAwaitRoom && sent >= roomAt)
        state = eWriteState::eHandOver;
}

void cOutbound::count_confirmed()
{
    const uint32_t lowest = shared.lowest_confirmed();
    if (lowest <= count)
        sent = std::max<uint32_t>(sent, count - lowest + 1u);
}

void cOutbound::await_room()
{
    const uint32_t capacity = queue.capacity();
    const uint32_t handed = count - remaining;
    const uint32_t wanted = std::max<uint32_t>(1, std::min<uint32_t>(remaining, capacity / 2));
    state = eWriteState::eAwaitRoom;
    roomAt = handed + wanted > capacity ? handed + wanted - capacity : 0;
    // Messages count down from `count`: room comes with the confirmation of this number. The last
    // message's confirmation reaches the write anyway.
    shared.await(roomAt < count ? count - roomAt + 1u : 0);
    // A confirmation the reader filed before it could know.
    count_confirmed();
    if (sent >= roomAt) {
        shared.await(0);
        state = eWriteState::eHandOver;
    }
}

void cOutbound::unexpected(const char* why, const uint8_t* frame, size_t length) const
{
    owner->unhandled_frame(why, frame, static_cast<unsigned>(length));
    throw quarnError(owner, reinterpret_cast<const resp_general_t*>(frame), length);
}

// The entries of messages that did not go out would never be confirmed.
void cOutbound::purge_unsent(uint32_t result)
{
    if (stored <= result)
        return;
    try {
        channel.loopbackBuf.data_purge_back(stored - result);
    } catch (const quarnErrorBase&) {
        // Confirmations that the firmware sent for messages it had not reported took them first.
        log_line("!! Loopback entries of unsent messages were already gone");
    }
}

void cOutbound::shortfall(uint32_t result) const
{
    if (timeout == 0)
        j2534_fail(ERR_BUFFER_FULL, boost::format("Only queued %d of %d messages") % result % NumMsgs, owner);
    j2534_fail(ERR_TIMEOUT, boost::format("Only sent %d of %d messages") % result % NumMsgs, owner);
}

} // namespace

void cPassThruChannel::quarn_outbound(const PASSTHRU_MSG* msgs, size_t NumMsgs, uint32_t& sent, unsigned long timeout)
{
    sent = 0;
    // One exchange at a time per device: the collection takes every frame of the response queue.
    owner->with_exchange([&] {
        // The records serve this write only; every write leaves them reset.
        struct sRelease {
            cOutboundShared& shared;
            ~sRelease() { shared.reset_hand_overs(); }
        } release{outbound};
        cOutbound write(*this, outbound, msgs, NumMsgs, timeout);
        write.run(sent);
    });
}
