// The checks of PassThruIoctl, in their order, for every IoctlID: which handle it takes, how far
// the channel check goes on each kind of channel, which pointers it needs. A call that fails a
// check sends nothing to the firmware.
#include "ioctl_fixture.h"

#include <algorithm>
#include <map>
#include <sstream>

#include "pt_device.h"
#include "pt_enums.h"

namespace {

// The kinds of handle a case can run on. Checks::SetUp stores a handle for each kind; a new kind
// needs an entry there too, because the tests look it up with handles.at, which throws on a
// missing key.
enum class eOn {
    unknownId,       // a number that is no handle
    device,          // the DeviceID
    channelAsDevice, // a ChannelID where a DeviceID belongs
    can,             // CAN: fixed pins, opened, awake
    canPsNoPins,     // CAN_PS before J1962_PINS
    swCanNoPins,     // SW_CAN_PS before J1962_PINS
    asleep,          // CAN_CH2 after PassThruReconnect: opened, asleep
};

// A pointer argument: null, or the record the IoctlID reads or writes there.
enum class eArg { null, given };

// One call and its expected outcome. Code and text must both match, and any code other than
// STATUS_NOERROR also requires that the call sent no frame.
struct sCase {
    eOn on;
    uint32_t IoctlID;
    eArg in, out;
    int32_t code;
    const char* text; // "#" stands for the handle the call was given
};

constexpr eArg N = eArg::null;
constexpr eArg G = eArg::given;

constexpr uint32_t kUnknownId = 999;
// No test here starts a repeat message, so QUERY_REPEAT_MESSAGE and STOP_REPEAT_MESSAGE calls that
// pass the channel and pointer checks end in ERR_INVALID_MSG_ID. The table spells the number out
// in its texts, so both must change together.
constexpr uint32_t kAbsentMsgId = 4242;

const char kNotNullIn[] = "Parameter pInput cannot be NULL";
const char kNotNullOut[] = "Parameter pOutput cannot be NULL";
const char kNullIn[] = "Parameter pInput must be NULL";
const char kNullOut[] = "Parameter pOutput must be NULL";
const char kNoPins[] = "Need to set J1962_PINS first";
const char kAsleep[] = "Channel is still asleep, setup then call PassThruActivate";
const char kBadChannel[] = "ChannelID # is invalid";
const char kBadDevice[] = "DeviceID # is invalid";
const char kNotSingleWire[] = "This IoctlID is only valid for SingleWire CAN";
const char kNotKLine[] = "This IoctlID is only implemented for ISO9141 and ISO14230";

// Where a row has several things wrong, the expected text shows which check comes first.
// CLEAR_TX_BUFFER on canPsNoPins with both pointers given expects kNoPins, so the pins are checked
// before the pointers. SW_CAN_HS on swCanNoPins with pInput given expects kNullIn, so there the
// pointers are checked before the pins. Correcting such a row to a single error would lose what it
// says about the order.
const sCase kCases[] = {
    // A ChannelID that names no channel fails first, whatever the pointers.
    {eOn::unknownId, GET_CONFIG, N, G, ERR_INVALID_CHANNEL_ID, kBadChannel},
    {eOn::unknownId, SET_CONFIG, N, N, ERR_INVALID_CHANNEL_ID, kBadChannel},
    {eOn::unknownId, CLEAR_TX_BUFFER, G, G, ERR_INVALID_CHANNEL_ID, kBadChannel},
    {eOn::unknownId, CLEAR_RX_BUFFER, N, N, ERR_INVALID_CHANNEL_ID, kBadChannel},
    {eOn::unknownId, CLEAR_PERIODIC_MSGS, N, N, ERR_INVALID_CHANNEL_ID, kBadChannel},
    {eOn::unknownId, CLEAR_MSG_FILTERS, N, N, ERR_INVALID_CHANNEL_ID, kBadChannel},
    {eOn::unknownId, SW_CAN_HS, N, N, ERR_INVALID_CHANNEL_ID, kBadChannel},
    {eOn::unknownId, SW_CAN_NS, N, N, ERR_INVALID_CHANNEL_ID, kBadChannel},
    {eOn::unknownId, START_REPEAT_MESSAGE, N, N, ERR_INVALID_CHANNEL_ID, kBadChannel},
    {eOn::unknownId, QUERY_REPEAT_MESSAGE, N, N, ERR_INVALID_CHANNEL_ID, kBadChannel},
    {eOn::unknownId, STOP_REPEAT_MESSAGE, N, N, ERR_INVALID_CHANNEL_ID, kBadChannel},
    {eOn::unknownId, ZR_CAN_BUS_ON, N, N, ERR_INVALID_CHANNEL_ID, kBadChannel},
    // The device's IoctlIDs take a DeviceID; a ChannelID is none.
    {eOn::unknownId, READ_VBATT, G, N, ERR_INVALID_DEVICE_ID, kBadDevice},
    {eOn::unknownId, READ_PROG_VOLTAGE, N, N, ERR_INVALID_DEVICE_ID, kBadDevice},
    {eOn::unknownId, GET_DEVICE_CONFIG, N, N, ERR_INVALID_DEVICE_ID, kBadDevice},
    {eOn::unknownId, SET_DEVICE_CONFIG, N, N, ERR_INVALID_DEVICE_ID, kBadDevice},
    {eOn::unknownId, GET_DEVICE_INFO, N, N, ERR_INVALID_DEVICE_ID, kBadDevice},
    {eOn::unknownId, GET_PROTOCOL_INFO, N, N, ERR_INVALID_DEVICE_ID, kBadDevice},
    {eOn::unknownId, ZR_READ_TIMESTAMP, N, N, ERR_INVALID_DEVICE_ID, kBadDevice},
    {eOn::unknownId, ZR_READ_CABLE_ID, N, N, ERR_INVALID_DEVICE_ID, kBadDevice},
    {eOn::unknownId, ZR_READ_VPP_RAW, N, N, ERR_INVALID_DEVICE_ID, kBadDevice},
    {eOn::unknownId, ZR_READ_VVEHICLE, N, N, ERR_INVALID_DEVICE_ID, kBadDevice},
    {eOn::unknownId, ZR_READ_BROWNOUT, N, N, ERR_INVALID_DEVICE_ID, kBadDevice},
    {eOn::channelAsDevice, READ_VBATT, N, G, ERR_INVALID_DEVICE_ID, kBadDevice},
    {eOn::channelAsDevice, GET_DEVICE_INFO, N, G, ERR_INVALID_DEVICE_ID, kBadDevice},
    {eOn::device, GET_CONFIG, G, N, ERR_INVALID_CHANNEL_ID, kBadChannel},

    // The device's pointers: pInput before pOutput.
    {eOn::device, READ_VBATT, G, N, ERR_FAILED, kNullIn},
    {eOn::device, READ_VBATT, N, N, ERR_NULL_PARAMETER, kNotNullOut},
    {eOn::device, READ_PROG_VOLTAGE, G, G, ERR_FAILED, kNullIn},
    {eOn::device, READ_PROG_VOLTAGE, N, N, ERR_NULL_PARAMETER, kNotNullOut},
    {eOn::device, GET_DEVICE_CONFIG, N, G, ERR_NULL_PARAMETER, kNotNullIn},
    {eOn::device, GET_DEVICE_CONFIG, G, G, ERR_FAILED, kNullOut},
    {eOn::device, SET_DEVICE_CONFIG, N, N, ERR_NULL_PARAMETER, kNotNullIn},
    {eOn::device, SET_DEVICE_CONFIG, G, G, ERR_FAILED, kNullOut},
    {eOn::device, GET_DEVICE_INFO, G, G, ERR_FAILED, kNullIn},
    {eOn::device, GET_DEVICE_INFO, N, N, ERR_NULL_PARAMETER, kNotNullOut},
    {eOn::device, GET_DEVICE_INFO, N, G, STATUS_NOERROR, kNoError},
    {eOn::device, GET_PROTOCOL_INFO, N, G, ERR_NULL_PARAMETER, kNotNullIn},
    {eOn::device, GET_PROTOCOL_INFO, G, N, ERR_NULL_PARAMETER, kNotNullOut},
    {eOn::device, GET_PROTOCOL_INFO, G, G, STATUS_NOERROR, kNoError},
    {eOn::device, ZR_READ_TIMESTAMP, G, G, ERR_FAILED, kNullIn},
    {eOn::device, ZR_READ_TIMESTAMP, N, N, ERR_NULL_PARAMETER, kNotNullOut},
    {eOn::device, ZR_READ_TIMESTAMP, N, G, STATUS_NOERROR, kNoError},
    {eOn::device, ZR_READ_CABLE_ID, G, G, ERR_FAILED, kNullIn},
    {eOn::device, ZR_READ_CABLE_ID, N, N, ERR_NULL_PARAMETER, kNotNullOut},
    {eOn::device, ZR_READ_VPP_RAW, G, N, ERR_FAILED, kNullIn},
    {eOn::device, ZR_READ_VVEHICLE, N, N, ERR_NULL_PARAMETER, kNotNullOut},
    {eOn::device, ZR_READ_BROWNOUT, G, G, ERR_FAILED, kNullIn},

    // A working CAN channel.
    {eOn::can, GET_CONFIG, N, N, ERR_NULL_PARAMETER, kNotNullIn},
    {eOn::can, GET_CONFIG, G, G, ERR_FAILED, kNullOut},
    {eOn::can, GET_CONFIG, G, N, STATUS_NOERROR, kNoError},
    {eOn::can, SET_CONFIG, N, G, ERR_NULL_PARAMETER, kNotNullIn},
    {eOn::can, SET_CONFIG, G, G, ERR_FAILED, kNullOut},
    {eOn::can, SET_CONFIG, G, N, STATUS_NOERROR, kNoError},
    {eOn::can, CLEAR_TX_BUFFER, G, G, ERR_FAILED, kNullIn},
    {eOn::can, CLEAR_TX_BUFFER, N, G, ERR_FAILED, kNullOut},
    {eOn::can, CLEAR_TX_BUFFER, N, N, STATUS_NOERROR, kNoError},
    {eOn::can, CLEAR_RX_BUFFER, G, N, ERR_FAILED, kNullIn},
    {eOn::can, CLEAR_RX_BUFFER, N, G, ERR_FAILED, kNullOut},
    {eOn::can, CLEAR_RX_BUFFER, N, N, STATUS_NOERROR, kNoError},
    {eOn::can, CLEAR_PERIODIC_MSGS, G, N, ERR_FAILED, kNullIn},
    {eOn::can, CLEAR_PERIODIC_MSGS, N, N, STATUS_NOERROR, kNoError},
    {eOn::can, CLEAR_MSG_FILTERS, N, G, ERR_FAILED, kNullOut},
    {eOn::can, CLEAR_MSG_FILTERS, N, N, STATUS_NOERROR, kNoError},
    // The channel kind is tested before any pointer.
    {eOn::can, SW_CAN_HS, G, G, ERR_INVALID_IOCTL_ID, kNotSingleWire},
    {eOn::can, SW_CAN_NS, N, N, ERR_INVALID_IOCTL_ID, kNotSingleWire},
    {eOn::can, START_REPEAT_MESSAGE, N, N, ERR_NOT_SUPPORTED, kNotKLine},
    {eOn::can, QUERY_REPEAT_MESSAGE, N, G, ERR_NULL_PARAMETER, kNotNullIn},
    {eOn::can, QUERY_REPEAT_MESSAGE, G, N, ERR_NULL_PARAMETER, kNotNullOut},
    {eOn::can, QUERY_REPEAT_MESSAGE, G, G, ERR_INVALID_MSG_ID, "Invalid MsgID: 4242"},
    {eOn::can, STOP_REPEAT_MESSAGE, N, N, ERR_NULL_PARAMETER, kNotNullIn},
    {eOn::can, STOP_REPEAT_MESSAGE, G, G, ERR_FAILED, kNullOut},
    {eOn::can, STOP_REPEAT_MESSAGE, G, N, ERR_INVALID_MSG_ID, "Invalid MsgID: 4242"},
    {eOn::can, ZR_CAN_BUS_ON, G, N, ERR_FAILED, kNullIn},
    {eOn::can, ZR_CAN_BUS_ON, N, G, ERR_FAILED, kNullOut},
    {eOn::can, ZR_CAN_BUS_ON, N, N, STATUS_NOERROR, kNoError},

    // Without pins only the IoctlIDs that stop at the connected step get further.
    {eOn::canPsNoPins, GET_CONFIG, G, N, ERR_PIN_INVALID, kNoPins}, // an entry other than J1962_PINS
    {eOn::canPsNoPins, GET_CONFIG, N, N, ERR_NULL_PARAMETER, kNotNullIn},
    {eOn::canPsNoPins, SET_CONFIG, G, N, ERR_PIN_INVALID, kNoPins},
    {eOn::canPsNoPins, CLEAR_TX_BUFFER, G, G, ERR_PIN_INVALID, kNoPins},
    {eOn::canPsNoPins, CLEAR_RX_BUFFER, N, N, ERR_PIN_INVALID, kNoPins},
    {eOn::canPsNoPins, CLEAR_PERIODIC_MSGS, N, N, ERR_PIN_INVALID, kNoPins},
    {eOn::canPsNoPins, CLEAR_MSG_FILTERS, N, N, ERR_PIN_INVALID, kNoPins},
    {eOn::canPsNoPins, START_REPEAT_MESSAGE, G, G, ERR_PIN_INVALID, kNoPins},
    {eOn::canPsNoPins, QUERY_REPEAT_MESSAGE, G, G, ERR_PIN_INVALID, kNoPins},
    {eOn::canPsNoPins, STOP_REPEAT_MESSAGE, G, N, ERR_PIN_INVALID, kNoPins},
    {eOn::canPsNoPins, ZR_CAN_BUS_ON, N, N, ERR_PIN_INVALID, kNoPins},
    {eOn::canPsNoPins, SW_CAN_HS, N, N, ERR_INVALID_IOCTL_ID, kNotSingleWire},
    // A single-wire channel without pins has no resource to switch: nothing goes to the
    // firmware's "no address".
    {eOn::swCanNoPins, SW_CAN_HS, G, N, ERR_FAILED, kNullIn},
    {eOn::swCanNoPins, SW_CAN_HS, N, G, ERR_FAILED, kNullOut},
    {eOn::swCanNoPins, SW_CAN_HS, N, N, ERR_PIN_INVALID, kNoPins},
    {eOn::swCanNoPins, SW_CAN_NS, N, N, ERR_PIN_INVALID, kNoPins},

    // Asleep: only the configuration, the filters and the single-wire speed go on.
    {eOn::asleep, GET_CONFIG, G, N, STATUS_NOERROR, kNoError},
    {eOn::asleep, SET_CONFIG, G, N, STATUS_NOERROR, kNoError},
    {eOn::asleep, CLEAR_MSG_FILTERS, N, N, STATUS_NOERROR, kNoError},
    {eOn::asleep, SW_CAN_HS, N, N, ERR_INVALID_IOCTL_ID, kNotSingleWire},
    {eOn::asleep, CLEAR_TX_BUFFER, G, G, ERR_FAILED, kAsleep},
    {eOn::asleep, CLEAR_RX_BUFFER, N, N, ERR_FAILED, kAsleep},
    {eOn::asleep, CLEAR_PERIODIC_MSGS, N, N, ERR_FAILED, kAsleep},
    {eOn::asleep, START_REPEAT_MESSAGE, N, N, ERR_FAILED, kAsleep},
    {eOn::asleep, QUERY_REPEAT_MESSAGE, G, G, ERR_FAILED, kAsleep},
    {eOn::asleep, STOP_REPEAT_MESSAGE, G, N, ERR_FAILED, kAsleep},
    {eOn::asleep, ZR_CAN_BUS_ON, N, N, ERR_FAILED, kAsleep},
};

// Records for every pointer a case gives: what each IoctlID expects at pInput and pOutput.
struct sArgs {
    // LOOPBACK with 0 is accepted by a working CAN channel and handled on the host. On a channel
    // without pins it serves as the entry other than J1962_PINS that must be refused.
    SCONFIG config{LOOPBACK, 0};
    // This list and paramList point at members of the same object. A copy of sArgs would still
    // point into the original, so build a new one instead of copying.
    SCONFIG_LIST configList{1, &config};
    REPEAT_MSG_SETUP setup{};
    uint32_t msgId = kAbsentMsgId;
    uint32_t protocolId = CAN;
    uint32_t word = 0;
    SPARAM param{TIMESTAMP_RESOLUTION, 0, 0};
    SPARAM_LIST paramList{1, &param};

    sArgs() { setup.TimeInterval = 100; }

    // IoctlIDs that want no input fall to the default and get the address of word. It only has to
    // be non-null there, to provoke "must be NULL".
    const void* input(uint32_t IoctlID)
    {
        switch (IoctlID) {
        case GET_CONFIG:
        case SET_CONFIG:
        case GET_DEVICE_CONFIG:
        case SET_DEVICE_CONFIG:
            return &configList;
        case START_REPEAT_MESSAGE:
            return &setup;
        case QUERY_REPEAT_MESSAGE:
        case STOP_REPEAT_MESSAGE:
            return &msgId;
        case GET_PROTOCOL_INFO:
            return &protocolId;
        default:
            return &word;
        }
    }
    // The two information IoctlIDs get a list with one entry, the others a single 32-bit word. For
    // ZR_READ_TIMESTAMP the word is a real destination; for GET_CONFIG it is merely a pointer that
    // must be refused. An IoctlID that writes more than four bytes would need a record of its own
    // here.
    void* output(uint32_t IoctlID)
    {
        // The casts give both branches the common type void*; the two pointer types have none by
        // themselves.
        return IoctlID == GET_DEVICE_INFO || IoctlID == GET_PROTOCOL_INFO ? static_cast<void*>(&paramList)
                                                                          : static_cast<void*>(&word);
    }
};

std::string with_handle(const char* text, uint32_t handle)
{
    // Puts the handle in place of the first '#': "ChannelID # is invalid" with 999 becomes
    // "ChannelID 999 is invalid". A text without the mark, such as kNoPins, comes back unchanged.
    std::string result = text;
    const size_t at = result.find('#');
    if (at != std::string::npos)
        result.replace(at, 1, std::to_string(handle));
    return result;
}

// Opens the device and connects each kind of channel before the test body runs. All rows of the
// table then share these channels, so a row sees what earlier rows left behind. A row that set
// pins or woke the sleeping channel would change the outcome of those after it.
class Checks : public IoctlTest {
protected:
    void SetUp() override
    {
        // The base fixture has to be ready before open(), and deviceId is read only after open().
        IoctlTest::SetUp();
        open();
        handles[eOn::unknownId] = kUnknownId;
        handles[eOn::device] = deviceId;
        handles[eOn::can] = connect(CAN);
        // The same number as the CAN channel: it is a valid ChannelID and wrong only because the
        // call wants a DeviceID.
        handles[eOn::channelAsDevice] = handles[eOn::can];
        // Connecting is enough to get a ChannelID. The pins stay unset on this channel and the
        // next, since otherwise the kNoPins rows would run on to later checks.
        handles[eOn::canPsNoPins] = connect(CAN_PS);
        handles[eOn::swCanNoPins] = connect(SW_CAN_PS, 33333);
        uint32_t asleep = 0;
        // This channel is reconnected but not activated in the fixture, which keeps it asleep for
        // the kAsleep rows.
        EXPECT_EQ(PassThruReconnect(deviceId, CAN_CH2, 0, &asleep), STATUS_NOERROR) << last_error();
        handles[eOn::asleep] = asleep;
    }

    std::map<eOn, uint32_t> handles;
};

} // namespace

TEST_F(Checks, EveryIoctlIdInTheOrderOfItsChecks)
{
    for (const sCase& c : kCases) {
        // The trace identifies a failing row: the kind is the position in eOn counted from 0, so 3
        // is can, and "in" or "out" appears for each pointer that is given.
        std::ostringstream name;
        name << e_ioctl_id(c.IoctlID) << " on kind " << int(c.on) << (c.in == G ? " in" : "")
             << (c.out == G ? " out" : "");
        SCOPED_TRACE(name.str());
        const uint32_t handle = handles.at(c.on);
        // New records for each row, so that a value written by one call, as GET_CONFIG does, is
        // not the input of the next.
        sArgs args;
        // Counted just before the call, because SetUp and earlier successful rows have already put
        // frames in the log.
        const size_t sentBefore = sim->log().frames().size();
        const sOutcome result = ioctl(handle, c.IoctlID, c.in == G ? args.input(c.IoctlID) : nullptr,
                                      c.out == G ? args.output(c.IoctlID) : nullptr);
        EXPECT_EQ(result, (sOutcome{c.code, with_handle(c.text, handle)}));
        // Nothing is asked about the frames of a successful call: some must send, while GET_CONFIG
        // of LOOPBACK is answered on the host.
        if (c.code != STATUS_NOERROR) {
            EXPECT_EQ(sim->log().frames().size(), sentBefore) << "a refused call sent a frame";
        }
    }
}

TEST_F(Checks, UnrecognizedIoctlIdsFailBeforeTheirHandleIsLookedAt)
{
    // These texts are written out in full, so they also fix how the number and name are printed:
    // 0x10101 appears as decimal 65793.
    const struct {
        uint32_t IoctlID;
        const char* text;
    } cases[] = {
        {FIVE_BAUD_INIT, "IoctlID 4:FIVE_BAUD_INIT unrecognized"},
        {FAST_INIT, "IoctlID 5:FAST_INIT unrecognized"},
        {0x10101, "IoctlID 65793:?vendor? unrecognized"},
    };
    // A device, a channel and an unknown handle must give the same answer. Were the handle checked
    // first, 999 would end in an invalid-ID error instead.
    for (const auto& c : cases)
        for (uint32_t handle : {deviceId, handles.at(eOn::can), kUnknownId})
            EXPECT_EQ(ioctl(handle, c.IoctlID, nullptr, nullptr), (sOutcome{ERR_INVALID_IOCTL_ID, c.text})) << handle;

    // Every other IoctlID that is not one of the table's, the analog and vendor ones among them.
    for (uint32_t IoctlID : {0u, 6u, 11u, 12u, 13u, 15u, 0x8002u, 0x8003u, 0x8009u, 0x800Au, 0x800Bu, 0x10000u,
                             0x10015u, 0x10001u, 0x20000000u, 0x20000002u, 0x10000002u, 0xFFFFFFFFu}) {
        // The expected text uses e_ioctl_id itself, so this loop checks the refusal and the
        // wording around the name, but would not notice a change in the name's format. The literal
        // texts above do that.
        std::ostringstream text;
        text << "IoctlID " << e_ioctl_id(IoctlID) << " unrecognized";
        EXPECT_EQ(ioctl(handles.at(eOn::can), IoctlID, nullptr, nullptr),
                  (sOutcome{ERR_INVALID_IOCTL_ID, text.str()}));
    }
}

TEST_F(Checks, ConfigurationListsOfAnImplausibleSizeAreRefused)
{
    // One entry more than the largest accepted list. Real storage stands behind the count of 38,
    // so the refusal comes from the count alone.
    SCONFIG entries[38] = {};
    for (SCONFIG& entry : entries)
        entry = {LOOPBACK, 0};
    SCONFIG_LIST list{0, entries};
    std::ostringstream address;
    // The message contains the address of the list, so the expected text can only be put together
    // at run time.
    address << static_cast<const void*>(&list);
    const std::string implausible = "Value NumOfParams (# is unresonable. Is pInput (0x" + address.str() +
                                    ") a bogus pointer?";
    for (uint32_t IoctlID : {uint32_t(GET_CONFIG), uint32_t(SET_CONFIG), uint32_t(GET_DEVICE_CONFIG),
                             uint32_t(SET_DEVICE_CONFIG)}) {
        SCOPED_TRACE(IoctlID);
        // GET_CONFIG and SET_CONFIG need a ChannelID, the device variants a DeviceID. With the
        // wrong handle the call would fail on that and never reach the list.
        const uint32_t handle = IoctlID == GET_CONFIG || IoctlID == SET_CONFIG ? handles.at(eOn::can) : deviceId;
        // The two counts just outside the accepted range of 1 to 37.
        for (uint32_t count : {0u, 38u}) {
            list.NumOfParams = count;
            // A fresh copy each time, since the replacement uses up the '#'. It also supplies the
            // closing parenthesis, so 38 gives "NumOfParams (38) is". The later cut takes the
            // smaller of length and 79, because resize would otherwise pad a shorter text with
            // null characters.
            std::string text = implausible;
            text.replace(text.find('#'), 1, std::to_string(count) + ")");
            // The caller's 80-byte buffer holds the first 79 characters.
            text.resize(std::min<size_t>(text.size(), 79));
            EXPECT_EQ(ioctl(handle, IoctlID, &list, nullptr), (sOutcome{ERR_FAILED, text}));
        }
        // A plausible count is needed here, or the call would be refused for its size before
        // ConfigPtr is looked at.
        list.NumOfParams = 1;
        list.ConfigPtr = nullptr;
        EXPECT_EQ(ioctl(handle, IoctlID, &list, nullptr),
                  (sOutcome{ERR_NULL_PARAMETER, "Parameter ((SCONFIG_LIST*)pInput)->ConfigPtr cannot be NULL"}));
        // Restored for the next IoctlID and for the two successful calls after the loop.
        list.ConfigPtr = entries;
    }
    // The largest accepted count. All 37 entries name LOOPBACK, so this also shows that a list may
    // repeat a parameter.
    list.NumOfParams = 37;
    EXPECT_EQ(ioctl(handles.at(eOn::can), SET_CONFIG, &list, nullptr), (sOutcome{STATUS_NOERROR, kNoError}));
    EXPECT_EQ(ioctl(handles.at(eOn::can), GET_CONFIG, &list, nullptr), (sOutcome{STATUS_NOERROR, kNoError}));
}

TEST_F(Checks, InformationListsNeedTheirEntriesAndAPossibleProtocol)
{
    // The count is plausible and only the entry pointer is null, so the error must name ParamPtr
    // and not pOutput.
    SPARAM_LIST empty{1, nullptr};
    uint32_t ProtocolID = CAN;
    const sOutcome noEntries{ERR_NULL_PARAMETER, "Parameter pParamList->ParamPtr cannot be NULL"};
    EXPECT_EQ(ioctl(deviceId, GET_DEVICE_INFO, nullptr, &empty), noEntries);
    EXPECT_EQ(ioctl(deviceId, GET_PROTOCOL_INFO, &ProtocolID, &empty), noEntries);
    // The protocol is looked at before pOutput.
    ProtocolID = 0x12345;
    // Both arguments are wrong here, and the protocol error wins. With CAN as protocol, the table
    // expects the complaint about pOutput instead. The text prints 0x12345 in decimal, 74565.
    EXPECT_EQ(ioctl(deviceId, GET_PROTOCOL_INFO, &ProtocolID, nullptr),
              (sOutcome{ERR_INVALID_PROTOCOL_ID, "Protocol not supported 74565"}));
}

TEST_F(Checks, ABrokenConnectionFailsEveryIoctlIdWith8)
{
    // The state is set directly on the host's device object, so the calls below meet a broken
    // connection without any transfer having failed.
    quarnDLL.find_device(deviceId)->state.setDeviceStateConnectionBroken();
    sArgs args;
    const sOutcome broken{ERR_DEVICE_NOT_CONNECTED, "Device not connected or connection broken"};
    // On a working device READ_VBATT with these null pointers gives ERR_NULL_PARAMETER. Getting
    // the connection error shows that it is checked before the pointers.
    for (uint32_t IoctlID : {uint32_t(READ_VBATT), uint32_t(GET_DEVICE_INFO), uint32_t(ZR_READ_TIMESTAMP)})
        EXPECT_EQ(ioctl(deviceId, IoctlID, nullptr, nullptr), broken) << IoctlID;
    // The channel has no pins and is not single-wire, so with a working connection CLEAR_RX_BUFFER
    // would report the pins and SW_CAN_HS the channel kind. The broken connection must come before
    // both.
    for (uint32_t IoctlID : {uint32_t(GET_CONFIG), uint32_t(CLEAR_RX_BUFFER), uint32_t(SW_CAN_HS),
                             uint32_t(ZR_CAN_BUS_ON)})
        EXPECT_EQ(ioctl(handles.at(eOn::canPsNoPins), IoctlID, args.input(GET_CONFIG), args.output(IoctlID)), broken)
            << IoctlID;
}
