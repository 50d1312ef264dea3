#include "common/text.h"

#include <gtest/gtest.h>

TEST(Strip, RemovesAsciiAndUnicodeWhiteSpaceAtTheEndsOnly) {
    struct Case {
        const char* text;
        const char* stripped;
    };
    for (const Case& c : {
             Case{" \t www.example.com\r\n", "www.example.com"},
             // Pasted from a web page or a mail: no-break, em, thin, zero-width and ideographic
             // spaces, and a byte order mark.
             Case{"\u00A0www.example.com\u00A0", "www.example.com"},
             Case{"\u2003\u2009192.168.1.0/24\u200B", "192.168.1.0/24"},
             Case{"\uFEFF\u3000server01\u202F\u205F\u2028", "server01"},
             Case{"\u0085\u1680 22,80 \u2000", "22,80"},
             Case{"a\u00A0b", "a\u00A0b"},  // inside stays
             Case{"\u00A0\u2002 ", ""},
             // Characters that only look alike in their bytes stay: é (C3 A9), U+200C, U+2060.
             Case{"caf\u00E9", "caf\u00E9"},
             Case{"\u200Chost\u2060", "\u200Chost\u2060"},
             // Undecodable bytes are not white space: a lone continuation byte, a cut sequence.
             Case{"\xA0host\xA0", "\xA0host\xA0"},
             Case{"host \xE3\x80", "host \xE3\x80"},
             Case{"\xC2", "\xC2"},
         }) {
        EXPECT_EQ(strip(c.text), c.stripped) << c.text;
    }
}

// Text that other devices choose (SNMP sysName, mDNS names, certificate subjects) must not
// start a new line, move the cursor or reorder what follows when shown.
TEST(DisplayText, EscapesWhatCouldForgeALineAndKeepsTheRest) {
    struct Case {
        const char* text;
        const char* shown;
    };
    for (const Case& c : {
             Case{"core-switch", "core-switch"},
             Case{"caf\u00E9 \u8DEF\u7531\u5668", "caf\u00E9 \u8DEF\u7531\u5668"},
             Case{"C:\\share", "C:\\share"},  // backslashes stay readable
             Case{"sw\r\nAlive: 10.9.9.9", "sw\\r\\nAlive: 10.9.9.9"},
             Case{"\x1b]0;title\x07\tx\x7f", "\\x1b]0;title\\x07\\tx\\x7f"},
             Case{"a\u0085b\u009bc", "a\\u0085b\\u009bc"},  // C1: next line, CSI
             Case{"evil\u202Etxt.exe", "evil\\u202etxt.exe"},
             Case{"\u2066x\u2069\u200F\u061C", "\\u2066x\\u2069\\u200f\\u061c"},
             Case{"line\u2028para\u2029", "line\\u2028para\\u2029"},
             Case{"bad\xff\xc3", "bad\uFFFD\uFFFD"},
         }) {
        EXPECT_EQ(display_text(c.text), c.shown) << c.text;
    }
}

TEST(QuotedText, EscapesControlsAndBidiOverridesBesideTheQuotes) {
    EXPECT_EQ(quoted_text("\x1b]0;x\x07\nFORGED"), "'\\x1b]0;x\\x07\\nFORGED'");
    EXPECT_EQ(quoted_text("a\u202Eb\u0085"), "'a\\u202eb\\u0085'");
    EXPECT_EQ(quoted_text("it's caf\u00E9"), "\"it's caf\u00E9\"");
}

TEST(Utf8Prefix, CutsBetweenCharactersOnly) {
    EXPECT_EQ(utf8_prefix("abcdef", 4), "abcd");
    EXPECT_EQ(utf8_prefix("ab\u00E9", 3), "ab");  // é takes two bytes
    EXPECT_EQ(utf8_prefix("ab\u00E9", 4), "ab\u00E9");
    EXPECT_EQ(utf8_prefix("\u8DEF\u7531", 5), "\u8DEF");
    EXPECT_EQ(utf8_prefix("", 3), "");
}
