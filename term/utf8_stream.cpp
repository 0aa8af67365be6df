// Big5 and CP437 to UTF-8 on the way to a DOS-dialect terminal.
#include "term/utf8_stream.h"

#include "platform/glyphs.h"
#include "term/caller_glyphs.h"

namespace marigold {

namespace {

constexpr uint8_t byte_esc = 0x1B;

struct Out {
    std::span<uint8_t> bytes;
    std::size_t n = 0;
};

void put(Out& o, uint8_t b) {
    if (o.n < o.bytes.size()) o.bytes[o.n++] = b;
}

void put_code(Out& o, char32_t u) {
    char buf[4];
    const std::size_t len = utf8_encode(u, buf);
    for (std::size_t i = 0; i < len; ++i) put(o, static_cast<uint8_t>(buf[i]));
}

// A byte 80h-FFh on its own; FFh, the CP437 no-break space, as a blank.
void put_glyph(Out& o, uint8_t b) { put_code(o, b == 0xFF ? U' ' : cp437_to_unicode(b)); }

bool is_lead(uint8_t b) { return b >= 0x81 && b <= 0xFE; }

// Gives up the held lead: its glyph, then the sequences held after it.
void release(Utf8Stream& s, Out& o) {
    if (s.held_len == 0) return;
    put_glyph(o, s.held[0]);
    for (std::size_t i = 1; i < s.held_len; ++i) put(o, s.held[i]);
    s.held_len = 0;
    s.in_sequence = false;
}

// A byte that finds no lead held.
void put_free(Utf8Stream& s, Out& o, uint8_t b) {
    if (b < 0x80) {
        put(o, b);
    } else if (is_lead(b)) {
        s.held[0] = b;
        s.held_len = 1;
    } else {
        put_glyph(o, b);
    }
}

// A byte of a sequence met after a lead: an SGR is kept with the lead,
// anything else gives the lead up.
void put_in_sequence(Utf8Stream& s, Out& o, uint8_t b) {
    const std::size_t at = s.held_len - s.esc_at;  // 1: the byte right after the ESC
    const bool fits = at == 1 ? b == '[' : b >= 0x20 && b <= 0x7E;
    if (!fits || s.held_len == s.held.size()) {
        release(s, o);
        put_free(s, o, b);
        return;
    }
    s.held[s.held_len++] = b;
    if (at > 1 && b >= 0x40) {
        s.in_sequence = false;
        if (b != 'm') release(s, o);
    }
}

// A byte after a held lead (and the SGRs held with it).
void put_after_lead(Utf8Stream& s, Out& o, uint8_t b) {
    if (s.in_sequence) {
        put_in_sequence(s, o, b);
        return;
    }
    const char32_t u = big5_to_unicode(s.held[0], b);
    if (u != 0) {
        put_code(o, u);
        if (!always_wide(u)) put_code(o, narrow_pair_fill(u));
        for (std::size_t i = 1; i < s.held_len; ++i) put(o, s.held[i]);
        s.held_len = 0;
        return;
    }
    if (b == byte_esc && s.held_len < s.held.size()) {
        s.esc_at = s.held_len;
        s.held[s.held_len++] = b;
        s.in_sequence = true;
        return;
    }
    release(s, o);
    put_free(s, o, b);
}

}  // namespace

std::size_t utf8_stream_convert(Utf8Stream& s, std::span<const uint8_t> in, std::span<uint8_t> out) {
    if (out.size() < utf8_stream_out_max(in.size())) return 0;
    Out o{out};
    for (uint8_t b : in) {
        if (s.held_len > 0) put_after_lead(s, o, b);
        else put_free(s, o, b);
    }
    return o.n;
}

}  // namespace marigold
