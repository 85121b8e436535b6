// Records of the firmware link: the 12-byte frame header, responses, inbound data and indications,
// and the fixed-size driver records of the device files. All fields are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)

struct quarn_address {
    uint8_t board;    // board number
    uint8_t addr;  // address byte of the resource on that board
};

struct wireframe_header_t {
    quarn_address device_address;
    quarn_address host_address;
    uint16_t command;
    uint16_t major_transaction_id;
    uint16_t minor_transaction_id;
    uint16_t reserved;
};

struct resp_general_t {
    wireframe_header_t h;
    uint32_t retval;
    uint32_t unused;
    char text[1]; // NUL-terminated text, or command-specific results
};

struct get_data_resp_t {
    wireframe_header_t h;
    uint32_t retval;
    uint32_t unused;
    uint32_t Parameter;
    uint32_t DataSize;
    uint8_t data[1];
};

struct j2534_struct_t {
    uint32_t filterKey;
    uint32_t RxStatusTxFlags;
    uint32_t Timestamp;
    uint16_t DataSize;
    uint16_t ExtraDataIndex;
    uint8_t Data[1];
};

struct inbound_data_t {
    wireframe_header_t h;
    j2534_struct_t d;
};

struct inbound_indication_t {
    wireframe_header_t h;
    uint32_t code;
    uint32_t timestamp;
};

struct inbound_indication_with_id_t {
    inbound_indication_t i;
    uint32_t handle;
};

struct analog_struct_t {
    uint32_t timestamp;
    uint8_t samples[1];
};

#pragma pack(pop)

// Fixed sizes of the records above; each codec checks the layout it reads.
constexpr size_t kWireHeaderSize = 12;
constexpr size_t kRespGeneralMinSize = 16;
constexpr size_t kJ2534StructHeadSize = 16;   // j2534_struct_t up to Data
constexpr size_t kInboundDataHeadSize = 28;   // header + j2534_struct_t head
constexpr size_t kIndicationSize = 20;
constexpr size_t kIndicationWithIdSize = 24;
constexpr size_t kAnalogHeadSize = 4;

// cSetData of the non-volatile user area: the byte the firmware requires in the last place of
// every write's head.
constexpr uint8_t kNvWriteGuard = 0xA5;

// Host-bound frames of the LIN boards' resources carry bit 15 of the command, whichever link
// brings them; on the LIN serial link also the addresses swapped.
constexpr uint16_t kUsbCommandBit = 0x8000;

// Driver records: a 32-bit length, then the frame. Counts on the device files are numbers of records.
constexpr size_t kOutboundRecordData = 4124;
constexpr size_t kInboundRecordData = 100;
constexpr size_t kAnalogRecordData = 4132;
constexpr size_t kRecordsPerRead = 300;

struct CAN_OUTBOUND_MSG {
    uint32_t length;
    uint8_t data[kOutboundRecordData];
};
struct CAN_INBOUND_MSG {
    uint32_t length;
    uint8_t data[kInboundRecordData];
};
struct ADC_INDATA_STRUCT {
    uint32_t length;
    uint8_t data[kAnalogRecordData];
};

static_assert(sizeof(CAN_OUTBOUND_MSG) == 4128, "outbound record");
static_assert(sizeof(CAN_INBOUND_MSG) == 104, "inbound record");
static_assert(sizeof(ADC_INDATA_STRUCT) == 4136, "analog record");
