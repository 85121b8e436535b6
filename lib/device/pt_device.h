// One opened interface device: its link manager and reader threads, the queue its firmware
// responses arrive in, its connection state, resource topology, open channels by address and the
// resources claimed by opens in flight, and the transaction numbering of its requests.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>

#include "j2534.h"
#include "pt_address.h"
#include "pt_codes.h"
#include "pt_device_state.h"
#include "pt_enums.h"
#include "pt_fifo.h"
#include "pt_frame_sink.h"
#include "pt_inbound_sink.h"
#include "pt_registered.h"
#include "pt_reservation.h"
#include "pt_threadsafety.h"
#include "pt_topology.h"
#include "pt_vlenfifo.h"
#include "pt_wire.h"

// A resource that a Connect, a J1962_PINS setting or a programming-voltage switch is taking while
// the firmware is asked: the allocation checks count it as if its channel were already open.
struct sAllocationClaim {
    uint32_t ProtocolID;   // 0 for a pin alone
    quarn_address address; // kNoAddress while a pin-selectable channel waits for its pins
    quarn_pins_t pins;
    // The channel a J1962_PINS claim is for; the claim stands in for it. Null for the others.
    const cInboundSink* channel;
};

using allocation_claim = reservation<cClaimsInFlight<sAllocationClaim>>;

class cPassThruDevice : public cFrameSink, public cRegisteredDevice {
public:
    enum DEVICE_MODE : uint32_t {
        DEVICE_MODE_DEFAULT = 0,
        DEVICE_MODE_STRICT_J2534_1 = 1,
        DEVICE_MODE_LOW24_TXFLAGS = 2,
    };

    // What a pending start is about; a clear of the receive queue has a kind of its own.
    enum : uint32_t { pendingPeriodic = 0, pendingRepeat = 1, pendingClearRx = 2 };

    // Response buffers of the device requests and of the board report.
    static constexpr size_t kResponseSize = 128;
    static constexpr size_t kBoardInfoResponseSize = 200;
    // Largest data blocks of one non-volatile request (one outbound record, one 128-byte reply);
    // the frame's head and write guard are in pt_device_requests.h.
    static constexpr unsigned kSetNvMax = 4096;
    static constexpr unsigned kGetNvMax = 72;

    cPassThruDevice(uint32_t deviceId, DEVICE_MODE mode, std::string devicePath);
    // Stops and joins the links first if nobody did.
    ~cPassThruDevice() override;
    cPassThruDevice(const cPassThruDevice&) = delete;
    cPassThruDevice& operator=(const cPassThruDevice&) = delete;

    // 1 to 255, then 1 again; from any thread.
    uint8_t getTransactionID();

    void quarn_open();
    void quarn_reopen();
    void quarn_open_usb();
    void quarn_close();
    // One of the device's firmware requests; nothing in the library calls it yet.
    void quarn_reset();
    void quarn_start_firmware();
    void quarn_set_param(e_quarn_param param, uint32_t value);
    void quarn_get_param(e_quarn_param param, uint32_t& value);
    // A firmware text by id; nothing in the library calls it yet.
    void quarn_getstring(uint32_t id, std::string& text);
    void quarn_pin_control(quarn_address address, bool attach, uint32_t pin, uint32_t extra);
    void quarn_pin_attach(quarn_address address, uint32_t pin);
    void quarn_pin_detatch(quarn_address address, uint32_t pin);
    void quarn_set_sleep_mode(quarn_address address, uint32_t value, uint32_t mode);
    // The non-volatile user area; nothing in the library calls them yet.
    void quarn_set_nv(long offset, const void* data, uint32_t length);
    void quarn_get_nv(long offset, void* data, uint32_t length);
    int quarn_sync_clock();
    // Device-level SET_CONFIG and GET_CONFIG: no parameter is supported.
    void quarn_setvalue(e_ioctl_config parameter, uint32_t value);
    void quarn_getvalue(e_ioctl_config parameter, uint32_t& value);
    // The host clock in microseconds, less 500.
    void quarn_getTimestamp(uint32_t& time);
    // Asks for the board report and rebuilds the topology and the board flags.
    void quarn_get_configuration();

    // The one request procedure of the device and its channels. The caller has built the frame
    // (header from request_header); the response arrives in `response`, zeroed and, when `waiting`
    // is given, prefilled with that text at the text offset, and its length is returned. A frame
    // longer than `size` is cut to it. Requests of one device run one at a time; a wait that the
    // removal of what the call works on abandons fails as a lost response.
    size_t quarn_request(void* frame, size_t length, void* response, size_t size, const char* waiting)
        TS_EXCLUDES(requestLock);
    // The same for a start or clear that the reader completes when its successful reply arrives.
    size_t quarn_request_periodic(void* frame, size_t length, void* response, size_t size,
                                  const PASSTHRU_MSG& msg, uint32_t MsgID) TS_EXCLUDES(requestLock);
    size_t quarn_request_repeat(void* frame, size_t length, void* response, size_t size,
                                const REPEAT_MSG_SETUP& setup, uint32_t MsgID) TS_EXCLUDES(requestLock);
    size_t quarn_request_clear_rx(void* frame, size_t length, void* response, size_t size)
        TS_EXCLUDES(requestLock);
    // Runs `exchange` as the device's one exchange with the firmware: the write engine's sends and
    // the collection of their answers, which takes every frame of the response queue.
    template <typename Exchange>
    void with_exchange(Exchange&& exchange) TS_EXCLUDES(requestLock)
    {
        held_lock<Lock> guard(requestLock);
        exchange();
    }
    // Wakes the exchange in progress, so that one whose call is being removed stops waiting.
    void interrupt_exchange();
    // A request header to `to` with a fresh transaction identifier, for the request codecs,
    // which set the command.
    wireframe_header_t request_header(quarn_address to);

    // Inbound dispatch, on the reader threads.
    void process_frame(const void* frame, unsigned length) override;
    void process_frame_usb(const void* frame, unsigned length) override;
    void process_frame_analog(const void* record, unsigned length) override;
    void unhandled_frame(const char* why, const void* frame, unsigned length) const override;
    void link_failed() override;

    // What the registry sees of it.
    uint32_t registered_id() const override;
    bool being_removed() const override;
    void connection_lost() override;
    // Nothing calls it: a cPrintDebugText frame is an unhandled frame. Kept for the firmware's
    // debug text, which has this printer.
    void print_debug_text(const void* text) const;

    cFIFO fifo;
    cVFrameFIFO_wireframe respFifo;
    std::string path;
    bool adcBoardPresent;
    bool linBoardPresent;
    bool linEBoardPresent;
    // The pending start or clear; written by its requester, consumed by the reader.
    uint32_t pendingKind TS_GUARDED_BY(pendingLock);
    uint16_t pendingTid TS_GUARDED_BY(pendingLock);
    uint32_t periodicMsgIDToAdd TS_GUARDED_BY(pendingLock);
    PASSTHRU_MSG periodicMsgToAdd TS_GUARDED_BY(pendingLock);
    uint32_t repeatMsgIDToAdd TS_GUARDED_BY(pendingLock);
    REPEAT_MSG_SETUP repeatMsgSetupToAdd TS_GUARDED_BY(pendingLock);
    cPassThruState state;
    DEVICE_MODE mode;
    uint32_t deviceId;
    bool respFifoOverflow;
    quarn_topology_t topologyList;
    // The pins the programming-voltage outputs are switched to (0 when off) and their resources.
    uint32_t vppPin TS_GUARDED_BY(allocationLock);
    quarn_address vppAddress TS_GUARDED_BY(allocationLock);
    uint32_t gndPin TS_GUARDED_BY(allocationLock);
    quarn_address gndAddress TS_GUARDED_BY(allocationLock);
    map_threadsafe<cQuarnAddress, cInboundSink*> channelsByAddress;
    // Makes the allocation checks, the claim they lead to and its commit (the channel's address,
    // pins and registration) one step each; never held across a firmware request.
    mutable Lock allocationLock;
    cClaimsInFlight<sAllocationClaim> claims TS_GUARDED_BY(allocationLock);
    // Takes the claim; given back when the returned reservation leaves scope uncommitted.
    allocation_claim claim(const sAllocationClaim& what) TS_REQUIRES(allocationLock);
    std::atomic<uint8_t> transactionCounter;
    // Set by the call that removes the device; the calls still inside it then stop waiting.
    std::atomic<bool> removing;

private:
    // The request a pending start or clear belongs to: only its reply completes it.
    wireframe_header_t pendingRequest TS_GUARDED_BY(pendingLock);
    // Their places in the lock order are in pt_threadsafety.h.
    mutable Lock pendingLock;
    Lock requestLock;

    // One request and its response, under requestLock.
    size_t exchange(void* frame, size_t length, void* response, size_t size, const char* waiting)
        TS_REQUIRES(requestLock);

    // What a pending start or clear completes: the message of a periodic start, or the setup of a
    // repeat start, under its MsgID.
    struct sPending {
        uint32_t kind;
        uint32_t MsgID;
        const PASSTHRU_MSG* msg;
        const REPEAT_MSG_SETUP* setup;
    };
    // Runs a request with the pending slot armed, and disarms it whatever the outcome.
    size_t request_with_pending(void* frame, size_t length, void* response, size_t size, const sPending& start)
        TS_EXCLUDES(requestLock);
    void disarm_pending() TS_EXCLUDES(pendingLock);
    struct sDeviceResponse {
        uint8_t bytes[kBoardInfoResponseSize];
        size_t size;   // of the response buffer
        size_t length; // received
        // Read from the whole buffer, which is zeroed past what was received.
        uint32_t retval() const;
    };
    // A device-level request of the frame the caller encoded, by the common procedure.
    sDeviceResponse device_request(void* frame, size_t length, const char* waiting, size_t size = kResponseSize);
    // One of nothing but its header.
    sDeviceResponse bare_request(quarn_address to, uint16_t command, const char* waiting,
                                 size_t size = kResponseSize);
    // A nonzero return code is thrown as the firmware's refusal.
    void require_success(const sDeviceResponse& response);
    // A successful response too short for the result read from it is a failure, never a 0.
    template <typename T>
    T require_reply(const std::optional<T>& decoded, const sDeviceResponse& response)
    {
        if (!decoded)
            reply_too_short(response);
        return *decoded;
    }
    [[noreturn]] void reply_too_short(const sDeviceResponse& response);
    void open_with(uint16_t command, quarn_address to, const char* waiting);

    void dispatch(const uint8_t* frame, unsigned length, bool usb);
    // Each takes the header that dispatch decoded.
    void dispatch_response(const uint8_t* frame, unsigned length, const wireframe_header_t& header,
                           cQuarnAddress source);
    void dispatch_data(const uint8_t* frame, unsigned length, cQuarnAddress source, bool usb);
    void dispatch_indication(const uint8_t* frame, unsigned length, const wireframe_header_t& header,
                             cQuarnAddress source, bool usb);
    // The pending step of a reply of that header and return code; false when the reply must not
    // be queued.
    bool complete_pending(const uint8_t* frame, unsigned length, const wireframe_header_t& header, uint32_t retval,
                          cQuarnAddress source);
    // Runs deliver on the channel at the address while the address map is locked, so that a
    // channel being disconnected is never used after it is gone; false when no channel has it.
    template <typename Deliver>
    bool with_channel(cQuarnAddress address, Deliver&& deliver)
    {
        held_lock<Lock> guard(channelsByAddress);
        auto it = channelsByAddress.find(address);
        if (it == channelsByAddress.end())
            return false;
        deliver(*it->second);
        return true;
    }

    friend std::ostream& operator<<(std::ostream& os, const cPassThruDevice& device);
};

// The device dump of the debug log.
std::ostream& operator<<(std::ostream& os, const cPassThruDevice& device);
