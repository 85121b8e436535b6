// The PassThru calls behind the service methods. An output pointer is passed exactly when the
// request has the field of that name, and every output is copied back whatever retval says.
#include "j2534_service_impl.h"

#include "rpc_records.h"

#include <algorithm>
#include <memory>
#include <optional>

namespace {

// A record copied from an optional message field, or null when the field is absent.
class cOptionalRecord {
public:
    // Presence is a separate argument because a protobuf getter returns a default message for an
    // absent field, so `from` alone cannot show that the client left it out.
    cOptionalRecord(bool present, const j2534::PASSTHRU_MSG& from)
    {
        if (present) {
            // make_unique zeroes the record, so the Data bytes that to_record does not reach are
            // 0.
            record = std::make_unique<::PASSTHRU_MSG>();
            to_record(from, *record);
        }
    }
    // The record stays owned by this object, so the pointer holds until the service method
    // returns. Null is what the library then sees for an absent message.
    const ::PASSTHRU_MSG* get() const { return record.get(); }

private:
    std::unique_ptr<::PASSTHRU_MSG> record;
};

} // namespace

// A null callback is normal: J2534ServerState::answer passes none. Each method calls this last,
// since the callback may use the response.
void J2534ServiceImpl::finish(Done* done)
{
    if (done)
        done->Run();
}

// An absent pname reaches the library as a null pointer, while a present but empty one reaches it
// as a pointer to an empty string. The request's deviceid only asks for the output; its value is
// not read.
void J2534ServiceImpl::PassThruOpen(Controller*, const j2534::PassThruOpenRequest* request,
                                    j2534::PassThruOpenResponse* response, Done* done)
{
    // Starts at 0 so that a failed call that writes nothing still sends back a defined value.
    uint32_t deviceID = 0;
    response->set_retval(::PassThruOpen(request->has_pname() ? request->pname().c_str() : nullptr,
                                        request->has_deviceid() ? &deviceID : nullptr));
    if (request->has_deviceid())
        response->set_deviceid(deviceID);
    finish(done);
}

void J2534ServiceImpl::PassThruClose(Controller*, const j2534::PassThruCloseRequest* request,
                                     j2534::PassThruCloseResponse* response, Done* done)
{
    // The ID is read without a presence test; an absent one goes to the library as 0, and the
    // library's retval is the whole answer.
    response->set_retval(::PassThruClose(request->deviceid()));
    finish(done);
}

void J2534ServiceImpl::PassThruConnect(Controller*, const j2534::PassThruConnectRequest* request,
                                       j2534::PassThruConnectResponse* response, Done* done)
{
    // Works like deviceID in PassThruOpen: the channelid field of the request selects whether the
    // library gets the pointer, not what the variable starts with.
    uint32_t channelID = 0;
    response->set_retval(::PassThruConnect(request->deviceid(), request->protocolid(), request->flags(),
                                           request->baudrate(), request->has_channelid() ? &channelID : nullptr));
    if (request->has_channelid())
        response->set_channelid(channelID);
    finish(done);
}

void J2534ServiceImpl::PassThruDisconnect(Controller*, const j2534::PassThruDisconnectRequest* request,
                                          j2534::PassThruDisconnectResponse* response, Done* done)
{
    response->set_retval(::PassThruDisconnect(request->channelid()));
    finish(done);
}

void J2534ServiceImpl::PassThruReadMsgs(Controller*, const j2534::PassThruReadMsgsRequest* request,
                                        j2534::PassThruReadMsgsResponse* response, Done* done)
{
    // The array can only be sized from nummsgs, so a request with pmsg but no nummsgs passes a
    // null pointer for the records. Presence of pmsg is all that counts; its contents are not
    // read.
    std::optional<cRecordArray<::PASSTHRU_MSG>> msgs;
    if (request->has_pmsg() && request->has_nummsgs())
        msgs.emplace(library_fillable(request->nummsgs()));
    // In and out: the number of records asked for goes in, and the number the library reports
    // comes back in the same variable.
    uint32_t numMsgs = request->nummsgs();
    response->set_retval(::PassThruReadMsgs(request->channelid(), msgs ? msgs->data() : nullptr,
                                            request->has_nummsgs() ? &numMsgs : nullptr, request->timeout()));
    if (msgs) {
        // The library's count is bounded by the array, which library_fillable sized. With an array
        // of 10 and a count of 3, three records are returned; a count of 12 would still return
        // only 10.
        const size_t read = std::min<size_t>(numMsgs, msgs->size());
        response->mutable_pmsg()->Reserve(static_cast<int>(read));
        for (size_t i = 0; i < read; ++i)
            from_record((*msgs)[i], response->add_pmsg());
    }
    // This is the count as the library left it, not the bounded one, so it can differ from the
    // number of records in the response.
    if (request->has_nummsgs())
        response->set_nummsgs(numMsgs);
    finish(done);
}

void J2534ServiceImpl::PassThruWriteMsgs(Controller*, const j2534::PassThruWriteMsgsRequest* request,
                                         j2534::PassThruWriteMsgsResponse* response, Done* done)
{
    // Records the request has no entry for stay zeroed: the library refuses the first of them
    // after sending those before it, as it would for a local caller's short array.
    std::optional<cRecordArray<::PASSTHRU_MSG>> msgs;
    // A repeated field has no presence flag, so zero entries stand for a null record pointer.
    if (request->pmsg_size() > 0 && request->has_nummsgs()) {
        msgs.emplace(library_fillable(request->nummsgs()));
        // Either side may be the shorter. An array of 4 with 2 entries takes both and leaves two
        // records untouched; an array of 2 with 5 entries takes the first two and ignores the
        // rest.
        const size_t given = std::min(msgs->size(), static_cast<size_t>(request->pmsg_size()));
        for (size_t i = 0; i < given; ++i)
            to_record(request->pmsg(static_cast<int>(i)), (*msgs)[i]);
    }
    // The library is given the client's own count, not the number of entries copied, and
    // overwrites it with its result.
    uint32_t numMsgs = request->nummsgs();
    response->set_retval(::PassThruWriteMsgs(request->channelid(), msgs ? msgs->data() : nullptr,
                                             request->has_nummsgs() ? &numMsgs : nullptr, request->timeout()));
    if (request->has_nummsgs())
        response->set_nummsgs(numMsgs);
    finish(done);
}

void J2534ServiceImpl::PassThruStartPeriodicMsg(Controller*, const j2534::PassThruStartPeriodicMsgRequest* request,
                                                j2534::PassThruStartPeriodicMsgResponse* response, Done* done)
{
    // The copy lives on this stack frame, so the library can read it through the pointer only
    // while the call runs.
    const cOptionalRecord msg(request->has_pmsg(), request->pmsg());
    uint32_t msgID = 0;
    response->set_retval(::PassThruStartPeriodicMsg(request->channelid(), msg.get(),
                                                    request->has_msgid() ? &msgID : nullptr,
                                                    request->timeinterval()));
    if (request->has_msgid())
        response->set_msgid(msgID);
    finish(done);
}

void J2534ServiceImpl::PassThruStopPeriodicMsg(Controller*, const j2534::PassThruStopPeriodicMsgRequest* request,
                                               j2534::PassThruStopPeriodicMsgResponse* response, Done* done)
{
    response->set_retval(::PassThruStopPeriodicMsg(request->channelid(), request->msgid()));
    finish(done);
}

void J2534ServiceImpl::PassThruStartMsgFilter(Controller*, const j2534::PassThruStartMsgFilterRequest* request,
                                              j2534::PassThruStartMsgFilterResponse* response, Done* done)
{
    // Each of the three messages is null or present on its own. A J2534 pass or block filter has
    // no flow control message, so a client leaves that field out and the library gets null for it.
    const cOptionalRecord mask(request->has_pmaskmsg(), request->pmaskmsg());
    const cOptionalRecord pattern(request->has_ppatternmsg(), request->ppatternmsg());
    const cOptionalRecord flowControl(request->has_pflowcontrolmsg(), request->pflowcontrolmsg());
    uint32_t filterID = 0;
    response->set_retval(::PassThruStartMsgFilter(request->channelid(), request->filtertype(), mask.get(),
                                                  pattern.get(), flowControl.get(),
                                                  request->has_filterid() ? &filterID : nullptr));
    if (request->has_filterid())
        response->set_filterid(filterID);
    finish(done);
}

void J2534ServiceImpl::PassThruStopMsgFilter(Controller*, const j2534::PassThruStopMsgFilterRequest* request,
                                             j2534::PassThruStopMsgFilterResponse* response, Done* done)
{
    response->set_retval(::PassThruStopMsgFilter(request->channelid(), request->filterid()));
    finish(done);
}

void J2534ServiceImpl::PassThruSetProgrammingVoltage(Controller*,
                                                     const j2534::PassThruSetProgrammingVoltageRequest* request,
                                                     j2534::PassThruSetProgrammingVoltageResponse* response,
                                                     Done* done)
{
    // Pin and voltage go through unchanged; any range check is left to the library and shows in
    // retval.
    response->set_retval(
        ::PassThruSetProgrammingVoltage(request->deviceid(), request->pinnumber(), request->voltage()));
    finish(done);
}

void J2534ServiceImpl::PassThruReadVersion(Controller*, const j2534::PassThruReadVersionRequest* request,
                                           j2534::PassThruReadVersionResponse* response, Done* done)
{
    // Zeroed so that text_of gives an empty string when the library writes nothing. All three
    // buffers exist whatever was asked for; the request's fields decide which of them the library
    // gets.
    char firmware[kTextBufferSize] = {};
    char dll[kTextBufferSize] = {};
    char api[kTextBufferSize] = {};
    response->set_retval(::PassThruReadVersion(request->deviceid(),
                                               request->has_pfirmwareversion() ? firmware : nullptr,
                                               request->has_pdllversion() ? dll : nullptr,
                                               request->has_papiversion() ? api : nullptr));
    if (request->has_pfirmwareversion())
        response->set_pfirmwareversion(text_of(firmware));
    if (request->has_pdllversion())
        response->set_pdllversion(text_of(dll));
    if (request->has_papiversion())
        response->set_papiversion(text_of(api));
    finish(done);
}

void J2534ServiceImpl::PassThruGetLastError(Controller*, const j2534::PassThruGetLastErrorRequest* request,
                                            j2534::PassThruGetLastErrorResponse* response, Done* done)
{
    char description[kTextBufferSize] = {};
    // The error text is fetched by a request of its own, since the other methods return just the
    // library's retval and outputs.
    response->set_retval(::PassThruGetLastError(request->has_perrordescription() ? description : nullptr));
    if (request->has_perrordescription())
        response->set_perrordescription(text_of(description));
    finish(done);
}
