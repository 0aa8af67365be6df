// The settings a door run checks at start: what each takes, and the one
// line that names a value it does not take.
#include "door/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/link.h"

namespace {

// One row sets a single environment variable and gives the exact line expected back.
struct SettingCase {
    const char* name;
    const char* value;
    const char* problem;  // null when the value is taken
};

TEST(Settings, EachSettingTakesItsValuesOnly) {
    // Case and blanks count: ON and "tty " are refused. The line repeats the value as given, so
    // the blank after tty makes two in a row, but the control byte 07h comes out as a question
    // mark.
    const SettingCase cases[] = {
        {"MARIGOLD_TELNET", "on", nullptr},
        {"MARIGOLD_TELNET", "off", nullptr},
        {"MARIGOLD_TELNET", "", nullptr},  // empty is unset
        {"MARIGOLD_TELNET", "ON", "MARIGOLD_TELNET=ON is not one of on, off"},
        {"MARIGOLD_CONSOLE", "none", nullptr},
        {"MARIGOLD_CONSOLE", "tty ", "MARIGOLD_CONSOLE=tty  is not one of tty, none"},
        {"MARIGOLD_CHARSET", "cp437", nullptr},
        {"MARIGOLD_CHARSET", "CP437", "MARIGOLD_CHARSET=CP437 is not one of big5, cp437"},
        {"MARIGOLD_CALLER_TERM", "ansi-bbs", nullptr},
        {"MARIGOLD_CALLER_TERM", "ansi", "MARIGOLD_CALLER_TERM=ansi is not one of auto, ansi-bbs, vt"},
        {"MARIGOLD_CALLER_CHARSET", "utf8", nullptr},
        {"MARIGOLD_CALLER_CHARSET", "utf-8", "MARIGOLD_CALLER_CHARSET=utf-8 is not one of auto, big5, utf8"},
        {"MARIGOLD_CALLER_CHARSET", "big5\x07", "MARIGOLD_CALLER_CHARSET=big5? is not one of auto, big5, utf8"},
        {"MARIGOLD_LINK", "listen:127.0.0.1:2323", nullptr},
        {"MARIGOLD_LINK", "socket",
         "MARIGOLD_LINK=socket is not a line the door knows (stdio, fd:N, tcp:HOST:PORT, listen:PORT, "
         "listen:HOST:PORT, serial, /dev/...)"},
    };
    for (const SettingCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        setenv(c.name, c.value, 1);
        Text<300> problem;
        // The result is 1 with an empty line for a taken value, 0 with the line filled for a
        // refused one.
        EXPECT_EQ(door_settings_check(problem), c.problem ? 0 : 1);
        EXPECT_EQ(problem.view(), c.problem ? c.problem : "");
        // The check is not told which setting to look at, so a refused value left set, such as
        // MARIGOLD_TELNET=ON, would fail the rows after it.
        unsetenv(c.name);
    }
}

// A value far longer than a line shows is cut, never overrun.
TEST(Settings, LongValueIsCut) {
    setenv("MARIGOLD_CALLER_TERM", std::string(5000, 'v').c_str(), 1);
    Text<300> problem;
    EXPECT_EQ(door_settings_check(problem), 0);
    EXPECT_TRUE(problem.view().starts_with("MARIGOLD_CALLER_TERM=vvv"));
    // The list of accepted values still ends the line, so the cut falls inside the 5000 letters
    // and not at the end of the text.
    EXPECT_TRUE(problem.view().ends_with(" is not one of auto, ansi-bbs, vt"));
    unsetenv("MARIGOLD_CALLER_TERM");
}

TEST(Settings, LineForms) {
    // A tcp port may be a service name, and an IPv6 host stands in brackets so its colons are not
    // taken for the port's.
    for (const char* known : {"stdio", "fd:0", "fd:12", "tcp:127.0.0.1:23", "tcp:bbs.example:telnet", "tcp:[::1]:23",
                              "listen:2323", "listen:0.0.0.0:2323", "listen:[::]:2323", "serial", "/dev/ttyUSB0"})
        EXPECT_EQ(link_setting_form_known(known), 1) << known;
    // Listening needs a numeric port, so listen:telnet is refused; it may leave out the host,
    // which tcp may not, as tcp::23 shows.
    for (const char* unknown : {"", "STDIO", "fd:", "fd:x", "fd:-1", "tcp:", "tcp:host", "tcp::23", "listen:",
                                "listen:telnet", "listen:127.0.0.1:", "listen:-1", "serial0", "ttyS0"})
        EXPECT_EQ(link_setting_form_known(unknown), 0) << unknown;
}

}  // namespace
