// The README's troubleshooting section is keyed by the messages a user
// meets: each one it quotes must be a text the program's sources print, so
// that a reworded message cannot leave the README pointing at nothing.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zorvik::startup {
namespace {

namespace fs = std::filesystem;

// Gathers every string literal from the C++ files under three source folders and looks up each
// quoted text of one README section in them. A small hand-written scanner, string_literals, takes
// one file's text at a time and yields the texts the code holds at run time, while
// troubleshooting_quotes flattens the README's line wrapping so that both sides compare as plain
// strings. A file that cannot be opened reads as empty text, so a missing README gives no quotes
// and fails the check on their number.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The -1 for any other character is what ends the digit loop of a \x escape.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The string literals of a C++ source, escapes decoded, with literals that
// only white space or comments separate joined into one, as the compiler
// joins them.
std::vector<std::string> string_literals(const std::string& source) {
    std::vector<std::string> literals;
    bool joinable = false;  // nothing but blanks since the last literal
    std::size_t i = 0;
    const std::size_t n = source.size();
    while (i < n) {
        const char c = source[i];
        // Comments are tested before quotes, so a quote inside one opens nothing; a literal is
        // consumed whole below, so a // inside it starts no comment. Neither comment branch
        // touches joinable, which lets literals join across them.
        if (c == '/' && i + 1 < n && source[i + 1] == '/') {
            while (i < n && source[i] != '\n') ++i;
        } else if (c == '/' && i + 1 < n && source[i + 1] == '*') {
            const std::size_t end = source.find("*/", i + 2);
            // After a letter or digit the apostrophe is a digit separator, as in 1'000, and must
            // not open a character literal.
            i = end == std::string::npos ? n : end + 2;
        } else if (c == '\'' && (i == 0 || !std::isalnum(static_cast<unsigned char>(source[i - 1])))) {
            for (++i; i < n && source[i] != '\''; ++i) {
                // Steps over the escaped character, so '\'' does not end at its middle quote.
                if (source[i] == '\\') ++i;
            }
            ++i;
            joinable = false;
        } else if (c == '"') {
            std::string text;
            if (i > 0 && source[i - 1] == 'R') {
                // The text between the quote and the parenthesis is the raw literal's delimiter:
                // R"x(a"b)x" ends only at )x", and its backslashes stay as they are.
                const std::size_t open = source.find('(', i);
                const std::string close = ")" + source.substr(i + 1, open - i - 1) + "\"";
                const std::size_t end = source.find(close, open);
                text = source.substr(open + 1, end - open - 1);
                i = end + close.size();
            } else {
                for (++i; i < n && source[i] != '"'; ++i) {
                    if (source[i] != '\\' || i + 1 >= n) {
                        text += source[i];
                        continue;
                    }
                    const char e = source[++i];
                    if (e == 'n') {
                        text += '\n';
                    } else if (e == 't') {
                        text += '\t';
                    } else if (e == 'x') {
                        // Takes as many hex digits as follow, as C++ does: \x41 gives 4 * 16 + 1 =
                        // 65, an A.
                        int value = 0;
                        while (i + 1 < n && hex_value(source[i + 1]) >= 0) value = value * 16 + hex_value(source[++i]);
                        text += static_cast<char>(value);
                    } else {
                        text += e;
                    }
                }
                ++i;
            }
            if (joinable && !literals.empty()) {
                literals.back() += text;
            } else {
                literals.push_back(text);
            }
            joinable = true;
        } else {
            if (!std::isspace(static_cast<unsigned char>(c))) joinable = false;
            ++i;
        }
    }
    return literals;
}

// Every "quoted" text of the README's troubleshooting section.
std::vector<std::string> troubleshooting_quotes(const std::string& readme) {
    const std::size_t start = readme.find("\n## Troubleshooting\n");
    if (start == std::string::npos) return {};
    // Searching from start + 1 passes the section's own heading. A ### subheading does not match,
    // so it stays inside the section.
    const std::size_t end = readme.find("\n## ", start + 1);
    const std::string section = readme.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::vector<std::string> quotes;
    for (std::size_t at = section.find('"'); at != std::string::npos;) {
        const std::size_t close = section.find('"', at + 1);
        if (close == std::string::npos) break;
        // A quote may wrap in the README's text: any run of white space is one blank.
        std::string quote;
        for (const char c : section.substr(at + 1, close - at - 1)) {
            const bool blank = std::isspace(static_cast<unsigned char>(c)) != 0;
            if (!blank) {
                quote += c;
            } else if (!quote.empty() && quote.back() != ' ') {
                // Leading blanks are dropped and a run adds one, so a quote broken before an
                // indented line still matches the unbroken message.
                quote += ' ';
            }
        }
        quotes.push_back(quote);
        at = section.find('"', close + 1);
    }
    return quotes;
}

// The comma and 'x' keep the third literal apart from the first two. Were 1'000 taken for a
// character literal, "three!" would be swallowed with the rest.
TEST(StringLiterals, JoinNeighboursAndDecodeEscapes) {
    const std::string source =
        "a(\"one \" // note\n \"two\\n\", 'x', \"\\\"q\\x41\"); /* \"not\" */ 1'000; f(\"three\" /* c */ \"!\");";
    EXPECT_EQ(string_literals(source), (std::vector<std::string>{"one two\n", "\"qA", "three!"}));
}

TEST(ReadmeTroubleshooting, EveryQuotedMessageIsOneTheProgramPrints) {
    const fs::path root = VOSK_SOURCE_DIR;
    std::vector<std::string> literals;
    for (const char* room : {"profiles", "platform", "runtime"}) {
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root / room)) {
            const fs::path& path = entry.path();
            if (!entry.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".h")) continue;
            for (std::string& literal : string_literals(read_text(path))) literals.push_back(std::move(literal));
        }
    }
    const std::vector<std::string> quotes = troubleshooting_quotes(read_text(root / "README.md"));
    // Without this floor, a renamed heading would leave the loop below nothing to check and the
    // test would pass.
    ASSERT_GE(quotes.size(), 5u) << "the README has no troubleshooting section keyed by messages";
    for (const std::string& quote : quotes) {
        bool found = false;
        // A quote may be part of a message, but must lie within one joined literal; text put
        // together at run time from several is not found.
        for (const std::string& literal : literals) found = found || literal.find(quote) != std::string::npos;
        EXPECT_TRUE(found) << "the README quotes a message the program does not print: \"" << quote << "\"";
    }
}

}  // namespace
}  // namespace zorvik::startup
