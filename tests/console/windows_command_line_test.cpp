#include "console/windows_command_line.h"

#include <gtest/gtest.h>

namespace {

// Splits arguments after the program name the way CommandLineToArgvW does.
std::vector<std::string> parse_arguments(const std::string& line) {
    std::vector<std::string> args;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size()) break;
        std::string arg;
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            std::size_t backslashes = 0;
            while (i < line.size() && line[i] == '\\') ++backslashes, ++i;
            if (i < line.size() && line[i] == '"') {
                arg.append(backslashes / 2, '\\');
                if (backslashes % 2) {
                    arg += '"';
                } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                    arg += '"';  // "" inside quotes is a literal quote
                    ++i;
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                arg.append(backslashes, '\\');
                if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t')))
                    arg += line[i++];
            }
        }
        args.push_back(arg);
    }
    return args;
}

}  // namespace

TEST(WindowsCommandLine, EveryTargetComesBackAsOneUnchangedArgument) {
    for (const std::string target : {
             "host.example",
             "",
             "two words",
             "tab\there",
             R"(quote"inside)",
             R"("quoted")",
             R"(trailing\)",
             R"(trailing\\)",
             R"(back\"slash)",
             R"(C:\path with space\)",
             R"(a & b | c > d < e ^ f %PATH% !x!)",
             "\\\\server\\share",
             R"(\\"\\)",
         }) {
        const std::string line = windows_command_line({"ping", "-n", "20", target});
        const auto args = parse_arguments(line.substr(line.find(' ') + 1));
        ASSERT_EQ(args.size(), 3u) << line;
        EXPECT_EQ(args[2], target) << line;
    }
}

TEST(WindowsCommandLine, PlainArgumentsStayUnquoted) {
    EXPECT_EQ(windows_command_line({"tracert", "-d", "10.0.0.1"}), "tracert -d 10.0.0.1");
    EXPECT_EQ(quote_windows_argument(""), "\"\"");
    EXPECT_EQ(quote_windows_argument("a b"), "\"a b\"");
    EXPECT_EQ(quote_windows_argument(R"(a\b)"), R"(a\b)");
    EXPECT_EQ(quote_windows_argument(R"(a b\)"), R"("a b\\")");
}
