#!/usr/bin/env python3
"""Draws the sample board of examples/board: PINWAL.DAT and the door's
screen files.

The texts are written here in UTF-8 and stored as the board keeps them:
Big5, CR LF line ends. Every screen fits the caller's 80 x 24 picture: at
most 79 columns a row (every Big5 character is two), at most 23 rows so the
cursor never leaves row 24.

The frames and shading are Big5's own box and block characters (═ ║ ╔ ╗ ╚ ╝,
▁ to █, ■), not CP437 art: a Big5 screen would take two CP437 art bytes for
one Chinese character, and a caller whose terminal reads Big5 or UTF-8 gets
every Big5 character as it is, so the frames look the same on the sysop's
screen and on every caller's.

    scripts/make_board.py            write the files
    scripts/make_board.py --check    exit 1 when a file differs from this script
"""
import os
import sys

BOARD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples", "board")

# Box characters of the ETEN extension, which every Big5 terminal font has
# but Python's big5 codec lacks.
ETEN = {"╔": b"\xf9\xdd", "╗": b"\xf9\xdf", "╚": b"\xf9\xe3", "╝": b"\xf9\xe5", "║": b"\xf9\xf8"}

MAX_COLS = 79
MAX_ROWS = 23


def encode(text):
    out = bytearray()
    for ch in text:
        if ord(ch) < 0x80:
            out += ch.encode("ascii")
            continue
        pair = ETEN.get(ch) or ch.encode("big5")
        assert len(pair) == 2, "%r is not one Big5 character" % ch
        out += pair
    return bytes(out)


def width(text):
    return sum(1 if ord(ch) < 0x80 else 2 for ch in text)


# A screen is a list of rows; a row is a list of (colour, text) pieces.
# Colours are PC attributes; each emulation turns them into its own codes.
ANSI_FG = [30, 34, 32, 36, 31, 35, 33, 37]


def ansi_colour(attr):
    bright = 1 if attr & 8 else 0
    return "\x1b[0;%d;%d;%dm" % (bright, 10 + ANSI_FG[(attr >> 4) & 7], ANSI_FG[attr & 7])


def avatar_colour(attr):
    return "\x16\x01" + chr(attr)


def render(rows, emulation, tail=""):
    assert len(rows) <= MAX_ROWS, "screen taller than %d rows" % MAX_ROWS
    if emulation == "ansi":
        out = [b"\x1b[0m\x1b[2J\x1b[1;1H"]
    elif emulation == "avatar":
        out = [b"\x16\x01\x07\x0c"]
    else:
        out = []
    for i, row in enumerate(rows):
        cols = sum(width(text) for _, text in row)
        assert cols <= MAX_COLS, "row %d is %d columns: %r" % (i, cols, row)
        for attr, text in row:
            if emulation == "ansi":
                out.append(ansi_colour(attr).encode("ascii"))
            elif emulation == "avatar":
                out.append(avatar_colour(attr).encode("latin-1"))
            out.append(encode(text))
        if i < len(rows) - 1 or tail == "":
            out.append(b"\r\n")
    if tail:
        out.append(encode(tail))
    return b"".join(out)


FRAME = 0x09   # bright blue
TITLE = 0x0E   # yellow
TEXT = 0x07
KEY = 0x0F
HINT = 0x0B
SHADE = 0x03


def boxed(width_inner, lines, frame=FRAME):
    """A double-line box around rows of pieces, each row padded to the box."""
    assert width_inner % 2 == 0, "the frame's line is two columns a character"
    line = "═" * (width_inner // 2)
    rows = [[(frame, "  ╔" + line + "╗")]]
    for pieces in lines:
        used = sum(width(t) for _, t in pieces)
        pad = width_inner - used
        assert pad >= 0, "box row too wide: %r" % (pieces,)
        rows.append([(frame, "  ║")] + pieces + [(TEXT, " " * pad), (frame, "║")])
    rows.append([(frame, "  ╚" + line + "╝")])
    return rows


def banner():
    return [
        [(SHADE, "  ▁▂▃▄▅▆▇█"), (TITLE, "  Pinwall 留言板 v2.00  "), (SHADE, "█▇▆▅▄▃▂▁")],
        [],
    ]


def welcome():
    inner = 70
    body = boxed(inner, [
        [],
        [(TITLE, "   歡迎光臨 Pinwall 留言板")],
        [],
        [(TEXT, "   這裡有一張全站共用的留言: 每位來訪的使用者都能讀到它,")],
        [(TEXT, "   也都能寫一則新的留言取代它。")],
        [],
        [(TEXT, "   選單上的 "), (KEY, "R"), (TEXT, " 閱讀目前的留言, "),
         (KEY, "W"), (TEXT, " 寫一則新留言,")],
        [(KEY, "   H"), (TEXT, " 斷線離開, "), (KEY, "B"), (TEXT, " 回到 BBS。")],
        [],
        [(TEXT, "   留言有一行標題 (最多 14 個位元組) 和九行內文")],
        [(TEXT, "   (每行最多 74 個位元組, 一個中文字算兩個)。")],
        [],
    ])
    rows = [[]] + banner() + body + [[], [(HINT, "  ■ 請按任一鍵繼續 ...")]]
    return rows


MENU_ITEMS = [
    ("R", "閱讀留言", "看看大家目前的留言"),
    ("W", "撰寫留言", "寫一則新留言取代舊的"),
    ("H", "斷線離開", "掛斷電話, 結束這次連線"),
    ("B", "回到 BBS", "離開留言板, 回到站上"),
]


def menu_rows():
    lines = [[]]
    for key, name, hint in MENU_ITEMS:
        lines.append([(TEXT, "    "), (FRAME, "["), (KEY, key), (FRAME, "] "),
                      (TITLE, name), (TEXT, "   "), (SHADE, hint)])
        lines.append([])
    return [[]] + banner() + boxed(56, lines) + [[]]


MENU_PROMPT = "  ■ 請選擇 (R/W/H/B): "


COLOURS = [
    (0x0F, "1", "亮白色"),
    (0x0E, "2", "黃色"),
    (0x0D, "3", "亮紫色"),
    (0x0C, "4", "亮紅色"),
    (0x0B, "5", "亮青色"),
    (0x0A, "6", "亮綠色"),
    (0x09, "7", "亮藍色"),
    (0x07, "8", "原色 (終端機預設)"),
]


def colour_rows():
    lines = [[], [(TITLE, "   請為你的留言選一種顏色:")], []]
    for attr, key, name in COLOURS:
        lines.append([(TEXT, "     "), (KEY, key), (TEXT, "  "), (attr, "■ " + name)])
    lines.append([])
    return [[]] + banner() + boxed(48, lines) + [[]]


COLOUR_PROMPT = "  ■ 請按 1 到 8: "

# Line 1 the note file, 2 the board's name, 3 unused, 4 the hang-up question,
# 5 and 8 the composer's headings, 6 the save question, 7 the words after the
# caller's name in the note.
CONFIG_LINES = [
    "NOTE.ANS",
    "金盞花電子布告欄",
    "; Pinwall 設定檔: 第 1 行是留言檔的路徑, 這一行不使用",
    "確定要斷線嗎? (Y/N) ",
    "請寫下你想對大家說的話: 一行標題, 九行內文",
    "要儲存這則留言嗎? (Y/N) ",
    "留言給大家:",
    "每行最多 74 個位元組, Enter 換下一行, 寫完回答是否儲存",
]


def config_file():
    for n, line in enumerate(CONFIG_LINES, 1):
        # A line is one read of at most 74 bytes with its line feed.
        assert len(encode(line)) < 74, "line %d too long" % n
        assert width(line) < 80, "line %d wider than a row" % n
    return b"".join(encode(line) + b"\r\n" for line in CONFIG_LINES)


def board_files():
    menu = menu_rows()
    return {
        "PINWAL.DAT": config_file(),
        "PWLWEL.ANS": render(welcome(), "ansi"),
        "PWLTOP.ANS": render(menu, "ansi", MENU_PROMPT),
        "PWLTOP.AVT": render(menu, "avatar", MENU_PROMPT),
        "PWLTOP.ASC": render(menu, "tty", MENU_PROMPT),
        "PWLCHS.ANS": render(colour_rows(), "ansi", COLOUR_PROMPT),
    }


def main(argv):
    check = "--check" in argv[1:]
    stale = []
    for name, data in board_files().items():
        path = os.path.join(BOARD, name)
        if check:
            try:
                with open(path, "rb") as f:
                    if f.read() != data:
                        stale.append(name)
            except OSError:
                stale.append(name)
        else:
            with open(path, "wb") as f:
                f.write(data)
    if stale:
        print("out of date: " + ", ".join(stale), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
