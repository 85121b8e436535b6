// PassThruIoctl by IoctlID: which record each side of the call gets, as a table. An IoctlID the
// table does not know gets ERR_INVALID_IOCTL_ID without a call: the schema cannot carry its
// arguments.
#include "j2534_service_impl.h"

#include "rpc_records.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Serves the ioctl call by looking up which kind of argument each side takes, building the two
// arguments, calling the library and copying the results back. A cIoctlArgument holds the storage
// for one side, so the pointers given to the library lead into the two objects and these must stay
// in place until the copy back is done. An argument whose fields are missing from the request
// becomes a null pointer, and the call is made all the same. Adding an IoctlID with arguments of a
// known kind takes just a new table row.
enum class eIoctlArg { none, uint32, byteArray, passthruMsg, configList, paramList };

// Input and output name the kind of record behind pInput and pOutput; none passes null whatever
// fields the request has.
struct sIoctlRow {
    uint32_t ioctlID;
    eIoctlArg input;
    eIoctlArg output;
};

// GET_CONFIG has its list as input because the library writes the values into the entries it is
// given; the input list is therefore echoed after the call.
constexpr sIoctlRow kIoctlRows[] = {
    {GET_CONFIG, eIoctlArg::configList, eIoctlArg::none},
    {SET_CONFIG, eIoctlArg::configList, eIoctlArg::none},
    {GET_DEVICE_CONFIG, eIoctlArg::configList, eIoctlArg::none},
    {SET_DEVICE_CONFIG, eIoctlArg::configList, eIoctlArg::none},
    {READ_VBATT, eIoctlArg::none, eIoctlArg::uint32},
    {READ_PROG_VOLTAGE, eIoctlArg::none, eIoctlArg::uint32},
    {ZR_READ_TIMESTAMP, eIoctlArg::none, eIoctlArg::uint32},
    {ZR_READ_CABLE_ID, eIoctlArg::none, eIoctlArg::uint32},
    {ZR_READ_VPP_RAW, eIoctlArg::none, eIoctlArg::uint32},
    {ZR_READ_VVEHICLE, eIoctlArg::none, eIoctlArg::uint32},
    {ZR_READ_BROWNOUT, eIoctlArg::none, eIoctlArg::uint32},
    {FIVE_BAUD_INIT, eIoctlArg::byteArray, eIoctlArg::byteArray},
    {FAST_INIT, eIoctlArg::passthruMsg, eIoctlArg::passthruMsg},
    {CLEAR_TX_BUFFER, eIoctlArg::none, eIoctlArg::none},
    {CLEAR_RX_BUFFER, eIoctlArg::none, eIoctlArg::none},
    {CLEAR_PERIODIC_MSGS, eIoctlArg::none, eIoctlArg::none},
    {CLEAR_MSG_FILTERS, eIoctlArg::none, eIoctlArg::none},
    {CLEAR_FUNCT_MSG_LOOKUP_TABLE, eIoctlArg::none, eIoctlArg::none},
    {SW_CAN_HS, eIoctlArg::none, eIoctlArg::none},
    {SW_CAN_NS, eIoctlArg::none, eIoctlArg::none},
    {ZR_CAN_BUS_ON, eIoctlArg::none, eIoctlArg::none},
    {ADD_TO_FUNCT_MSG_LOOKUP_TABLE, eIoctlArg::byteArray, eIoctlArg::none},
    {DELETE_FROM_FUNCT_MSG_LOOKUP_TABLE, eIoctlArg::byteArray, eIoctlArg::none},
    {GET_DEVICE_INFO, eIoctlArg::none, eIoctlArg::paramList},
    {GET_PROTOCOL_INFO, eIoctlArg::uint32, eIoctlArg::paramList},
};

// The request's fields of one side of the call: 10 to 13 for the input, 20 to 23 for the output.
struct sIoctlFields {
    // The references are bound even when the matching flag is false, as protobuf getters return a
    // default then. Test the flag before using the value.
    bool hasMsg;
    const j2534::PASSTHRU_MSG& msg;
    bool hasBytes;
    const std::string& bytes;
    bool hasUint32;
    uint32_t uint32;
};

// One argument of the call: the record built from its side's fields, kept for the copy back.
class cIoctlArgument {
public:
    void* build(eIoctlArg kind, const sIoctlFields& fields, const j2534::PassThruIoctlRequest& request)
    {
        void* argument = make(kind, fields, request);
        // Records what was really passed, not what the row asked for. READ_VBATT without
        // poutput_uint32 passes null, the kind becomes none, and no value is copied back.
        passedKind = argument ? kind : eIoctlArg::none;
        return argument;
    }

    // The copies back, each bounded by what was built, whatever counts the call left.
    bool passedUint32() const { return passedKind == eIoctlArg::uint32; }
    uint32_t uint32() const { return value; }
    bool passedBytes() const { return passedKind == eIoctlArg::byteArray; }
    std::string echoedBytes() const
    {
        // The library may change NumOfBytes. With 3 bytes built, a count of 2 returns two bytes
        // and a count of 10 returns three.
        return std::string(reinterpret_cast<const char*>(bytes->data()),
                           std::min<size_t>(byteArray.NumOfBytes, bytes->size()));
    }
    const ::PASSTHRU_MSG* record() const { return msg.get(); }
    const std::vector<::SCONFIG>& configEntries() const { return configs; }
    const std::vector<::SPARAM>& paramEntries() const { return params; }

private:
    void* make(eIoctlArg kind, const sIoctlFields& fields, const j2534::PassThruIoctlRequest& request)
    {
        switch (kind) {
        case eIoctlArg::none:
            return nullptr;
        case eIoctlArg::uint32:
            if (!fields.hasUint32)
                return nullptr;
            value = fields.uint32;
            return &value;
        case eIoctlArg::byteArray:
            // A present but empty field still gives a non-null SBYTE_ARRAY with a count of 0; only
            // an absent one gives null. For an output, the length of the client's string sets the
            // capacity.
            if (!fields.hasBytes)
                return nullptr;
            bytes = std::make_unique<cRecordArray<unsigned char>>(fields.bytes.size());
            std::copy(fields.bytes.begin(), fields.bytes.end(), bytes->data());
            byteArray = {static_cast<uint32_t>(bytes->size()), bytes->data()};
            return &byteArray;
        case eIoctlArg::passthruMsg:
            if (!fields.hasMsg)
                return nullptr;
            msg = std::make_unique<::PASSTHRU_MSG>();
            to_record(fields.msg, *msg);
            return msg.get();
        case eIoctlArg::configList:
            // The lists are read from the request itself, not from `fields`: configList takes the
            // input list and paramList the output list, whichever side is being built. An empty
            // list counts as absent.
            if (request.pinput_sconfiglist_size() == 0)
                return nullptr;
            configs.resize(static_cast<size_t>(request.pinput_sconfiglist_size()));
            for (size_t i = 0; i < configs.size(); ++i) {
                const auto& entry = request.pinput_sconfiglist(static_cast<int>(i));
                configs[i] = {entry.parameter(), entry.value()};
            }
            // Taken after the resize and the fill, since data() must point at the final storage;
            // the vector must not grow before the call has returned.
            configList = {static_cast<uint32_t>(configs.size()), configs.data()};
            return &configList;
        case eIoctlArg::paramList:
            if (request.poutput_sparamlist_size() == 0)
                return nullptr;
            params.resize(static_cast<size_t>(request.poutput_sparamlist_size()));
            for (size_t i = 0; i < params.size(); ++i) {
                const auto& entry = request.poutput_sparamlist(static_cast<int>(i));
                // The client's parameter and value go in, and Supported starts at 0 for the
                // library to set.
                params[i] = {entry.parameter(), entry.value(), 0};
            }
            paramList = {static_cast<uint32_t>(params.size()), params.data()};
            return &paramList;
        }
        return nullptr;
    }

    // Needed only for the uint32 and byte array kinds; for the others a null record or an empty
    // vector already says that nothing was built.
    eIoctlArg passedKind = eIoctlArg::none;
    uint32_t value = 0;
    std::unique_ptr<cRecordArray<unsigned char>> bytes;
    ::SBYTE_ARRAY byteArray{};
    std::unique_ptr<::PASSTHRU_MSG> msg;
    std::vector<::SCONFIG> configs;
    ::SCONFIG_LIST configList{};
    std::vector<::SPARAM> params;
    ::SPARAM_LIST paramList{};
};

const sIoctlRow* find_row(uint32_t ioctlID)
{
    const auto row = std::find_if(std::begin(kIoctlRows), std::end(kIoctlRows),
                                  [ioctlID](const sIoctlRow& r) { return r.ioctlID == ioctlID; });
    // The row belongs to the static table, so the pointer does not expire. Null means an unknown
    // IoctlID.
    return row == std::end(kIoctlRows) ? nullptr : row;
}

} // namespace

void J2534ServiceImpl::PassThruIoctl(Controller*, const j2534::PassThruIoctlRequest* request,
                                     j2534::PassThruIoctlResponse* response, Done* done)
{
    const sIoctlRow* row = find_row(request->ioctlid());
    if (!row) {
        response->set_retval(ERR_INVALID_IOCTL_ID);
        finish(done);
        return;
    }
    cIoctlArgument input, output;
    void* pInput = input.build(row->input,
                               {request->has_pinput_pmsg(), request->pinput_pmsg(), request->has_pinput_sbytearray(),
                                request->pinput_sbytearray(), request->has_pinput_uint32(), request->pinput_uint32()},
                               *request);
    // The output message has no contents in the request: the presence of poutput_pmsg_wanted asks
    // for it, and the record starts from the default message.
    void* pOutput = output.build(row->output,
                                 {request->has_poutput_pmsg_wanted(), j2534::PASSTHRU_MSG::default_instance(),
                                  request->has_poutput_sbytearray(), request->poutput_sbytearray(),
                                  request->has_poutput_uint32(), request->poutput_uint32()},
                                 *request);
    response->set_retval(::PassThruIoctl(request->deviceorchannelid(), request->ioctlid(), pInput, pOutput));

    // Inputs are echoed too, as the library may have written to them; a uint32 input is the
    // exception. As elsewhere, the copy back does not depend on retval.
    if (input.record())
        from_record(*input.record(), response->mutable_pinput_pmsg());
    if (input.passedBytes())
        response->set_pinput_sbytearray(input.echoedBytes());
    for (const ::SCONFIG& entry : input.configEntries()) {
        auto* echoed = response->add_pinput_sconfiglist();
        echoed->set_parameter(entry.Parameter);
        echoed->set_value(entry.Value);
    }
    if (output.record())
        from_record(*output.record(), response->mutable_poutput_pmsg());
    if (output.passedBytes())
        response->set_poutput_sbytearray(output.echoedBytes());
    if (output.passedUint32())
        response->set_poutput_uint32(output.uint32());
    // The entry count comes from the vector, so a NumOfParams changed by the library does not
    // alter how many are returned.
    for (const ::SPARAM& entry : output.paramEntries()) {
        auto* echoed = response->add_poutput_sparamlist();
        echoed->set_parameter(entry.Parameter);
        echoed->set_value(entry.Value);
        echoed->set_supported(entry.Supported);
    }
    finish(done);
}
