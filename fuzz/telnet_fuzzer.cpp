// Any bytes from a telnet client, through the door's telnet filter.
//
// What must stay true: data never outgrows its input; any bytes cut at any
// point into two reads give the same data and the same facts as one read,
// malformed commands, subnegotiations of options nobody agreed to and
// over-long ones included; input without a command byte (FFh) comes out as
// it went in, with CR NUL and CR LF as one CR; the terminal type stays
// printable ASCII.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/telnet.h"

namespace {

struct Outcome {
    std::string data;
    TelnetFacts facts;
};

Outcome run(std::span<const uint8_t> first, std::span<const uint8_t> second) {
    TelnetHandle t = telnet_open();
    FUZZ_CHECK(t != nullptr);
    Outcome out;
    for (std::span<const uint8_t> part : {first, second}) {
        std::vector<uint8_t> data(part.size());
        const std::size_t n = telnet_receive(*t, part, data);
        FUZZ_CHECK(n <= part.size());
        out.data.append(reinterpret_cast<const char*>(data.data()), n);
        telnet_replies_sent(*t);
    }
    out.facts = telnet_facts(*t);
    return out;
}

std::string enter_as_cr(std::string_view in) {
    std::string out;
    bool after_cr = false;
    for (char c : in) {
        const bool second = after_cr && (c == '\0' || c == '\n');
        after_cr = c == '\r';
        if (!second) out += c;
    }
    return out;
}

bool same_facts(const TelnetFacts& a, const TelnetFacts& b) {
    return a.terminal_type.view() == b.terminal_type.view() && a.columns == b.columns && a.rows == b.rows &&
           a.charset == b.charset && a.ours == b.ours && a.theirs == b.theirs &&
           a.protocol_error == b.protocol_error;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const uint16_t cut_at = in.word();
    const std::span<const uint8_t> bytes = in.rest();
    const std::size_t cut = bytes.empty() ? 0 : cut_at % (bytes.size() + 1);

    const Outcome whole = run(bytes, {});
    const Outcome split = run(bytes.first(cut), bytes.subspan(cut));
    FUZZ_CHECK(whole.data == split.data);
    FUZZ_CHECK(same_facts(whole.facts, split.facts));

    if (as_text(bytes).find('\xff') == std::string_view::npos) FUZZ_CHECK(whole.data == enter_as_cr(as_text(bytes)));
    for (char c : whole.facts.terminal_type.view()) FUZZ_CHECK(c > ' ' && c < 0x7F);
    return 0;
}
