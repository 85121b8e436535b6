// Opens the device through the exported functions against the simulator and its firmware model,
// connects what it can, then stops the links and the simulator and keeps the device.
#include "fuzz_device.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "fw_config.h"
#include "fw_firmware.h"
#include "j2534.h"
#include "pt_chan.h"
#include "pt_device.h"
#include "pt_dll.h"
#include "pt_error.h"
#include "sim_link.h"
#include "sim_root.h"
#include "temp_root.h"
#include "vf_simulator.h"

namespace fuzz_device {
namespace {

constexpr uint32_t kSlpMaxPayload = 6144;

uint32_t deviceId = 0;
cPassThruDevice* device = nullptr;
std::vector<cPassThruChannel*> channels;

struct sKind {
    const char* name;
    uint32_t protocol;
    uint32_t baud;
    bool pinSelectable;
};

// Every kind of channel; those the library or the interface does not offer are left out.
constexpr sKind kKinds[] = {
    {"ISO15765", ISO15765, 500000, false},     {"CAN_CH2", CAN_CH1 + 1, 500000, false},
    {"CAN_PS", CAN_PS, 500000, true},          {"ISO15765_PS", ISO15765_PS, 500000, true},
    // Single-wire and fault-tolerant CAN share one controller: single-wire, with its speed
    // changes, gets it.
    {"SW_CAN_PS", SW_CAN_PS, 33333, true},     {"SW_ISO15765_PS", SW_ISO15765_PS, 33333, true},
    {"FT_CAN_PS", FT_CAN_PS, 83333, true},     {"FT_ISO15765_PS", FT_ISO15765_PS, 83333, true},
    {"ZR_LIN_PS", ZR_LIN_PS, 19200, true},     {"ANALOG_IN_1", ANALOG_IN_1, 0, false},
    {"CAN", CAN, 500000, false},
};

// Pins tried in turn for a pin-selectable channel until one pair is free.
constexpr uint32_t kPins[] = {0x0C0D, 0x030B, 0x060E, 0x1500, 0x1516, 0x0100, 0x0109, 0x1718,
                              0x0700, 0x0F00, 0x0800, 0x0900, 0x1100, 0x1213, 0x0D00};

bool set_config(uint32_t channel, uint32_t parameter, uint32_t value)
{
    SCONFIG config{parameter, value};
    SCONFIG_LIST list{1, &config};
    return PassThruIoctl(channel, SET_CONFIG, &list, nullptr) == STATUS_NOERROR;
}

// Filters that pass everything, and a flow-control pair, so that inbound messages get through.
void open_filters(uint32_t channel, uint32_t protocol)
{
    PASSTHRU_MSG mask{}, pattern{}, flow{};
    mask.ProtocolID = pattern.ProtocolID = flow.ProtocolID = protocol;
    mask.DataSize = pattern.DataSize = flow.DataSize = 4;
    uint32_t id = 0;
    PassThruStartMsgFilter(channel, PASS_FILTER, &mask, &pattern, nullptr, &id);
    std::memset(mask.Data, 0xFF, 4);
    pattern.Data[2] = 0x07;
    pattern.Data[3] = 0xE8;
    flow.Data[2] = 0x07;
    flow.Data[3] = 0xE0;
    PassThruStartMsgFilter(channel, FLOW_CONTROL_FILTER, &mask, &pattern, &flow, &id);
}

void connect(const sKind& kind)
{
    uint32_t channel = 0;
    if (PassThruConnect(deviceId, kind.protocol, 0, kind.baud, &channel) != STATUS_NOERROR)
        return;
    if (kind.pinSelectable) {
        bool pinned = false;
        for (uint32_t pins : kPins)
            if ((pinned = set_config(channel, J1962_PINS, pins)))
                break;
        if (!pinned) {
            PassThruDisconnect(channel);
            return;
        }
    }
    set_config(channel, LOOPBACK, 1);
    open_filters(channel, kind.protocol);
    channels.push_back(quarnDLL.find_channel(channel).get());
    std::fprintf(stderr, "fuzz_device: %s channel open\n", kind.name);
}

// At exit the device goes as PassThruClose would let it go (its links are down already), so that
// nothing is left for the leak check.
void tear_down()
{
    device->fifo.mainRunning = false;
    device->fifo.analogRunning = false;
    device->fifo.usbRunning = false;
    channels.clear();
    device = nullptr;
    quarnDLL.remove_device(deviceId);
}

} // namespace

void set_up()
{
    if (device)
        return;
    // The system files stay for the device's clock reads once the simulator is gone.
    static cTempRoot root;
    ::setenv(sim_link::kRootVariable, root.path.c_str(), 1);
    sFirmwareConfig config;
    config.paced = false;
    {
        cVfSimulator sim(link_config(config, root.path));
        auto firmware = std::make_shared<cFirmware>(sim, config);
        sim.set_model(firmware);
        if (PassThruOpen(nullptr, &deviceId) != STATUS_NOERROR)
            std::abort();
        for (const sKind& kind : kKinds)
            connect(kind);
        device = quarnDLL.find_device(deviceId).get();
        // The readers are joined and the files closed; the running flags then let each frame
        // through the link manager's accept step as a reader would, with nobody else reading.
        device->fifo.shutdown();
        device->fifo.mainRunning = true;
        device->fifo.analogRunning = true;
        device->fifo.usbRunning = true;
        firmware->stop();
    }
    for (const sSystemFile& file : kSystemFiles)
        write_root_file(root.path, file.path, file.value);
    std::atexit(tear_down);
}

namespace {

// A throw out of the accept step would end the reader that made the call: the device would hear
// nothing more. Every input must be taken without one.
template <typename Accept>
void guarded(Accept&& accept)
{
    try {
        accept();
    } catch (const quarnErrorBase& error) {
        std::fprintf(stderr, "inbound record threw: %s\n", error.text);
        std::abort();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "inbound record threw: %s\n", error.what());
        std::abort();
    }
}

// A record as the driver fills it: the length field may say anything, the data buffer (at the
// record's alignment, with nothing after it) holds the first bytes, then zeros up to the length.
template <typename Record, typename Accept>
void record(const uint8_t* bytes, size_t available, uint32_t length, Accept&& accept)
{
    static Record driver;
    const size_t held = std::min(size_t{length}, sizeof driver.data);
    const size_t copied = std::min(available, held);
    std::memcpy(driver.data, bytes, copied);
    std::memset(driver.data + copied, 0, held - copied);
    driver.length = length;
    guarded([&] { accept(driver.data, driver.length); });
}

// What the SLP decoder hands on: a payload of at most its largest length, from its buffer.
struct sSlpPayload {
    uint32_t length;
    uint8_t data[cLineDisciplineSLP::kBufferSize];
};

} // namespace

void main_record(const uint8_t* bytes, size_t available, uint32_t length)
{
    record<CAN_INBOUND_MSG>(bytes, available, length,
                            [](const uint8_t* at, uint32_t n) { device->fifo.frame_accept(at, n); });
}

void usb_frame(const uint8_t* bytes, uint32_t length)
{
    const uint32_t n = length < kSlpMaxPayload ? length : kSlpMaxPayload;
    record<sSlpPayload>(bytes, n, n, [](const uint8_t* at, uint32_t m) { device->fifo.frame_accept_usb(at, m); });
}

void analog_record(const uint8_t* bytes, size_t available, uint32_t length)
{
    record<ADC_INDATA_STRUCT>(bytes, available, length,
                              [](const uint8_t* at, uint32_t n) { device->fifo.frame_accept_analog(at, n); });
}

void reset()
{
    device->respFifo.data_clear();
    for (cPassThruChannel* channel : channels)
        channel->messageBuf.data_clear();
}

} // namespace fuzz_device
