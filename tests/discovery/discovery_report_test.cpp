/*
 * Writes scan reports as CSV and PDF and reads them back to check their exact form. The records
 * are put together by small helpers; the CSV is compared as text, while the PDF is searched as raw
 * bytes and also read through poppler's command line tools. Both formats share one check for a
 * failed export, which goes through the process-wide diagnostic log. The PDF tests also depend on
 * process-wide capabilities, which their fixture sets before each test and clears after it.
 */
#include "discovery/discovery_report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <regex>

#include "common/diagnostic_log.h"
#include "core/capabilities.h"
#include "support/command_output.h"
#include "support/temp_dir.h"

using testing::HasSubstr;

namespace {

HostRecord host(const std::string& ip, std::vector<int> ports = {}) {
    HostRecord h;
    h.ip = ip;
    h.ports = std::move(ports);
    return h;
}

// All three keys are present even when their values are not, which is how a host that was polled
// without an answer differs from one with no SNMP record.
SnmpInfo snmp(std::optional<std::string> name, std::optional<std::string> descr,
              std::optional<std::string> up) {
    return {
        {"sysName", std::move(name)}, {"sysDescr", std::move(descr)}, {"sysUpTime", std::move(up)}};
}

std::string run(const std::string& command) {
    return command_output(command).out;
}

// An export to a folder that does not exist: false, the system's reason, and an ERROR record
// `record` with that reason in the diagnostic log.
template <class Export>
void expect_failure_logged(const std::filesystem::path& dir, const std::string& path,
                           const std::string& record, Export export_to) {
    ASSERT_TRUE(diag_log().open(dir / "norvane.log", 1'000'000, 3));
    const Status failed = export_to(path);
    // The log is closed before any check on the result, so that a failing assertion cannot leave
    // it open for later tests, and so that its text is in the file when it is read.
    diag_log().close();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "cannot create '" + path + "': No such file or directory");
    EXPECT_THAT(
        read_file(dir / "norvane.log"),
        testing::HasSubstr("ERROR " + record + "\n  Message: " + failed.error() + "\n  Where: "));
}

// Words of a PDF with their page and the baseline height in PDF points, from poppler.
struct Word {
    int page;
    double baseline_from_top;
    std::string text;
};
std::vector<Word> pdf_words(const std::string& path) {
    // With -bbox poppler writes a tag for each page and each word, with the word's box in points
    // measured from the top of the page.
    const std::string html = run("pdftotext -bbox '" + path + "' - 2>/dev/null");
    std::vector<Word> words;
    int page = 0;
    const std::regex word(
        R"re(<word xMin="[0-9.]+" yMin="([0-9.]+)" xMax="[0-9.]+" yMax="([0-9.]+)">([^<]*)</word>)re");
    std::istringstream lines(html);
    for (std::string line; std::getline(lines, line);) {
        // A page's tag comes before its words, so the counter starts at 0 and is already right for
        // the first word.
        if (line.find("<page ") != std::string::npos) ++page;
        std::smatch m;
        // The second group is yMax, the lower edge of the word's box, which lies slightly below
        // the true baseline. Lines without a word tag are skipped.
        if (std::regex_search(line, m, word)) words.push_back({page, std::stod(m[2]), m[3]});
    }
    return words;
}

}  // namespace

TEST(DiscoveryCsv, RowsQuoteOnlyWhatNeedsIt) {
    TempDir dir;
    const std::string path = (dir / "report.csv").string();
    HostRecord a = host("198.18.1.10", {22, 80, 443});
    // A comma, a line break and a quote each force quotes around the cell, and inner quotes are
    // doubled: "two" becomes ""two"".
    a.snmp = snmp("core, switch", "Line one\nline \"two\"", "123456");
    a.mac = "02:aa:bb:cc:dd:10";
    a.mdns_name = "core.local";
    HostRecord b = host("198.18.1.11", {443});
    // Missing SNMP values are written as empty cells and not as None, so after 443 come five empty
    // cells: three for SNMP, then mac and mdns_name.
    b.snmp = snmp(std::nullopt, std::nullopt, std::nullopt);
    HostRecord c = host("198.18.1.12");
    ASSERT_TRUE(export_discovery_csv(path, {a, b, c}));
    const std::string csv = read_file(path);
    const std::string stamp = "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\\.[0-9]{6})?";
    // regex_match has to cover the whole file, so an additional row or a missing line end at the
    // close fails as well.
    EXPECT_TRUE(std::regex_match(
        csv,
        std::regex(
            "timestamp_iso,ip,alive,ports,snmp_sysName,snmp_sysDescr,snmp_sysUpTime,mac,mdns_"
            "name\r\n" +
            stamp +
            ",198\\.18\\.1\\.10,True,\"22,80,443\",\"core, switch\",\"Line one\nline \"\"two\"\"\","
            "123456,02:aa:bb:cc:dd:10,core\\.local\r\n" +
            stamp + ",198\\.18\\.1\\.11,True,443,,,,,\r\n" + stamp +
            ",198\\.18\\.1\\.12,True,,,,,,\r\n")))
        << csv;
}

// A device that names itself like a formula must not become one in a spreadsheet; the
// program's own fields keep their form.
TEST(DiscoveryCsv, TextFromDevicesThatLooksLikeAFormulaStaysText) {
    HostRecord a = host("198.18.1.10", {22});
    // An apostrophe is put in front of text that starts with =, +, - or @. It goes inside the
    // quotes when the cell also needs quoting, as the first value does for its comma and quotes.
    a.snmp = snmp("=HYPERLINK(\"http://x.test\",\"open\")", "+1+2", "@SUM(A1)");
    a.mdns_name = "-2+3";
    a.mac = "02:aa:bb:cc:dd:10";
    HostRecord b = host("198.18.1.11");
    // A leading tab or carriage return gets the apostrophe too, but only the carriage return needs
    // quotes. In "12:00 = noon" the sign is not at the start, so the text stays as it is.
    b.snmp = snmp("\tcmd", "\rx", "12:00 = noon");
    b.mdns_name = "plain.local";
    const std::string csv = discovery_csv_text({a, b});
    EXPECT_THAT(
        csv, HasSubstr(",198.18.1.10,True,22,\"'=HYPERLINK(\"\"http://x.test\"\",\"\"open\"\")\","
                       "'+1+2,'@SUM(A1),02:aa:bb:cc:dd:10,'-2+3\r\n"));
    EXPECT_THAT(csv, HasSubstr(",198.18.1.11,True,,'\tcmd,\"'\rx\",12:00 = noon,,plain.local\r\n"));
}

TEST(DiscoveryCsv, EmptyResultsGiveTheHeaderAndAnUnwritablePathGivesFalse) {
    TempDir dir;
    ASSERT_TRUE(export_discovery_csv((dir / "empty.csv").string(), {}));
    EXPECT_EQ(
        read_file(dir / "empty.csv"),
        "timestamp_iso,ip,alive,ports,snmp_sysName,snmp_sysDescr,snmp_sysUpTime,mac,mdns_name\r\n");
    // The reason comes back and is left in the diagnostic log.
    expect_failure_logged(
        dir.path(), (dir / "missing" / "x.csv").string(), "export_discovery_csv failed",
        [](const std::string& path) { return export_discovery_csv(path, {host("1.2.3.4")}); });
}

class DiscoveryPdf : public testing::Test {
  protected:
    void SetUp() override {
        Capabilities caps;
        caps.has_pdf = true;
        set_capabilities(caps);
    }
    // The capabilities outlive a test, so they are cleared again; otherwise later tests would find
    // the PDF writer switched on.
    void TearDown() override { set_capabilities({}); }
    TempDir dir;
};

TEST_F(DiscoveryPdf, BlocksStandWhereTheLayoutPutsThemAndBreakAfterTwenty) {
    std::vector<HostRecord> hosts;
    // Twenty blocks fill the first page, so 21 hosts are the fewest that force a second one.
    for (int i = 1; i <= 21; ++i)
        hosts.push_back(host("198.18.1." + std::to_string(i), {22, 80, 443}));
    hosts[0].mac = "02:00:00:00:00:01";
    const std::string path = (dir / "report.pdf").string();
    ASSERT_TRUE(export_discovery_pdf(path, hosts));

    const auto fonts = run("pdffonts '" + path + "'");
    EXPECT_THAT(fonts, HasSubstr("Helvetica-Bold"));
    EXPECT_THAT(fonts, testing::ContainsRegex("\nHelvetica +Type 1"));
    const auto info = run("pdfinfo '" + path + "'");
    EXPECT_THAT(info, testing::ContainsRegex("Pages: +2"));
    EXPECT_THAT(info, HasSubstr("612 x 792 pts (letter)"));

    const auto text = run("pdftotext -layout '" + path + "' -");
    EXPECT_THAT(text, HasSubstr("Norvane - Discovery Report"));
    EXPECT_THAT(text, testing::ContainsRegex("Generated: [0-9T:.-]+ UTC"));
    // The content streams are not compressed: the exact texts, blanks included, are in the file.
    EXPECT_THAT(read_file(path),
                HasSubstr("(Alive: True  Ports: 22,80,443  MAC: 02:00:00:00:00:01  mDNS: ) Tj"));

    // Baselines: the first block at 692, the twentieth at 692 - 19 * 32 = 84, the 21st at the
    // top of page two, 742 (poppler measures from the top, to the glyphs' lowest point).
    std::map<std::string, Word> first_word;
    // Only the first appearance of each word is kept, so a text that is repeated later cannot move
    // the position being checked.
    for (const auto& w : pdf_words(path))
        if (!first_word.count(w.text)) first_word[w.text] = w;
    const auto near_baseline = [&](const std::string& ip, int page, double y) {
        ASSERT_TRUE(first_word.count(ip)) << ip;
        EXPECT_EQ(first_word[ip].page, page) << ip;
        // PDF heights count from the bottom of a page 792 points high, so y = 692 is expected 100
        // points from the top. The tolerance of 3.5 allows for the part of the glyphs below the
        // baseline and is far smaller than the 32 points between blocks.
        EXPECT_NEAR(first_word[ip].baseline_from_top, 792 - y, 3.5) << ip;
    };
    near_baseline("198.18.1.1", 1, 692);
    near_baseline("198.18.1.20", 1, 84);
    near_baseline("198.18.1.21", 2, 742);
}

TEST_F(DiscoveryPdf, SnmpLineOnlyForRecordsPolled) {
    HostRecord polled = host("198.18.1.10");
    // Only sysName and sysUpTime belong in the PDF line. The description is set here so that its
    // absence from the raw file can be checked.
    polled.snmp = snmp(std::nullopt, "ignored description", std::nullopt);
    HostRecord named = host("198.18.1.11", {443});
    named.snmp = snmp("café-router", std::nullopt, "42");
    const std::string path = (dir / "snmp.pdf").string();
    ASSERT_TRUE(export_discovery_pdf(path, {polled, named, host("198.18.1.12")}));
    const auto raw = read_file(path);
    EXPECT_THAT(raw, HasSubstr("(SNMP sysName: None  sysUpTime: None) Tj"));
    // WinAnsi: the e with acute accent is byte 351 (octal) in the string.
    EXPECT_THAT(raw, HasSubstr("60 620 Td\n(SNMP sysName: caf\\351-router  sysUpTime: 42) Tj"));
    EXPECT_THAT(raw, testing::Not(HasSubstr("ignored description")));
    const auto text = run("pdftotext -layout '" + path + "' -");
    EXPECT_THAT(text, HasSubstr("café-router"));
}

TEST_F(DiscoveryPdf, WithoutTheWriterNothingIsTouched) {
    set_capabilities({});
    const auto path = dir / "none.pdf";
    EXPECT_FALSE(export_discovery_pdf(path.string(), {host("1.2.3.4")}));
    // The export must refuse before it creates the file, so not even an empty one may be left
    // behind.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(DiscoveryPdf, UnwritablePathGivesFalseAndNoFile) {
    expect_failure_logged(
        dir.path(), (dir / "missing" / "r.pdf").string(), "export_discovery_pdf failed",
        [](const std::string& path) { return export_discovery_pdf(path, {host("1.2.3.4")}); });
    // The missing folder must not be created on the way to the failure.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}
