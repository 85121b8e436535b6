// Copying between the schema's messages and the J2534 records.
#include "rpc_records.h"

#include <algorithm>
#include <cstring>

// Copies messages field by field in both directions, bounding the data bytes by the record's fixed
// array while DataSize passes unchanged.
void to_record(const j2534::PASSTHRU_MSG& from, ::PASSTHRU_MSG& to)
{
    to.ProtocolID = from.protocolid();
    to.RxStatus = from.rxstatus();
    to.TxFlags = from.txflags();
    to.Timestamp = from.timestamp();
    to.DataSize = from.datasize();
    to.ExtraDataIndex = from.extradataindex();
    const std::string& data = from.data();
    // With 3 data bytes and a datasize of 8, three are copied and the other five keep what the
    // record held.
    std::memcpy(to.Data, data.data(), std::min<size_t>(data.size(), PASSTHRU_MSG_DATA_SIZE));
}

void from_record(const ::PASSTHRU_MSG& from, j2534::PASSTHRU_MSG* to)
{
    to->set_protocolid(from.ProtocolID);
    to->set_rxstatus(from.RxStatus);
    to->set_txflags(from.TxFlags);
    to->set_timestamp(from.Timestamp);
    to->set_datasize(from.DataSize);
    to->set_extradataindex(from.ExtraDataIndex);
    to->set_data(from.Data, std::min<size_t>(from.DataSize, PASSTHRU_MSG_DATA_SIZE));
}

std::string text_of(const char* buffer, size_t size)
{
    // A buffer without a terminator yields `size` characters.
    return std::string(buffer, strnlen(buffer, size));
}
