// The telnet protocol on the caller's line (libtelnet underneath).
//
// A Telnet value sits between the line and the door: bytes read from the
// caller go in, and only the caller's data comes out, with every command and
// subnegotiation removed and CR NUL / CR LF turned into one CR. The
// negotiation it answers or starts is queued as replies, which go to the
// caller as they are; a data byte FFh for the caller goes out doubled
// (telnet_iac_byte twice), which the line's output does as bytes enter it.
//
// At start the door offers to echo and to suppress go-ahead, asks the client
// to suppress go-ahead, to tell its terminal type and its window size, and
// takes up a client's offer of binary transmission or of a character set.
// Every other option is refused.
//
// A subnegotiation is gathered whole before anything acts on it, and only
// one of an option in force (agreed by either side) that fits
// telnet_subnegotiation_kept is acted on; any other is dropped whole, and
// its bytes never reach the data. So no client can switch the protocol
// library to something the door never agreed to (compressed input among
// them: nothing here ever inflates the caller's bytes), and how the reads
// cut the bytes never changes what comes out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/text.h"

namespace marigold {

enum class TelnetCharset : uint8_t { unknown, big5, utf8, refused };

// What the client has told about itself, for the caller profile and the trace.
struct TelnetFacts {
    Text<41> terminal_type;               // empty until the client names it
    uint16_t columns = 0, rows = 0;       // 0 until the client sends its size
    TelnetCharset charset = TelnetCharset::unknown;
    // Options in force, bit n for option n (0 to 63): ours and the client's.
    uint64_t ours = 0, theirs = 0;
    // Malformed commands seen (a subnegotiation broken off, ...); the bytes
    // around one may be lost.
    bool protocol_error = false;
};

struct Telnet;
struct TelnetFree {
    void operator()(Telnet* t) const;
};
using TelnetHandle = std::unique_ptr<Telnet, TelnetFree>;

// A fresh protocol state with the opening negotiation queued as replies;
// null when memory runs out.
TelnetHandle telnet_open();

// Feeds bytes read from the caller. The data among them is written to
// `data`, which needs room for in.size() bytes (data never grows); returns
// the number of data bytes written.
std::size_t telnet_receive(Telnet& t, std::span<const uint8_t> in, std::span<uint8_t> data);

// Negotiation waiting to be sent as it is, oldest first; telnet_replies_sent
// forgets it once it is in the line's output.
std::span<const uint8_t> telnet_replies(const Telnet& t);
void telnet_replies_sent(Telnet& t);

const TelnetFacts& telnet_facts(const Telnet& t);

// The longest subnegotiation kept, counted as it came from IAC SB up to its
// IAC SE: a client's list of character sets fits many times over.
constexpr std::size_t telnet_subnegotiation_kept = 1024;

// The protocol's escape for a data byte FFh: it goes as FFh FFh.
constexpr uint8_t telnet_iac_byte = 0xFF;

// "BINARY ECHO SGA ..." for the options in force, ours then the client's
// ("us: ECHO SGA; client: TTYPE NAWS").
Text<160> telnet_options_text(const TelnetFacts& f);

}  // namespace marigold

// The kit's own sources name these without the namespace.
#ifdef MARIGOLD_INSIDE
using namespace marigold;
#endif
