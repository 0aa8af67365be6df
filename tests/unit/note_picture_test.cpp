// A note as a caller sees it: the picture, the sysop's texts and the web page.
#include "app/note_html.h"
#include "app/note_picture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::span<const char> bytes(const std::string& s) { return {s.data(), s.size()}; }

std::size_t count(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

TEST(NotePicture, TheNoteIsPlayedOnACallersScreenAfterAClear) {
    const std::string note = "\x1b[1;33mA\x1b[5;44mB\r\n\x1b[0m\xa4\xa4";
    const CallerFrame frame = note_picture(bytes(note));
    EXPECT_EQ(frame.cells[0], 0x0E00 | 'A');
    EXPECT_EQ(frame.cells[1], 0x9E00 | 'B');  // blink, blue background, yellow
    EXPECT_EQ(frame.cells[80], 0x07A4);
    EXPECT_EQ(frame.cells[81], 0x07A4);
    EXPECT_EQ(frame.cells[82], 0x0720);
    EXPECT_EQ(note_picture_rows(frame), 2);
    // A blank row in a colour counts; blank rows after the last do not.
    EXPECT_EQ(note_picture_rows(note_picture(bytes("\x1b[3;1H\x1b[41m \x1b[0m\r\n\r\n"))), 3);
    EXPECT_EQ(note_picture_rows(note_picture(bytes(""))), 0);
}

TEST(NotePicture, TextsInTheSysopsCharset) {
    const struct {
        std::string big5;
        CallerCharset charset;
        std::string shown;
    } cases[] = {
        {"\xa4\xa4\xa4\xe5 ok", CallerCharset::utf8, "\xe4\xb8\xad\xe6\x96\x87 ok"},  // 中文
        {"\xa4\xa4\xa4\xe5 ok", CallerCharset::big5, "\xa4\xa4\xa4\xe5 ok"},
        {"\xfe note", CallerCharset::utf8, "\xe2\x96\xa0 note"},  // CP437 ■ on its own
        {"", CallerCharset::utf8, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(note_text_in(c.big5, c.charset), c.shown) << c.big5;
}

TEST(NoteHtml, CellsColoursBlinkAndEscapes) {
    const std::string note = "\x1b[1;33mA\x1b[5;44mB\x1b[0m<&>\r\n\xa4\xa4\r\n";
    const std::string page = note_html_page(note_picture(bytes(note)), "Wall & <friends>");
    const char* pieces[] = {
        "<meta charset=\"utf-8\">",
        "<title>Wall &amp; &lt;friends&gt;</title>",
        "<span class=\"a0e\">A</span>",
        "<span class=\"a1e k\">B</span>",
        "<span class=\"a07\">&lt;</span><span class=\"a07\">&amp;</span><span class=\"a07\">&gt;</span>",
        "<span class=\"a07 w\">\xe4\xb8\xad</span><span class=\"a07\"> </span>",  // 中 over two cells
        ".a0e{color:#ffff55;background:#000000}",
        ".a1e{color:#ffff55;background:#0000aa}",
        "@keyframes blink",
        "@media (prefers-reduced-motion:reduce){.k{animation:none;font-weight:bold}}",
        "Noto Sans Mono CJK TC",
    };
    for (const char* piece : pieces) EXPECT_NE(page.find(piece), std::string::npos) << piece;
    EXPECT_EQ(count(page, "<span class=\"r\">"), 2u);  // the note's two rows, no more
    // Every row holds 80 columns: 79 cells and one wide character of two.
    EXPECT_EQ(count(page, "<span class=\"a"), 80u + 79u);
}

}  // namespace
