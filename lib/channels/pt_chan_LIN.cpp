// The LIN channel: its checks, its receive check, its breaks and its configuration.
#include "pt_chan_LIN.h"

#include <cassert>
#include <cstring>
#include <iterator>

#include <boost/format.hpp>

#include "pt_chan_checks.h"
#include "pt_dbug.h"
#include "pt_dll.h"
#include "pt_error.h"
#include "pt_log.h"
#include "pt_rates.h"

namespace {

// The constructor refuses a connect with any bit outside this mask, so a new LIN flag has to be
// added here first.
constexpr uint32_t kLinConnectFlags = CHECKSUM_DISABLED | ZR_SNIFF_MODE;
constexpr uint32_t kMsgMinDataSize = 1;
// Identifier and eight data bytes, and the checksum byte when the caller computes it.
constexpr uint32_t kMsgMaxDataSize = 9;
constexpr uint32_t kMsgMaxDataSizeRaw = 10;
constexpr uint32_t kFilterMaxDataSize = 12;
// Checked in both directions: a value outside this list is refused when set and reported as a
// failure when read back.
constexpr uint32_t kLinPins[] = {0x0100, 0x0400, 0x1F00, 0x2200};
constexpr uint32_t kPullups[] = {1000, 30000};
// The identifier and data bytes a delivered message holds, and the received checksum byte.
constexpr size_t kRecordDataMax = PASSTHRU_MSG_DATA_SIZE + 1;

bool is_lin_pins(uint32_t value) { return check_values(value, std::size(kLinPins), kLinPins); }

void dump_record(const j2534_struct_t& record)
{
    // The dump is debug output; the log line written before it appears either way.
    if (quarnDLL.debugEnabled)
        dbug_hexbytes(log_stream(), record.Data, record.DataSize, record.ExtraDataIndex);
}

} // namespace

// cPassThruChannel is a virtual base, so this class initializes it directly, and it is built
// before cPassThruChannelNormal. The body can therefore use owner and connectFlags. The rate is
// tested before the flags, so a connect with both wrong reports ERR_INVALID_BAUDRATE.
cLIN::cLIN(cPassThruDevice* device, uint32_t ChannelID, protocol_id_t ProtocolID, connect_flag_t ConnectFlags,
           unsigned long rate)
    : cPassThruChannel(device, ChannelID, ConnectFlags, rate), cPassThruChannelNormal(ProtocolID)
{
    assert(ProtocolID == ZR_LIN_PS && "ProtocolID == ZR_LIN_PS");
    if (!valid_baudrate(owner->mode, rate))
        j2534_fail(ERR_INVALID_BAUDRATE, boost::format("Invalid baudrate %d") % rate, owner);
    if ((connectFlags & ~kLinConnectFlags) != 0)
        j2534_fail(ERR_INVALID_FLAGS, "ZR_SNIFF_MODE and CHECKSUM_DISABLED are the only valid ConnectFlags", owner);
}

cLIN::~cLIN() = default;

// The device mode is ignored: strict and normal modes share one rate table.
bool cLIN::valid_baudrate(cPassThruDevice::DEVICE_MODE, unsigned long rate) { return rate_in_table(rate, kLinRates); }

// Subtracting 255 on overflow equals adding the carry back in. For 0xF0, 0x20: 240 + 32 = 272,
// minus 255 is 17 (0x11), and the inverse is 0xEE. An empty range gives 0xFF.
uint8_t cLIN::lin_checksum(const uint8_t* first, const uint8_t* end)
{
    unsigned sum = 0;
    for (; first < end; ++first) {
        sum += *first;
        // One subtraction is enough: the sum is at most 255 before the addition, so at most 510
        // after it. A sum of exactly 255 is left as it is.
        if (sum > 255)
            sum -= 255;
    }
    return static_cast<uint8_t>(~sum);
}

bool cLIN::quarn_validate_pmsg_for_read(j2534_struct_t& record) const
{
    const bool sniff = (connectFlags & ZR_SNIFF_MODE) != 0;
    const uint32_t n = record.ExtraDataIndex;
    // This comes before the CHECKSUM_DISABLED test, so that flag does not let frames with a
    // receive error through; sniff mode does.
    if ((record.RxStatusTxFlags & kLinRxError) != 0 && !sniff) {
        log_line("!! Discarding LIN message with RX error, Size = %lu", n);
        dump_record(record);
        return false;
    }
    // With one byte or none there is no checksum to compare, so the record passes unmarked.
    if ((connectFlags & CHECKSUM_DISABLED) != 0 || record.DataSize <= 1)
        return true;
    // The checksum can be verified only as the last byte of the record.
    if (n + 1 != record.DataSize) {
        log_line("!! Discarding LIN message. ExtraDataIndex %u is not DataSize %u - 1", n, record.DataSize);
        return false;
    }
    const uint8_t received = record.Data[n];
    // The enhanced sum includes the identifier in Data[0] and is tried first. An identifier byte
    // of 0 makes both sums equal, and such a frame is marked enhanced.
    if (lin_checksum(record.Data, record.Data + n) == received) {
        record.RxStatusTxFlags |= kLinEnhancedChecksum;
        return true;
    }
    // The classic sum leaves out Data[0]. A match passes without a mark, which is how a reader
    // tells it from an enhanced frame.
    const uint8_t classic = lin_checksum(record.Data + 1, record.Data + n);
    if (classic == received)
        return true;
    // Sniff mode keeps a frame that matches neither sum and flags it as an error instead of
    // dropping it.
    if (sniff) {
        record.RxStatusTxFlags |= kLinRxError;
        return true;
    }
    log_line("!! Discarding LIN message. Bad checksum %02X != 0, Size = %lu", static_cast<unsigned>(classic), n);
    dump_record(record);
    return false;
}

void cLIN::data_accept(const j2534_struct_t& record)
{
    // The check marks the record it passes; the reader's frame stays as received.
    if (record.DataSize > kRecordDataMax) {
        log_line("!! Discarding LIN message. DataSize %u exceeds %u", record.DataSize, kRecordDataMax);
        return;
    }
    // The byte array gives the copy room for the head plus the largest accepted data, while head
    // lets the check work on it as a record. The size test above keeps the memcpy inside it.
    union {
        j2534_struct_t head;
        uint8_t bytes[kJ2534StructHeadSize + kRecordDataMax];
    } copy;
    memcpy(copy.bytes, &record, kJ2534StructHeadSize + record.DataSize);
    if (quarn_validate_pmsg_for_read(copy.head))
        cPassThruChannelNormal::data_accept(copy.head);
}

void cLIN::indication_accept(const inbound_indication_t& indication)
{
    switch (indication.code) {
    case iMsgRxBreakStart:
        if ((connectFlags & ZR_SNIFF_MODE) != 0) {
            // The message is zeroed, so a break reaches the reader with DataSize 0. It goes
            // straight into the queue, past the checksum check. Outside sniff mode a break is
            // swallowed.
            PASSTHRU_MSG msg{};
            msg.ProtocolID = protocolId;
            msg.RxStatus = RX_BREAK;
            msg.Timestamp = indication.timestamp;
            messageBuf.data_accept(&msg);
        }
        return;
    case iMsgRxBreakStop:
        return;
    default:
        cPassThruChannel::indication_accept(indication);
        return;
    }
}

void cLIN::quarn_validate_pmsg_for_write(const PASSTHRU_MSG& msg) const
{
    // With CHECKSUM_DISABLED the caller's own checksum byte makes a full frame 1 + 8 + 1 = 10
    // bytes; otherwise the limit is 9.
    const uint32_t max = (connectFlags & CHECKSUM_DISABLED) != 0 ? kMsgMaxDataSizeRaw : kMsgMaxDataSize;
    quarn_validate_pmsg_typical({kMsgMinDataSize, max, protocolId, 0}, msg);
}

void cLIN::quarn_validate_pmsg_for_periodic(const PASSTHRU_MSG&) const
{
    j2534_fail_capturable(ERR_NOT_SUPPORTED, "PassThruStartPeriodics not supported for LIN.", owner);
}

void cLIN::quarn_validate_pmsgsetup_for_repeat(const REPEAT_MSG_SETUP&) const
{
    j2534_fail_capturable(ERR_NOT_SUPPORTED, "Repeat messaging not supported for LIN.", owner);
}

void cLIN::quarn_validate_pmsg_for_sleep_trigger(const PASSTHRU_MSG&, const PASSTHRU_MSG&) const {}

uint32_t cLIN::maskForRxStatus() const { return kLinEnhancedChecksum | kLinRxError; }

void cLIN::quarn_validate_pmsg_for_filter(const PASSTHRU_MSG& mask, const PASSTHRU_MSG& pattern) const
{
    const validate_t limits{kMsgMinDataSize, kFilterMaxDataSize, protocolId, 0};
    quarn_validate_pmsg_typical(limits, mask);
    quarn_validate_pmsg_typical(limits, pattern);
    require_same_shape(owner, mask, pattern);
    // A pattern bit outside the mask is logged, not refused. Mask 0xF0 with pattern 0x1F gives
    // 0x10, which differs from 0x1F. The first such byte ends the scan.
    for (uint32_t i = 0; i < pattern.DataSize; ++i)
        if ((mask.Data[i] & pattern.Data[i]) != pattern.Data[i]) {
            log_line("   Filter has no effect, Byte index %d, pattern bit set 0x%x while Mask bit clear 0x%x", i,
                     static_cast<unsigned>(pattern.Data[i]), static_cast<unsigned>(mask.Data[i]));
            return;
        }
}

void cLIN::quarn_setvalue(e_ioctl_config parameter, uint32_t value)
{
    switch (parameter) {
    case DATA_RATE:
        if (!valid_baudrate(owner->mode, value))
            j2534_fail(ERR_INVALID_IOCTL_VALUE, boost::format("Invalid baudrate %d") % value, owner);
        cPassThruChannelNormal::quarn_set_param(paramDataRate, value);
        return;
    // Loopback is a flag of this channel and is not sent to the device; any nonzero value turns it
    // on.
    case LOOPBACK:
        loopbackEnabled = value != 0;
        return;
    // Pins go through the base's quarn_setvalue rather than quarn_set_param.
    case J1962_PINS:
        if (!is_lin_pins(value))
            j2534_fail(ERR_NOT_SUPPORTED, boost::format("J1962_PINS pins not supported %d") % value, owner);
        cPassThruChannelNormal::quarn_setvalue(parameter, value);
        return;
    case ZR_PULLUP_VALUE:
        enforce_ioctl_values(parameter, value, std::size(kPullups), kPullups);
        cPassThruChannelNormal::quarn_set_param(paramPullup, value);
        return;
    default:
        j2534_fail(ERR_NOT_SUPPORTED, boost::format("Invalid parameter %s") % parameter, owner);
    }
}

void cLIN::quarn_getvalue(e_ioctl_config parameter, uint32_t& value)
{
    switch (parameter) {
    case DATA_RATE:
        cPassThruChannelNormal::quarn_get_param(paramDataRate, value);
        return;
    case LOOPBACK:
        value = loopbackEnabled ? 1 : 0;
        return;
    case J1962_PINS:
        cPassThruChannelNormal::quarn_getvalue(parameter, value);
        if (!is_lin_pins(value)) {
            // Cleared before failing, so the caller is not left with an unknown pin value.
            value = 0;
            j2534_fail(ERR_FAILED, "J1962_PINS unknown value for pins", owner);
        }
        return;
    case ZR_PULLUP_VALUE:
        cPassThruChannelNormal::quarn_get_param(paramPullup, value);
        return;
    // The two version parameters can be read but have no case in quarn_setvalue, so setting them
    // fails with ERR_NOT_SUPPORTED.
    case ZR_PARAM_FIRMWARE_VERSION:
        cPassThruChannelNormal::quarn_get_param(paramFirmwareVersion, value);
        return;
    case ZR_PARAM_BOOTLOADER_VERSION:
        cPassThruChannelNormal::quarn_get_param(paramBootloaderVersion, value);
        return;
    default:
        j2534_fail(ERR_NOT_SUPPORTED, boost::format("Invalid parameter %s") % parameter, owner);
    }
}
