#include "fw_control.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

// A type of its own lets firmware_control pass these messages on while replacing those of the
// standard library.
struct sBadCommand : std::runtime_error {
    using std::runtime_error::runtime_error;
};

uint32_t number(const std::string& text)
{
    size_t used = 0;
    // Base 0 takes the base from the prefix: "0x10" is 16, and a leading zero means octal, so
    // "010" is 8.
    const unsigned long long value = std::stoull(text, &used, 0);
    // The used count catches trailing characters: "12ab" converts to 12 but uses 2 of 4. "-1"
    // wraps to the largest 64-bit value and fails the range test.
    if (used != text.size() || value > 0xFFFFFFFFull)
        throw sBadCommand("bad number " + text);
    return static_cast<uint32_t>(value);
}

cQuarnAddress address(const std::string& text)
{
    sim_bytes_t bytes;
    // Four hex digits make exactly two bytes, so both indexes below are valid. "01d3" gives 0x01
    // and 0xd3.
    if (text.size() != 4 || !from_hex(text, bytes))
        throw sBadCommand("bad address " + text);
    return {bytes[0], bytes[1]};
}

sim_bytes_t hex(const std::string& text)
{
    sim_bytes_t bytes;
    if (!from_hex(text, bytes))
        throw sBadCommand("bad bytes " + text);
    return bytes;
}

bool on_off(const std::string& text)
{
    if (text != "on" && text != "off")
        throw sBadCommand("on or off, not " + text);
    return text == "on";
}

quarn_pins_t pins(const std::string& text)
{
    const size_t slash = text.find('/');
    if (slash == std::string::npos)
        throw sBadCommand("bad pins " + text);
    // A missing half, as in "6/", reaches number as an empty text, on which std::stoull throws.
    return {number(text.substr(0, slash)), number(text.substr(slash + 1))};
}

eStray stray(const std::string& text)
{
    if (text == "address")
        return eStray::otherAddress;
    if (text == "transaction")
        return eStray::otherTransaction;
    if (text == "stale")
        return eStray::staleAnswer;
    if (text == "indication")
        return eStray::indication;
    throw sBadCommand("unknown stray " + text);
}

eMalformed malformed(const std::string& text)
{
    if (text == "short")
        return eMalformed::shortFrame;
    if (text == "overlong")
        return eMalformed::overlongRecord;
    if (text == "garbage")
        return eMalformed::garbage;
    if (text == "cut")
        return eMalformed::cutAnswer;
    throw sBadCommand("unknown malformation " + text);
}

const char* state_name(eChannelState state)
{
    switch (state) {
    case eChannelState::open:
        return "open";
    case eChannelState::asleep:
        return "asleep";
    case eChannelState::woken:
        return "woken";
    default:
        return "closed";
    }
}

std::string address_text(cQuarnAddress a)
{
    return to_hex({a.board, a.addr});
}

// The words of a command, with the verb at index 0. Access is checked, so a handler may read an
// argument before it has called expect: "refuse" alone fails with "missing argument" at index 1.
class cWords {
public:
    explicit cWords(const std::string& line)
    {
        std::istringstream in(line);
        for (std::string word; in >> word;)
            words.push_back(word);
    }
    size_t size() const { return words.size(); }
    const std::string& at(size_t i) const
    {
        if (i >= words.size())
            throw sBadCommand("missing argument");
        return words[i];
    }
    // The words from i on, joined by blanks.
    std::string rest(size_t i) const
    {
        // Runs of blanks in the original line come out as single ones. Starting past the last word
        // gives an empty text, which makes the refusal text optional.
        std::string text;
        for (; i < words.size(); ++i)
            text += (text.empty() ? "" : " ") + words[i];
        return text;
    }
    // Both limits are inclusive and count the verb as well.
    void expect(size_t min, size_t max) const
    {
        if (words.size() < min || words.size() > max)
            throw sBadCommand("wrong number of arguments");
    }

private:
    std::vector<std::string> words;
};

// Fills the rule completely before add_rule, so a bad argument leaves the firmware's rules as they
// were.
std::string rule_command(cFirmware& fw, const cWords& w)
{
    sAnswerRule rule;
    rule.command = static_cast<uint16_t>(number(w.at(1)));
    const std::string& verb = w.at(0);
    if (verb == "refuse") {
        // The high limit leaves room for a refusal text of many words.
        w.expect(3, 1000);
        rule.action = sAnswerRule::eAction::refuse;
        rule.retval = number(w.at(2));
        rule.text = w.rest(3);
    } else if (verb == "silent") {
        w.expect(2, 2);
        rule.action = sAnswerRule::eAction::silent;
    } else if (verb == "late") {
        w.expect(3, 3);
        rule.action = sAnswerRule::eAction::late;
        rule.delay = std::chrono::milliseconds(number(w.at(2)));
    } else if (verb == "strays") {
        w.expect(3, 4);
        rule.action = sAnswerRule::eAction::strays;
        std::istringstream kinds(w.at(2));
        // The order of the kinds and any duplicates are kept: "stale,address,stale" gives three
        // strays.
        for (std::string kind; std::getline(kinds, kind, ',');)
            rule.strays.push_back(stray(kind));
        rule.repeat = w.size() > 3 ? number(w.at(3)) : 1;
    } else {
        // Only "malformed" can arrive here, because execute passes on just the five rule verbs.
        w.expect(3, 3);
        rule.action = sAnswerRule::eAction::malformed;
        rule.malformed = malformed(w.at(2));
    }
    fw.add_rule(rule);
    return "ok";
}

std::string bus_log(cFirmware& fw, const cWords& w)
{
    w.expect(1, 2);
    // An omitted bus name is passed on as an empty string.
    const std::vector<sBusFrame> frames = fw.bus_frames(w.size() > 1 ? w.at(1) : std::string());
    std::string reply = "ok " + std::to_string(frames.size());
    for (const sBusFrame& frame : frames) {
        // Eight hex digits and the terminator fit. A peer's frame with identifier 0x123 and bytes
        // 01 02 at 1500 reads "1500:peer:00000123:0102", and an extended one has "x" after the
        // identifier.
        char id[16];
        std::snprintf(id, sizeof id, "%08x", frame.id());
        reply += " " + std::to_string(frame.timestamp) + ":" + (frame.fromPeer ? "peer" : address_text(frame.from)) +
                 ":" + id + (frame.extended ? "x" : "") + ":" + to_hex(frame.payload());
    }
    return reply;
}

// LIN and analog commands; "" when the verb is none of theirs.
sLinResponse lin_response(const cWords& w, size_t from)
{
    sLinResponse response;
    response.data = hex(w.at(from));
    // The words after the data may come in either order. A second checksum word overrides the
    // first, and without one the default of sLinResponse stands.
    for (size_t i = from + 1; i < w.size(); ++i) {
        const std::string& word = w.at(i);
        if (word == "enhanced")
            response.checksum = eLinChecksum::enhanced;
        else if (word == "classic")
            response.checksum = eLinChecksum::classic;
        else if (word == "wrong")
            response.checksum = eLinChecksum::wrong;
        else if (word == "error")
            response.rxError = true;
        else
            throw sBadCommand("enhanced, classic, wrong or error, not " + word);
    }
    return response;
}

// Reads from index 2, after the verb and the input number, while the expected counts cover the
// whole command. "analog-wave 3 square 0 5000 10" sets the levels to 0 and 5000 with 10 readings
// each; "const" relies on the default kind.
sWaveform waveform(const cWords& w)
{
    sWaveform wave;
    const std::string& kind = w.at(2);
    // A negative level has to be given as its 32-bit pattern, because number refuses a minus sign
    // on ordinary values: 0xFFFFFF9C becomes -100.
    const auto value = [&](size_t i) { return static_cast<int32_t>(number(w.at(i))); };
    if (kind == "const") {
        w.expect(4, 4);
        wave.first = value(3);
    } else if (kind == "ramp") {
        w.expect(5, 5);
        wave.kind = sWaveform::eKind::ramp;
        wave.first = value(3);
        wave.second = value(4);
    } else if (kind == "square") {
        w.expect(6, 6);
        wave.kind = sWaveform::eKind::square;
        wave.first = value(3);
        wave.second = value(4);
        wave.halfPeriod = number(w.at(5));
    } else {
        throw sBadCommand("const, ramp or square, not " + kind);
    }
    return wave;
}

eAnalogRecord analog_record_kind(const std::string& text)
{
    if (text == "empty")
        return eAnalogRecord::empty;
    if (text == "full")
        return eAnalogRecord::full;
    if (text == "short")
        return eAnalogRecord::tooShort;
    if (text == "overlong")
        return eAnalogRecord::overlong;
    throw sBadCommand("empty, full, short or overlong, not " + text);
}

// False means only that the verb is not one of these, and execute then tries its own. A known verb
// with bad arguments throws instead.
bool lin_analog_command(cFirmware& fw, const cWords& w)
{
    const std::string& verb = w.at(0);
    if (verb == "lin-respond" || verb == "lin-frame") {
        w.expect(4, 6);
        const auto id = static_cast<uint8_t>(number(w.at(2)));
        if (verb == "lin-respond")
            fw.lin_respond(w.at(1), id, lin_response(w, 3));
        else
            fw.lin_slave_send(w.at(1), id, lin_response(w, 3));
    } else if (verb == "lin-responses-clear") {
        fw.lin_clear_responses();
    } else if (verb == "lin-break") {
        w.expect(3, 3);
        fw.lin_break(w.at(1), number(w.at(2)));
    } else if (verb == "lin-answers") {
        w.expect(2, 2);
        if (w.at(1) != "main" && w.at(1) != "lin")
            throw sBadCommand("main or lin, not " + w.at(1));
        fw.set_lin_answers_link(w.at(1) == "main" ? eLinAnswers::main : eLinAnswers::lin);
    } else if (verb == "analog-wave") {
        fw.set_waveform(number(w.at(1)), waveform(w));
    } else if (verb == "analog-record") {
        w.expect(2, 2);
        fw.send_analog_record(analog_record_kind(w.at(1)));
    } else {
        return false;
    }
    return true;
}

std::string execute(cFirmware& fw, const cWords& w)
{
    if (lin_analog_command(fw, w))
        return "ok";
    const std::string& verb = w.at(0);
    if (verb == "vbatt") {
        w.expect(2, 2);
        fw.set_vehicle_voltage(on_off(w.at(1)));
    } else if (verb == "refuse" || verb == "silent" || verb == "late" || verb == "strays" || verb == "malformed") {
        return rule_command(fw, w);
    } else if (verb == "rules-clear") {
        fw.clear_rules();
    } else if (verb == "param") {
        w.expect(3, 4);
        if (w.size() == 4) {
            fw.set_param(address(w.at(1)), number(w.at(2)), number(w.at(3)));
        } else {
            const std::optional<uint32_t> value = fw.param(address(w.at(1)), number(w.at(2)));
            return value ? "ok " + std::to_string(*value) : "err no such parameter";
        }
    } else if (verb == "channel") {
        w.expect(2, 2);
        const sChannelView view = fw.channel(address(w.at(1)));
        return std::string("ok ") + state_name(view.state) + " bus=" + view.bus +
               " queued=" + std::to_string(view.queued);
    } else if (verb == "indicate") {
        w.expect(3, 4);
        fw.send_indication(address(w.at(1)), number(w.at(2)), w.size() > 3 ? hex(w.at(3)) : sim_bytes_t());
    } else if (verb == "wire") {
        w.expect(3, 3);
        fw.wire(pins(w.at(1)), w.at(2));
    } else if (verb == "peer") {
        w.expect(4, 5);
        if (w.size() == 5 && w.at(4) != "ext")
            throw sBadCommand("ext or nothing after the bytes");
        fw.peer_send(w.at(1), number(w.at(2)), hex(w.at(3)), w.size() == 5);
    } else if (verb == "bus-log") {
        return bus_log(fw, w);
    } else if (verb == "bus-clear") {
        fw.clear_bus_log();
    } else if (verb == "tx-capacity") {
        w.expect(3, 3);
        fw.set_tx_capacity(address(w.at(1)), number(w.at(2)));
    } else if (verb == "pacing") {
        w.expect(2, 2);
        fw.set_pacing(on_off(w.at(1)));
    } else if (verb == "hold") {
        w.expect(3, 3);
        fw.hold_transmissions(address(w.at(1)), on_off(w.at(2)));
    } else if (verb == "hold-bus") {
        w.expect(3, 3);
        fw.hold_bus(w.at(1), on_off(w.at(2)));
    } else if (verb == "discard") {
        w.expect(4, 4);
        fw.discard_at(address(w.at(1)), static_cast<uint16_t>(number(w.at(2))), number(w.at(3)));
    } else {
        return "err unknown command " + verb;
    }
    return "ok";
}

} // namespace

std::string firmware_control(cFirmware& fw, const std::string& line)
{
    try {
        // The words are split inside the try block, so exceptions from there also become a reply
        // line.
        return execute(fw, cWords(line));
    } catch (const std::exception& error) {
        // std::stoull's own exceptions name no argument.
        return std::string("err ") + (dynamic_cast<const sBadCommand*>(&error) ? error.what() : "bad number");
    }
}
