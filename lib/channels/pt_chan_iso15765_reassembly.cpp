// Reassembly of received ISO 15765-2 messages on the host: the firmware hands over every frame
// that matched a flow-control filter, keyed by that filter's FilterID, and the filter turns single
// frames into messages, first frames into a START_OF_MESSAGE notice, and consecutive frames into
// the rest of the message. Runs on the main reader thread under the channel's isoLock.
#include <algorithm>
#include <cstring>

#include "pt_chan_iso15765.h"
#include "pt_log.h"

namespace {

// Extended addressing takes one of these bytes, so the checks subtract 1 from both limits: single
// frames then hold up to 6 bytes and segmenting starts at 7, which leaves no gap between the two.
constexpr uint32_t kSingleFrameMax = 7;    // payload bytes behind a 4-byte header
constexpr uint32_t kFirstFrameMin = 8;     // the smallest FF_DL that needs segmenting
constexpr uint32_t kHvRxBit = 0x10000;

// Bytes 00 00 07 E8 give 0x7E8. The casts keep the shifts unsigned; a plain uint8_t would be
// promoted to int first.
uint32_t big_endian_id(const uint8_t* data)
{
    return static_cast<uint32_t>(data[0]) << 24 | static_cast<uint32_t>(data[1]) << 16 |
           static_cast<uint32_t>(data[2]) << 8 | data[3];
}

void put_big_endian_id(uint8_t* data, uint32_t id)
{
    data[0] = static_cast<uint8_t>(id >> 24);
    data[1] = static_cast<uint8_t>(id >> 16);
    data[2] = static_cast<uint8_t>(id >> 8);
    data[3] = static_cast<uint8_t>(id);
}

} // namespace

cFlowControlItem::cFlowControlItem(cPassThruChannelISO* owner_, uint32_t filterId_, uint32_t firmwareHandle_,
                                   uint32_t dataSize_, bool extAddr_, bool id29Bit_, bool framePad_)
    : owner(owner_), filterId(filterId_), firmwareHandle(firmwareHandle_), dataSize(dataSize_), extAddr(extAddr_),
      id29Bit(id29Bit_), framePad(framePad_)
{
}

// The type is the high nibble of the byte at pci_index(), so 0x21 gives 2. A record too short to
// hold that byte counts as otherFrame, which frame_accept ignores.
cFlowControlItem::eMsgType cFlowControlItem::GetMsgType(const j2534_struct_t& record) const
{
    const uint32_t p = pci_index();
    if (record.ExtraDataIndex < p + 1)
        return otherFrame;
    const uint32_t type = record.Data[p] >> 4;
    return type <= flowControlFrame ? static_cast<eMsgType>(type) : otherFrame;
}

// rxState is 0 when idle and 1 between a first frame and the end of its message. When idle,
// consecutive frames are ignored, as no length is known for them. During a receive, flow control
// and unknown frames pass without disturbing it.
void cFlowControlItem::frame_accept(const j2534_struct_t& record)
{
    const eMsgType type = GetMsgType(record);
    if (rxState == 0) {
        if (type == singleFrame)
            process_sf(record);
        else if (type == firstFrame)
            process_ff(record);
        return;
    }
    switch (type) {
    case firstFrame:
        log_line("!! ISO15765 FirstFrame arrived, interrupted segmented receive");
        // The half-received message is discarded and never delivered, although its
        // START_OF_MESSAGE notice has already gone out.
        kill_inProgressFrame();
        process_ff(record);
        return;
    case consecutiveFrame:
        process_cf(record);
        return;
    case singleFrame:
        log_line("!! ISO15765 SingleFrame arrived, interrupted segmented receive");
        kill_inProgressFrame();
        process_sf(record);
        return;
    default:
        return;
    }
}

// Resetting these two is enough, because process_ff sets the other receive fields anew.
void cFlowControlItem::drop()
{
    rxState = 0;
    rxLength = 0;
}

void cFlowControlItem::process_sf(const j2534_struct_t& record)
{
    const uint32_t L = record.ExtraDataIndex;
    const uint32_t p = pci_index();
    const uint32_t sfDl = record.Data[p] & 0x0F;
    // A length beyond the bytes the frame carries would fill the message with bytes never received.
    if (L < p + 1 || sfDl > kSingleFrameMax - (extAddr ? 1 : 0) || sfDl > L - p - 1) {
        drop();
        return;
    }
    rxId = big_endian_id(record.Data);
    memcpy(inProgressFrame, record.Data + p + 1, sfDl);
    rxLength = sfDl;
    // A short frame is still delivered; the missing padding shows up as a flag in RxStatus.
    paddingError = L != kMaxFrame;
    hvRx = (record.RxStatusTxFlags & kHvRxBit) != 0;
    commit_frame(record.Timestamp);
}

void cFlowControlItem::process_ff(const j2534_struct_t& record)
{
    const uint32_t L = record.ExtraDataIndex;
    const uint32_t p = pci_index();
    if (L < p + 2) {
        drop();
        return;
    }
    // The length has 12 bits, spread over two bytes: 0x10 0x14 gives 20.
    const uint32_t ffDl = (record.Data[p] & 0x0Fu) << 8 | record.Data[p + 1];
    if (ffDl < kFirstFrameMin - (extAddr ? 1 : 0) || ffDl > kMaxMessage) {
        drop();
        return;
    }
    rxId = big_endian_id(record.Data);
    rxExpectedLength = ffDl;
    // The first frame counts as number 0.
    expectedSN = 1;
    // Never more than the message is long, whatever the frame claims to carry.
    const uint32_t carried = std::min(L - p - 2, ffDl);
    memcpy(inProgressFrame, record.Data + p + 2, carried);
    rxState = 1;
    rxLength = carried;
    // Needs rxId, which is set above.
    queue_notice(record.Timestamp);
    paddingError = L != kMaxFrame;
    hvRx = (record.RxStatusTxFlags & kHvRxBit) != 0;
}

void cFlowControlItem::process_cf(const j2534_struct_t& record)
{
    const uint32_t L = record.ExtraDataIndex;
    const uint32_t p = pci_index();
    if (L < p + 2) {
        drop();
        return;
    }
    const uint8_t sn = record.Data[p] & 0x0F;
    if (sn != expectedSN) {
        log_line("!! ISO15765 SequenceNum got %d expected %d, killing receive", sn, expectedSN);
        kill_inProgressFrame();
        return;
    }
    // Wraps after 15, so number 0 follows.
    expectedSN = static_cast<uint8_t>((sn + 1) % 16);
    // The clip drops padding. For 22 bytes with 6 in the first frame, the consecutive frames add
    // 7, 7 and 2. The difference cannot wrap, since rxLength never exceeds rxExpectedLength.
    const uint32_t n = std::min(L - p - 1, rxExpectedLength - rxLength);
    memcpy(inProgressFrame + rxLength, record.Data + p + 1, n);
    rxLength += n;
    if (rxLength < rxExpectedLength)
        return;
    // Adds to the first frame's result and does not clear it.
    if (L != kMaxFrame)
        paddingError = true;
    commit_frame(record.Timestamp);
    rxState = 0;
}

void cFlowControlItem::queue_notice(uint32_t timestamp)
{
    PASSTHRU_MSG msg;
    msg.ProtocolID = owner->protocolId;
    msg.RxStatus = START_OF_MESSAGE | (dataSize == 5 ? ISO15765_ADDR_TYPE : 0) | (id29Bit ? CAN_29BIT_ID : 0);
    msg.TxFlags = 0;
    msg.Timestamp = timestamp;
    // Without extended addressing the size stops at 4, so the byte written to Data[4] below is not
    // counted.
    msg.DataSize = extAddr ? 5 : 4;
    msg.ExtraDataIndex = 0;
    put_big_endian_id(msg.Data, rxId);
    msg.Data[4] = pattern[4];
    owner->messageBuf.data_accept(&msg);
}

void cFlowControlItem::commit_frame(unsigned long timestamp)
{
    PASSTHRU_MSG msg;
    const uint32_t head = extAddr ? 5 : 4;
    msg.ProtocolID = owner->protocolId;
    msg.RxStatus = (hvRx ? SW_CAN_HV_RX : 0) | (paddingError ? ISO15765_PADDING_ERROR : 0) |
                   (extAddr ? ISO15765_ADDR_TYPE : 0) | (id29Bit ? CAN_29BIT_ID : 0);
    msg.TxFlags = 0;
    msg.Timestamp = static_cast<uint32_t>(timestamp);
    msg.DataSize = msg.ExtraDataIndex = rxLength + head;
    put_big_endian_id(msg.Data, rxId);
    msg.Data[4] = pattern[4];
    // Must follow the write to Data[4]: with a 4-byte head the payload starts there and replaces
    // the pattern byte.
    memcpy(msg.Data + head, inProgressFrame, rxLength);
    owner->messageBuf.data_accept(&msg);
}

void cFlowControlItem::kill_inProgressFrame()
{
    rxId = 0;
    expectedSN = 0;
    rxLength = 0;
    rxExpectedLength = 0;
    paddingError = false;
    rxState = 0;
    memset(inProgressFrame, 0, sizeof inProgressFrame);
}

bool cPassThruChannelISO::flowcontrol_accept(const j2534_struct_t& record)
{
    // Held until frame_accept is done, because the iterator points into the map and the filter's
    // receive state changes.
    held_lock<const Lock> guard(isoLock);
    auto it = flowControlFilters.find(record.filterKey);
    if (it == flowControlFilters.end())
        return false;
    // The filter reads up to ExtraDataIndex bytes; the record holds DataSize of them.
    if (record.ExtraDataIndex > record.DataSize || record.ExtraDataIndex > cFlowControlItem::kMaxFrame)
        log_line("!! Dropped ISO15765 frame record: DataSize %d ExtraDataIndex %d", record.DataSize,
                 record.ExtraDataIndex);
    else
        it->second.frame_accept(record);
    // True means that the filter exists, even when its record was dropped.
    return true;
}

// A record without a filter ends here, with nothing buffered.
void cPassThruChannelISO::data_accept(const j2534_struct_t& record) { flowcontrol_accept(record); }
