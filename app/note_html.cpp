// The note's web page. Every cell is a box of its own of a fixed size, so
// the page keeps the caller's grid whatever widths the fonts give their
// glyphs (a glyph wider than its box is cut there, as a terminal cuts it);
// blinking text blinks by a CSS animation, and is bold instead for
// readers who ask for less motion.
#include "app/note_html.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

#include "app/note_picture.h"
#include "platform/glyphs.h"
#include "platform/text.h"
#include "term/caller_glyphs.h"

namespace {

// The PC's sixteen colours as a VGA card shows them.
constexpr std::array<const char*, 16> palette = {
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff",
};

// Monospaced fonts with Chinese glyphs first, then the generic one.
constexpr const char* font_stack =
    "\"Noto Sans Mono CJK TC\", \"Noto Sans Mono CJK SC\", \"Source Han Mono\", \"Sarasa Mono TC\", "
    "\"MingLiU\", \"WenQuanYi Zen Hei Mono\", \"DejaVu Sans Mono\", monospace";

void add_escaped(std::string& out, char32_t u) {
    switch (u) {
    case U'&': out += "&amp;"; return;
    case U'<': out += "&lt;"; return;
    case U'>': out += "&gt;"; return;
    case U'"': out += "&quot;"; return;
    default: break;
    }
    char buf[4];
    out.append(buf, utf8_encode(u, buf));
}

void add_escaped(std::string& out, std::string_view utf8) {
    for (char c : utf8) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
}

// One rule per attribute the page uses: a class "aXX" by its hex value.
void add_attribute_rules(std::string& out, const std::bitset<256>& used) {
    for (int a = 0; a < 256; ++a) {
        if (!used[static_cast<std::size_t>(a)]) continue;
        Text<128> rule;
        text_printf(rule, ".a%02x{color:%s;background:%s}\n", a, palette[a & 0x0F],
                    palette[(a >> 4) & 0x07]);
        out += rule.view();
    }
}

void add_style(std::string& out, const std::bitset<256>& used) {
    Text<512> grid;
    text_printf(grid,
                "body{margin:0;background:#000}\n"
                ".note{display:block;width:%dpx;font-family:%s;font-size:16px;"
                "line-height:%dpx;white-space:pre}\n"
                ".r{display:block;height:%dpx;overflow:hidden}\n"
                ".r span{display:inline-block;width:%dpx;height:%dpx;text-align:center;"
                "vertical-align:top;overflow:hidden}\n"
                ".r span.w{width:%dpx}\n",
                caller_cols * note_html_cell_width, "var(--fonts)", note_html_cell_height,
                note_html_cell_height, note_html_cell_width, note_html_cell_height,
                2 * note_html_cell_width);
    out += ":root{--fonts:";
    out += font_stack;
    out += "}\n";
    out += grid.view();
    out += ".k{animation:blink 1s steps(1,end) infinite}\n"
           "@keyframes blink{50%{color:transparent}}\n"
           "@media (prefers-reduced-motion:reduce){.k{animation:none;font-weight:bold}}\n";
    add_attribute_rules(out, used);
}

}  // namespace

std::string note_html_page(const CallerFrame& frame, std::string_view title) {
    const int rows = note_picture_rows(frame);
    std::vector<CallerColumn> columns(static_cast<std::size_t>(caller_rows * caller_cols));
    for (int row = 0; row < caller_rows; ++row) {
        const std::size_t at = static_cast<std::size_t>(row * caller_cols);
        caller_row_columns(std::span(frame.cells).subspan(at, caller_cols), CallerCharset::utf8,
                           std::span(columns).subspan(at, caller_cols));
    }
    std::bitset<256> used;
    std::string body;
    for (int row = 0; row < rows; ++row) {
        body += "<span class=\"r\">";
        for (int col = 0; col < caller_cols; ++col) {
            const CallerColumn& c = columns[static_cast<std::size_t>(row * caller_cols + col)];
            if (c.width == 0) continue;
            used.set(c.attr & 0x7F);
            Text<32> open;
            text_printf(open, "<span class=\"a%02x%s%s\">", c.attr & 0x7F, c.width == 2 ? " w" : "",
                        (c.attr & 0x80) ? " k" : "");
            body += open.view();
            add_escaped(body, c.code ? c.code : U' ');
            body += "</span>";
        }
        body += "</span>";  // no line end: it would be a row of its own
    }
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"zh-Hant\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
    add_escaped(out, title);
    out += "</title>\n<style>\n";
    add_style(out, used);
    out += "</style>\n</head>\n<body>\n<div class=\"note\">";
    out += body;
    out += "</div>\n</body>\n</html>\n";
    return out;
}
