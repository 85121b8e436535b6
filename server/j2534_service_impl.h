// The service object: each request becomes one call of the PassThru function of the same name.
#pragma once

#include "j2534.pb.h"

// Turns decoded requests into PassThru calls and puts retval and the outputs into the response.
// The generated base class dispatches to these overrides through CallMethod, which
// J2534ServerState::answer calls with the method it looked up by index. The object has no data
// members, so device and channel IDs travel in the messages and nothing is kept here between
// calls. Each override fills the response before it runs finish.
class J2534ServiceImpl : public j2534::J2534Service {
public:
    using Controller = google::protobuf::RpcController;
    using Done = google::protobuf::Closure;

    ~J2534ServiceImpl() override = default;
    // The controller is ignored here and in the other methods: a PassThru failure travels in the
    // response's retval, not through SetFailed.
    void PassThruOpen(Controller*, const j2534::PassThruOpenRequest*, j2534::PassThruOpenResponse*,
                      Done*) override;
    void PassThruClose(Controller*, const j2534::PassThruCloseRequest*, j2534::PassThruCloseResponse*,
                       Done*) override;
    void PassThruConnect(Controller*, const j2534::PassThruConnectRequest*, j2534::PassThruConnectResponse*,
                         Done*) override;
    void PassThruDisconnect(Controller*, const j2534::PassThruDisconnectRequest*,
                            j2534::PassThruDisconnectResponse*, Done*) override;
    // The number of records returned is bounded by the array built for the call, whatever count
    // the library reports.
    void PassThruReadMsgs(Controller*, const j2534::PassThruReadMsgsRequest*, j2534::PassThruReadMsgsResponse*,
                          Done*) override;
    void PassThruWriteMsgs(Controller*, const j2534::PassThruWriteMsgsRequest*,
                           j2534::PassThruWriteMsgsResponse*, Done*) override;
    void PassThruStartPeriodicMsg(Controller*, const j2534::PassThruStartPeriodicMsgRequest*,
                                  j2534::PassThruStartPeriodicMsgResponse*, Done*) override;
    void PassThruStopPeriodicMsg(Controller*, const j2534::PassThruStopPeriodicMsgRequest*,
                                 j2534::PassThruStopPeriodicMsgResponse*, Done*) override;
    void PassThruStartMsgFilter(Controller*, const j2534::PassThruStartMsgFilterRequest*,
                                j2534::PassThruStartMsgFilterResponse*, Done*) override;
    void PassThruStopMsgFilter(Controller*, const j2534::PassThruStopMsgFilterRequest*,
                               j2534::PassThruStopMsgFilterResponse*, Done*) override;
    void PassThruSetProgrammingVoltage(Controller*, const j2534::PassThruSetProgrammingVoltageRequest*,
                                       j2534::PassThruSetProgrammingVoltageResponse*, Done*) override;
    void PassThruReadVersion(Controller*, const j2534::PassThruReadVersionRequest*,
                             j2534::PassThruReadVersionResponse*, Done*) override;
    void PassThruGetLastError(Controller*, const j2534::PassThruGetLastErrorRequest*,
                              j2534::PassThruGetLastErrorResponse*, Done*) override;
    // Defined in j2534_service_ioctl.cpp, because its arguments depend on the IoctlID and are
    // built from a table there.
    void PassThruIoctl(Controller*, const j2534::PassThruIoctlRequest*, j2534::PassThruIoctlResponse*,
                       Done*) override;

private:
    // Runs the completion callback, when one is given, once the response is filled.
    static void finish(Done* done);
};
