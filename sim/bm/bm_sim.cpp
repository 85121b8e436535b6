#include "bm_sim.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <system_error>
#include <unistd.h>

namespace {

using clock_type = std::chrono::steady_clock;

// Result codes of the simulated bootloader.
constexpr uint32_t RESULT_BAD_REQUEST = 2;
constexpr uint32_t RESULT_BAD_HEADER = 3;
constexpr uint32_t RESULT_NO_SESSION = 4;
constexpr uint32_t RESULT_BAD_BLOCK = 5;
constexpr uint32_t RESULT_PROTECTED = 6;
constexpr uint32_t RESULT_BAD_GUARD = 7;

// Noise that cannot be mistaken for the start of a frame, rich in the bytes
// that a tty left cooked would mangle.
constexpr uint8_t NOISE[] = {0x0A, 0x0D, 0x11, 0x13, 0xFF, 0x55};

// How long send() waits for room in the pseudo-terminal before it gives up the rest.
constexpr int WRITE_TIMEOUT_MS = 200;

void sleep_ms(unsigned ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Takes the largest frame first, then shrinks to the length slp_encode reports.
std::vector<uint8_t> frame_of(const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> frame(SLP_MAX_FRAME);
    frame.resize(slp_encode(frame.data(), payload.data(), static_cast<uint16_t>(payload.size())));
    return frame;
}

std::vector<uint8_t> with_sequence(std::vector<uint8_t> payload, uint16_t sequence)
{
    if (std::optional<bm_msg_header_t> header = bm_header_decode(payload.data(), payload.size())) {
        header->sequence = sequence;
        bm_header_encode(payload.data(), *header);
    }
    return payload;
}

std::vector<uint8_t> result_reply(const bm_msg_header_t& request, uint32_t result)
{
    std::vector<uint8_t> reply(BM_RESULT_REPLY_MIN);
    bm_result_reply_encode(reply.data(), {request, result});
    return reply;
}

std::vector<uint8_t> reflash_reply(const bm_msg_header_t& request, uint32_t result, uint32_t next)
{
    std::vector<uint8_t> reply(BM_REFLASH_REPLY_LEN);
    bm_reflash_reply_encode(reply.data(), {request, result, next});
    return reply;
}

// Reads errno, so it must come straight after the failed call.
void fail(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

bm_sim::bm_sim(const bm_sim_knobs_t& knobs)
    : knobs_(knobs), mode_(knobs.mode), bootloader_(knobs.bootloader), firmware_(knobs.firmware)
{
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0)
        fail("posix_openpt");
    char name[128];
    if (grantpt(master_) != 0 || unlockpt(master_) != 0 || ptsname_r(master_, name, sizeof name) != 0)
        fail("pseudo-terminal set-up");
    port_ = name;
    // No terminal settings here: on a pty they would act on the slave and
    // hide how the updater sets up its port.
    fcntl(master_, F_SETFL, O_NONBLOCK);
    // Once the last slave descriptor closes, poll() on the master returns at once and read()
    // fails, so run() would spin until the next updater opens the port.
    slave_ = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave_ < 0)
        fail("open pseudo-terminal slave");
    // Started last, because run() uses the descriptors and the state set up above.
    thread_ = std::thread([this] { run(); });
}

// The worker must be joined before the descriptors close, or it could read from a closed or reused
// number.
bm_sim::~bm_sim()
{
    stop();
    close(slave_);
    close(master_);
}

// May be called twice, as by a caller and then the destructor: after the first join the thread is
// no longer joinable. The wait lasts up to one poll timeout plus whatever handling is in progress.
void bm_sim::stop()
{
    stopping_ = true;
    if (thread_.joinable())
        thread_.join();
}

// Returns a copy, so a caller can look through it while the worker keeps logging.
std::vector<bm_sim_request_t> bm_sim::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

// Any type other than the bootloader gives the firmware image.
bm_board_image_t bm_sim::image(uint16_t image_type) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return image_type == BM_IMAGE_BOOTLOADER ? bootloader_ : firmware_;
}

uint32_t bm_sim::mode() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return mode_;
}

// Hands out a reference without locking, so the caller must hold mutex_ for as long as it uses the
// slot.
bm_board_image_t& bm_sim::image_slot(uint16_t image_type)
{
    return image_type == BM_IMAGE_BOOTLOADER ? bootloader_ : firmware_;
}

void bm_sim::run()
{
    uint8_t buffer[1024];
    while (!stopping_) {
        // Each turn writes 64 bytes until a first payload gets through. The write's result is
        // dropped because lost noise does no harm.
        if (knobs_.babble && !heard_) {
            std::vector<uint8_t> noise(64);
            for (size_t i = 0; i < noise.size(); ++i)
                noise[i] = NOISE[i % sizeof NOISE];
            (void)!write(master_, noise.data(), noise.size());
        }
        pollfd p{master_, POLLIN, 0};
        // The timeout bounds how long stop() waits for an idle worker; 1 ms while babbling keeps
        // the noise flowing.
        if (poll(&p, 1, knobs_.babble && !heard_ ? 1 : 20) <= 0)
            continue;
        ssize_t count = read(master_, buffer, sizeof buffer);
        if (count <= 0)
            continue;
        deframer_.push(buffer, static_cast<size_t>(count));
        // One read may complete several frames, or none; a partial frame stays in the deframer for
        // the next read.
        while (auto payload = deframer_.next())
            handle(*payload);
    }
}

void bm_sim::handle(const std::vector<uint8_t>& payload)
{
    heard_ = true;
    std::optional<bm_msg_header_t> header = bm_header_decode(payload.data(), payload.size());
    if (!header)
        return;
    bm_sim_request_t request{header->sequence, header->command, 0, 0, clock_type::now()};
    if (request.command == CMD_REFLASH)
        request.step = bm_reflash_step_decode(payload.data(), payload.size()).value_or(0);
    if (request.step == REFLASH_DATA)
        if (std::optional<bm_data_t> data = bm_data_decode(payload.data(), payload.size()))
            request.length = data->length;
    uint32_t mode;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
        mode = mode_;
    }
    bool in_bootloader = mode == BM_MODE_BOOTLOADER;
    switch (request.command) {
    case CMD_STATUS:
        reply(bm_reply_kind::status, status_reply(request.sequence));
        break;
    case CMD_RESET_TO_BOOTLOADER:
        if (in_bootloader || knobs_.stay_in_application)
            break;
        sleep_ms(knobs_.reset_ms);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            mode_ = BM_MODE_BOOTLOADER;
        }
        if (knobs_.frames_after_reset) {
            std::vector<uint8_t> frames;
            for (unsigned i = 0; i < knobs_.frames_after_reset; ++i) {
                std::vector<uint8_t> f = frame_of(status_reply(static_cast<uint16_t>(0xF000 + i)));
                frames.insert(frames.end(), f.begin(), f.end());
            }
            send(frames, false);
        }
        break;
    case CMD_RESTART: {
        std::lock_guard<std::mutex> lock(mutex_);
        mode_ = BM_MODE_APPLICATION;
        for (auto& [type, shown] : shown_at_restart_) {
            bm_board_image_t& image = image_slot(type);
            image.valid = shown.valid;
            image.version = shown.version;
            image.crc = shown.crc;
        }
        shown_at_restart_.clear();
        unprotected_ = false;
        session_.reset();
        break;
    }
    case CMD_UNPROTECT:
        if (in_bootloader)
            reply(bm_reply_kind::unprotect, unprotect_reply(*header, payload));
        break;
    case CMD_REFLASH:
        if (in_bootloader && request.step == REFLASH_START)
            reply(bm_reply_kind::start, start_reply(*header, payload));
        else if (in_bootloader && request.step == REFLASH_DATA)
            reply(bm_reply_kind::data, data_reply(*header, payload));
        break;
    default:
        break;
    }
}

// Locks mutex_ itself, so it must not be called with the lock held.
std::vector<uint8_t> bm_sim::status_reply(uint16_t sequence) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    bm_status_t status{sequence,           CMD_STATUS,          0,
                       0,                  mode_,               bootloader_.valid,
                       bootloader_.version, bootloader_.crc,     firmware_.valid,
                       firmware_.version,  firmware_.crc};
    std::vector<uint8_t> reply(BM_STATUS_LEN);
    bm_status_encode(reply.data(), status);
    return reply;
}

std::vector<uint8_t> bm_sim::unprotect_reply(const bm_msg_header_t& request, const std::vector<uint8_t>& payload)
{
    std::optional<bm_unprotect_t> words = bm_unprotect_decode(payload.data(), payload.size());
    bool guarded = words && words->guard_1 == BM_GUARD_WORD_1 && words->guard_2 == BM_GUARD_WORD_2;
    unprotected_ = guarded;
    return result_reply(request, guarded ? 0 : RESULT_BAD_GUARD);
}

std::vector<uint8_t> bm_sim::start_reply(const bm_msg_header_t& request, const std::vector<uint8_t>& payload)
{
    session_.reset();
    std::optional<bm_start_t> start = bm_start_decode(payload.data(), payload.size());
    if (!start)
        return reflash_reply(request, RESULT_BAD_REQUEST, 0);
    std::optional<bm_image_header_t> header = bm_image_header_decode(start->header.data, start->header.size);
    if (!header)
        return reflash_reply(request, RESULT_BAD_HEADER, 0);
    bool known_type = header->image_type == BM_IMAGE_BOOTLOADER || header->image_type == BM_IMAGE_FIRMWARE;
    uint32_t max_size = header->image_type == BM_IMAGE_BOOTLOADER ? BM_BOOTLOADER_MAX_SIZE : BM_FIRMWARE_MAX_SIZE;
    if (header->header_len != start->header.size || header->processor != BM_PROCESSOR || !known_type ||
        start->total < BM_IMAGE_MIN_SIZE || start->total > max_size)
        return reflash_reply(request, RESULT_BAD_HEADER, 0);
    if (header->image_type == BM_IMAGE_BOOTLOADER && !unprotected_)
        return reflash_reply(request, RESULT_PROTECTED, 0);
    const uint8_t* bytes = start->header.data;
    session_ = session_t{*header, start->total, 0, {bytes, bytes + start->header.size}};
    {
        // The old image is erased before the new one comes in.
        std::lock_guard<std::mutex> lock(mutex_);
        if (knobs_.new_image_after_restart)
            shown_at_restart_[header->image_type] = {0, 0, 0, {}};
        else
            image_slot(header->image_type).valid = 0;
    }
    return reflash_reply(request, 0, ask());
}

std::vector<uint8_t> bm_sim::data_reply(const bm_msg_header_t& request, const std::vector<uint8_t>& payload)
{
    if (!session_)
        return reflash_reply(request, RESULT_NO_SESSION, 0);
    std::optional<bm_data_t> data = bm_data_decode(payload.data(), payload.size());
    if (!data)
        return reflash_reply(request, RESULT_BAD_REQUEST, 0);
    if (data->length != session_->asked || data->block.size != data->length || data->guard != BM_GUARD_WORD_2)
        return reflash_reply(request, RESULT_BAD_BLOCK, 0);
    session_->bytes.insert(session_->bytes.end(), data->block.data, data->block.data + data->block.size);
    return reflash_reply(request, 0, ask());
}

// Needs an open session, and may close it. With total 1000, 900 bytes held and a block size of
// 256, it asks for the remaining 100, or for 116 with overrun_end.
uint32_t bm_sim::ask()
{
    uint32_t held = static_cast<uint32_t>(session_->bytes.size());
    // The header is held from the start, so the subtraction cannot wrap and gives the image bytes
    // received after it.
    if (held >= session_->total || held - session_->header.header_len >= knobs_.end_after) {
        finish();
        return 0;
    }
    uint32_t remaining = session_->total - held;
    uint32_t block = std::min<uint32_t>(knobs_.block_size, remaining);
    if (knobs_.overrun_end && block == remaining && remaining > 0)
        block = remaining + 16;
    session_->asked = block;
    return block;
}

void bm_sim::finish()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        uint16_t type = session_->header.image_type;
        bm_board_image_t& image = image_slot(type);
        bm_board_image_t& shown = knobs_.new_image_after_restart ? shown_at_restart_[type] : image;
        shown.valid = 1;
        shown.version = session_->header.version;
        shown.crc = session_->header.crc ^ knobs_.stored_crc_xor;
        image.bytes = std::move(session_->bytes);
    }
    session_.reset();
}

void bm_sim::reply(bm_reply_kind kind, std::vector<uint8_t> payload)
{
    unsigned index = replies_sent_[kind]++;
    unsigned any_index = replies_sent_[bm_reply_kind::any]++;
    std::vector<const bm_harm_t*> harms;
    for (const bm_harm_t& harm : knobs_.harms) {
        unsigned i = harm.on == bm_reply_kind::any ? any_index : harm.on == kind ? index : ~0u;
        if (i != ~0u && i >= harm.from && i - harm.from < harm.count)
            harms.push_back(&harm);
    }
    auto harmed = [&harms](bm_harm_t::kind_t what) -> const bm_harm_t* {
        auto found = std::find_if(harms.begin(), harms.end(), [what](const bm_harm_t* h) { return h->kind == what; });
        return found == harms.end() ? nullptr : *found;
    };

    if (harmed(bm_harm_t::drop))
        return;
    std::optional<bm_msg_header_t> header = bm_header_decode(payload.data(), payload.size());
    uint16_t sequence = header ? header->sequence : 0;
    if (auto h = harmed(bm_harm_t::result))
        if (std::optional<bm_result_reply_t> head = bm_result_reply_decode(payload.data(), payload.size())) {
            head->result = h->value;
            bm_result_reply_encode(payload.data(), *head);
        }
    if (header && (harmed(bm_harm_t::wrong_sequence) || harmed(bm_harm_t::wrong_command))) {
        if (harmed(bm_harm_t::wrong_sequence))
            header->sequence = static_cast<uint16_t>(sequence + 0x100);
        if (harmed(bm_harm_t::wrong_command))
            header->command = static_cast<uint16_t>(header->command ^ 0x80);
        bm_header_encode(payload.data(), *header);
    }
    if (auto h = harmed(bm_harm_t::resize))
        payload.resize(h->value, 0);
    if (auto h = harmed(bm_harm_t::late))
        sleep_ms(h->value);

    std::vector<uint8_t> out;
    auto append = [&out](const std::vector<uint8_t>& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); };
    if (auto h = harmed(bm_harm_t::garbage_before))
        for (uint32_t i = 0; i < h->value; ++i)
            out.push_back(NOISE[i % sizeof NOISE]);
    if (harmed(bm_harm_t::bad_checksum_before)) {
        std::vector<uint8_t> broken = frame_of(payload);
        broken.back() ^= 0xFF;
        append(broken);
    }
    if (harmed(bm_harm_t::stale_before))
        append(frame_of(with_sequence(payload, static_cast<uint16_t>(sequence - 1))));
    if (auto h = harmed(bm_harm_t::burst_before))
        for (uint32_t i = h->value; i > 0; --i)
            append(frame_of(with_sequence(payload, static_cast<uint16_t>(sequence - i))));
    append(frame_of(payload));
    send(out, harmed(bm_harm_t::split) != nullptr);
}

// The master is non-blocking, so a write may take only part of the bytes and the loop goes on from
// there. Split pieces are 1, 2, 3, 1 and so on bytes long, with a pause after each.
void bm_sim::send(const std::vector<uint8_t>& bytes, bool split)
{
    size_t sent = 0;
    unsigned piece = 1;
    while (sent < bytes.size()) {
        size_t count = split ? std::min<size_t>(piece, bytes.size() - sent) : bytes.size() - sent;
        ssize_t written = write(master_, bytes.data() + sent, count);
        if (written > 0) {
            sent += static_cast<size_t>(written);
            if (split) {
                piece = piece % 3 + 1;
                sleep_ms(2);
            }
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        pollfd p{master_, POLLOUT, 0};
        // Nobody reads any more: the rest of the reply is lost, as on a wire.
        if (written == 0 || errno != EAGAIN || poll(&p, 1, WRITE_TIMEOUT_MS) <= 0)
            return;
    }
}
