// What the firmware's indications mean on an ISO 15765 channel: controller errors become
// messages, receive timeouts abandon the reassembly of their filter, and on a mixed channel that
// shows all frames the frames sent for ISO 15765 traffic come back as raw CAN echoes. Also the
// debug texts of the channel: its dump and the filter bytes of log lines.
#include <cstdio>
#include <cstring>

#include "pt_chan_iso15765_classes.h"
#include "pt_dll.h"
#include "pt_error.h"
#include "pt_indications.h"
#include "pt_log.h"

namespace {

constexpr uint32_t kMaxFrame = kSegmentBytes;
// A message of 11 bytes plus its one PCI byte fills the 12-byte frame: 4 identifier bytes, 1 PCI
// byte and 7 payload bytes.
constexpr uint32_t kSingleFrameMax = 11;

// A record with room for one CAN frame behind its head.
struct sFrameRecord {
    // The bytes start at zero, so header fields that aren't set read as 0. The reference from
    // record() points into this object and is valid only as long as it lives.
    uint8_t bytes[kJ2534StructHeadSize + kMaxFrame] = {};
    j2534_struct_t& record() { return *reinterpret_cast<j2534_struct_t*>(bytes); }
};

bool is_iso15765_protocol(uint32_t ProtocolID)
{
    return ProtocolID == ISO15765 || ProtocolID == ISO15765_PS || ProtocolID == SW_ISO15765_PS ||
           ProtocolID == FT_ISO15765_PS;
}

// The single frame that carried `msg`: identifier (and address byte), PCI, payload, padded.
void single_frame_of(const PASSTHRU_MSG& msg, uint32_t timestamp, uint8_t pad, sFrameRecord& out)
{
    // DataSize must not exceed 11, or the room left for padding would wrap below zero; the callers
    // check this. Example: 4 identifier bytes and 2 payload bytes give DataSize 6, so the PCI byte
    // is 2 and L is 7. With padding, 5 pad bytes follow and the record is 12 long; without it, the
    // record stays at 7.
    j2534_struct_t& record = out.record();
    const uint32_t head = (msg.TxFlags & ISO15765_ADDR_TYPE) != 0 ? 5 : 4;
    uint32_t L = msg.DataSize + 1;
    record.RxStatusTxFlags = msg.TxFlags;
    record.Timestamp = timestamp;
    memcpy(record.Data, msg.Data, head);
    record.Data[head] = static_cast<uint8_t>(msg.DataSize - head);
    memcpy(record.Data + head + 1, msg.Data + head, msg.DataSize - head);
    if ((msg.TxFlags & ISO15765_FRAME_PAD) != 0) {
        memset(record.Data + L, pad, kMaxFrame - L);
        L = kMaxFrame;
    }
    record.DataSize = record.ExtraDataIndex = static_cast<uint16_t>(L);
}

std::string dump_bytes(const uint8_t* bytes, uint32_t length)
{
    std::string text;
    // Exactly one space, two hex digits and the terminator.
    char byte[4];
    for (uint32_t i = 0; i < length; ++i) {
        snprintf(byte, sizeof byte, " %02x", bytes[i]);
        text += byte;
    }
    return text;
}

} // namespace

std::string dbug_filtmsg(const unsigned char* bytes, unsigned length)
{
    char text[16];
    // Four bytes print as 000007e0, five as 000007e0:f1. Any length other than 4 reads a fifth
    // byte, so the array must have one. The longer text needs 12 characters with its terminator.
    if (length == 4)
        snprintf(text, sizeof text, "%02x%02x%02x%02x", bytes[0], bytes[1], bytes[2], bytes[3]);
    else
        snprintf(text, sizeof text, "%02x%02x%02x%02x:%02x", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4]);
    return text;
}

std::string cFlowControlItem::dbug_pattern() const { return dbug_filtmsg(pattern, dataSize); }

std::string cFlowControlItem::dbug_flowcontrol() const { return dbug_filtmsg(flowControl, dataSize); }

// The map is keyed by FilterID, so the firmware's handle has to be searched for. A handle without
// a filter, for example one just removed, is ignored. The filter itself stays and only its
// unfinished frame is dropped.
void cPassThruChannelISO::kill_receive_by_handle(uint32_t handle)
{
    held_lock<const Lock> guard(isoLock);
    for (auto& entry : flowControlFilters) {
        cFlowControlItem& filter = entry.second;
        if (filter.firmwareHandle != handle)
            continue;
        log_line("!! Killing an ISO15675 Rx due to timeout %s/%s", filter.dbug_pattern(), filter.dbug_flowcontrol());
        filter.kill_inProgressFrame();
        return;
    }
}

void cPassThruChannelISO::indication_accept(const inbound_indication_t& indication)
{
    if (queue_can_error_indication(messageBuf, indication, protocolId))
        return;
    switch (indication.code) {
    case eMsgDiscardedNoFlowFilter:
        return;
    case iMsgTxFCTimeout:
    case iMsgTxFFTimeout:
    case iMsgTxCFTimeout:
    case iMsgTxSFTimeout:
        log_line("!! TID(%04x/%04x) Aborting ISO15675 Tx due to timeout", indication.h.major_transaction_id,
                 indication.h.minor_transaction_id);
        return;
    case iMsgRxCFTimeout:
    case iMsgRxCFInvalid:
    case iMsgRxFCTimeout:
        // The dispatch hands these over only with their handle.
        if (const std::optional<uint32_t> handle = decode_indication_handle(indication))
            kill_receive_by_handle(*handle);
        return;
    default:
        cPassThruChannel::indication_accept(indication);
        return;
    }
}

void cMixedCAN::echo_segment(const inbound_indication_t& indication)
{
    // The dispatch hands these over only with the flags, the length and the 12 frame bytes.
    const std::optional<sSegment> segment = decode_segment_indication(indication);
    if (!segment)
        return;
    const uint32_t reported = segment->length;
    if (reported > kMaxFrame)
        log_line(indication.code == iMsgTxDoneFC ? "   FC Segment DataSize %d limited to 12"
                                                  : "   TX Segment DataSize %d limited to 12",
                 reported);
    sFrameRecord echo;
    j2534_struct_t& record = echo.record();
    record.RxStatusTxFlags = segment->flags;
    record.Timestamp = indication.timestamp;
    record.DataSize = record.ExtraDataIndex = static_cast<uint16_t>(std::min(reported, kMaxFrame));
    memcpy(record.Data, segment->bytes, kMaxFrame);
    cPassThruChannelNormal::data_accept_TXmsg(record);
}

void cMixedCAN::echo_periodic(const inbound_indication_t& indication)
{
    PASSTHRU_MSG msg;
    // The indication names a periodic message without carrying its frame, so the message is looked
    // up and the frame rebuilt from it. Without a match there is nothing to echo.
    if (!quarn_get_pmsg_for_periodic_txdone(reinterpret_cast<const inbound_indication_with_id_t&>(indication), msg))
        return;
    // Periodic messages of other protocols are left out, as are those too long for one single
    // frame.
    if (!is_iso15765_protocol(msg.ProtocolID) || msg.DataSize > kSingleFrameMax)
        return;
    sFrameRecord echo;
    single_frame_of(msg, indication.timestamp, padValue, echo);
    cPassThruChannelNormal::data_accept_TXmsg(echo.record());
}

void cMixedCAN::echo_single_frame_to_can_part(const PASSTHRU_MSG& msg, uint32_t timestamp)
{
    // An 11-byte message still fits a single frame and is echoed from here. A longer one is sent
    // in segments, which come back through echo_segment.
    if (mixedFormat != CAN_MIXED_FORMAT_ALL_FRAMES || msg.DataSize > kSingleFrameMax)
        return;
    sFrameRecord echo;
    single_frame_of(msg, timestamp, padValue, echo);
    cPassThruChannelNormal::data_accept_TXmsg(echo.record());
}

// echo_periodic depends on this indication: it runs only when iMsgTxDonePeriodic arrives.
bool cMixedCAN::confirms_periodics_with_tx_indication() const { return true; }

void cMixedCAN::indication_accept(const inbound_indication_t& indication)
{
    const bool allFrames = mixedFormat == CAN_MIXED_FORMAT_ALL_FRAMES;
    // Segment and flow-control confirmations end here in every format. Without all-frames mode
    // they are dropped, and they are never passed to the ISO handler.
    if (indication.code == iMsgTxDoneFC || indication.code == iMsgTxDoneSegment) {
        if (allFrames)
            echo_segment(indication);
        return;
    }
    // No return follows: the echo is an addition, and the ISO handler still gets the periodic
    // confirmation.
    if (indication.code == iMsgTxDonePeriodic && allFrames)
        echo_periodic(indication);
    cPassThruChannelISO::indication_accept(indication);
}

void cSWISO15765::indication_accept(const inbound_indication_t& indication)
{
    if (indication.code != iSingleWireChangeHS && indication.code != iSingleWireChangeNS) {
        cMixedCAN::indication_accept(indication);
        return;
    }
    // A speed change is reported as a message without data. The zero initialisation leaves
    // DataSize at 0, and RxStatus alone tells high speed from normal speed.
    PASSTHRU_MSG msg{};
    msg.ProtocolID = iso_protocol();
    msg.RxStatus = indication.code == iSingleWireChangeHS ? SW_CAN_HS_RX : SW_CAN_NS_RX;
    msg.Timestamp = indication.timestamp;
    messageBuf.data_accept(&msg);
}

void cPassThruChannelISO::dump_flowcontrol_filters(std::ostream& os) const
{
    held_lock<const Lock> guard(isoLock);
    os << "    " << flowControlFilters.size() << " flow control filters\n";
    for (const auto& entry : flowControlFilters) {
        const cFlowControlItem& filter = entry.second;
        // Both numbers are printed because the host calls use the first, while device requests and
        // timeouts use the second.
        os << "      Pass[" << filter.filterId << "] hdev=" << filter.firmwareHandle << '\n';
        os << "      Mask   \\__" << dump_bytes(filter.mask, filter.dataSize) << '\n';
        os << "      Pttn " << dump_bytes(filter.pattern, filter.dataSize) << '\n';
        os << "      Flow " << dump_bytes(filter.flowControl, filter.dataSize) << '\n';
    }
}

size_t cPassThruChannelISO::periodic_count() const { return periodicMsgs.size(); }

void cMixedCAN::dbug_dumpstate(std::ostream& os) const { os << *this; }

std::ostream& operator<<(std::ostream& os, const cMixedCAN& channel)
{
    os << "  chan[" << channel.channelId << "]: Protocol=" << e_protocol_id(channel.iso_protocol()) << '\n';
    channel.dump_flowcontrol_filters(os);
    channel.cPassThruChannelNormal::dump_passblock_filters(os);
    os << "    Message buf has:\n" << channel.messageBuf;
    os << "      Loopback " << (channel.loopbackEnabled ? "enabled" : "disabled") << '\n';
    if (channel.loopbackEnabled)
        os << "    Loopback buf has:\n" << channel.loopbackBuf;
    // Both halves of the channel have their own periodic list and a periodic_count, so each call
    // must name its class.
    log_line("    %d periodic messages (ISO)", channel.cPassThruChannelISO::periodic_count());
    log_line("    %d periodic messages (CAN)", channel.cPassThruChannelNormal::periodic_count());
    return os;
}
