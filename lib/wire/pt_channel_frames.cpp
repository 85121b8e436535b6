/*
 * Builds the request frame that carries one message: a 12-byte header, a 16-byte record head and
 * the data, so 12 data bytes give a 40-byte frame.
 */
#include "pt_channel_frames.h"

#include <cstddef>
#include <cstring>

#include "pt_address.h"
#include "pt_bytes.h"
#include "pt_codes.h"

uint32_t encode_outbound_data(uint8_t* frame, quarn_address address, const PASSTHRU_MSG& msg,
                              uint16_t major_transaction_id, uint16_t minor_transaction_id, uint32_t word)
{
    // Value-initialised so that the reserved field goes out as 0.
    wireframe_header_t header{};
    header.device_address = address;
    header.host_address = kHostMainAddress;
    header.command = cOutboundData;
    header.major_transaction_id = major_transaction_id;
    header.minor_transaction_id = minor_transaction_id;
    std::memcpy(frame, &header, sizeof header);
    uint8_t* record = frame + offsetof(inbound_data_t, d);
    write_u32(record + offsetof(j2534_struct_t, filterKey), 0);
    write_u32(record + offsetof(j2534_struct_t, RxStatusTxFlags), msg.TxFlags);
    write_u32(record + offsetof(j2534_struct_t, Timestamp), word);
    // The record keeps 16 bits of the size while the copy below uses the full DataSize, so the
    // caller's limit must also stay within 65535.
    write_u16(record + offsetof(j2534_struct_t, DataSize), static_cast<uint16_t>(msg.DataSize));
    write_u16(record + offsetof(j2534_struct_t, ExtraDataIndex), static_cast<uint16_t>(msg.ExtraDataIndex));
    std::memcpy(frame + kInboundDataHeadSize, msg.Data, msg.DataSize);
    return static_cast<uint32_t>(kInboundDataHeadSize + msg.DataSize);
}
