/*
 * Checks the text functions behind a report mail against fixed strings, with no server or socket
 * involved. Whole messages go through compose_report_mail, which returns either the text or an
 * error, and the smaller helpers for lists, addresses and base64 are called directly. The caller
 * passes in the MIME boundary, so a complete message can be compared as one literal. The tests
 * share no state and can run in any order.
 */
#include "scheduler/mail_message.h"

#include <gmock/gmock.h>

#include "common/text.h"

using testing::HasSubstr;

TEST(MailMessage, TheReportMailIsTheAgreedMessageByteForByte) {
    // The attachment is 25 bytes, 10 in the heading row and 15 in the next, so its base64 is 36
    // characters ending in two padding signs.
    const ReportMail mail{"Norvane <reports@example.org>",  {"a@example.org", "b@example.org"},
                          "Norvane Report 20261215_101500", "Attached discovery report.",
                          "discovery_20261215_101500.csv",  "IP,Alive\r\n10.0.0.1,True\r\n"};
    EXPECT_EQ(compose_report_mail(mail, "B0UND").value(),
              "From: Norvane <reports@example.org>\r\n"
              "To: a@example.org, b@example.org\r\n"
              "Subject: Norvane Report 20261215_101500\r\n"
              "MIME-Version: 1.0\r\n"
              "Content-Type: multipart/mixed; boundary=\"B0UND\"\r\n"
              "\r\n"
              "--B0UND\r\n"
              "Content-Type: text/plain; charset=\"utf-8\"\r\n"
              "Content-Transfer-Encoding: 7bit\r\n"
              "\r\n"
              "Attached discovery report.\r\n"
              "--B0UND\r\n"
              "Content-Type: application/octet-stream\r\n"
              "Content-Transfer-Encoding: base64\r\n"
              "Content-Disposition: attachment; filename=\"discovery_20261215_101500.csv\"\r\n"
              "\r\n"
              "SVAsQWxpdmUNCjEwLjAuMC4xLFRydWUNCg==\r\n"
              "--B0UND--\r\n");
}

TEST(MailMessage, TextOutsideAsciiIsEncodedAndLineBreaksInHeadersAreRefused) {
    ReportMail mail{"r@x.org",         {"t@x.org"},          "Bericht f\u00fcr B\u00fcro",
                    "Gr\u00fc\u00dfe", "\u00fcbersicht.csv", "x"};
    const std::string message = compose_report_mail(mail, "B").value();
    EXPECT_THAT(message, HasSubstr("Subject: =?utf-8?b?QmVyaWNodCBmw7xyIELDvHJv?=\r\n"));
    EXPECT_THAT(message, HasSubstr("Content-Transfer-Encoding: base64\r\n\r\nR3LDvMOfZQ==\r\n"));
    EXPECT_THAT(message, HasSubstr("filename*=utf-8''%C3%BCbersicht.csv"));

    // A bare LF is refused like CR LF, because either could begin a header of its own.
    for (const char* injected : {"a@x.org\r\nBcc: spy@x.org", "a@x.org\nX: y", "a\x01"}) {
        mail.from = injected;
        const auto refused = compose_report_mail(mail, "B");
        ASSERT_FALSE(refused) << injected;
        EXPECT_EQ(refused.error(), "the From header holds a line break or control character");
    }
}

TEST(MailMessage, ListsAddressesAndBase64ReadAsAgreed) {
    EXPECT_EQ(quoted_list({}), "[]");
    EXPECT_EQ(quoted_list({"reports\\discovery_1.csv", "reports\\discovery_1.pdf"}),
              "['reports\\\\discovery_1.csv', 'reports\\\\discovery_1.pdf']");
    // An apostrophe alone switches the outer quotes to double. With both kinds in the text, as in
    // the next case, the outer quotes stay single and the apostrophe is escaped.
    EXPECT_EQ(quoted_list({"it's"}), "[\"it's\"]");
    EXPECT_EQ(quoted_list({"a'b\"c"}), "['a\\'b\"c']");
    EXPECT_EQ(recipients_text(std::string("a@x.org")), "a@x.org");
    EXPECT_EQ(recipients_text(std::vector<std::string>{"a@x.org", "b@x.org"}),
              "['a@x.org', 'b@x.org']");
    EXPECT_EQ(recipient_list(std::string("a@x.org")), std::vector<std::string>{"a@x.org"});
    EXPECT_EQ(envelope_address("Ann Example <ann@x.org>"), "ann@x.org");
    EXPECT_EQ(envelope_address("ann@x.org"), "ann@x.org");

    const struct {
        const char* in;
        const char* out;
    } vectors[] = {{"", ""},
                   {"f", "Zg=="},
                   {"fo", "Zm8="},
                   {"foo", "Zm9v"},
                   {"foob", "Zm9vYg=="},
                   {"fooba", "Zm9vYmE="},
                   {"foobar", "Zm9vYmFy"}};
    // With 0 as the second argument no CR LF is added, not even at the end.
    for (const auto& v : vectors) EXPECT_EQ(base64_encode(v.in, 0), v.out) << v.in;
    // 60 bytes encode to 80 characters; the default width breaks them into 76 and 4.
    const std::string long_line = base64_encode(std::string(60, 'x'));
    EXPECT_EQ(long_line.find("\r\n"), 76u);
    EXPECT_EQ(long_line.size(), 80u + 4u);  // 80 characters in two lines, each with CR LF
}
