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
