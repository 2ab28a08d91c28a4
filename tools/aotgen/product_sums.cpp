#include "tools/aotgen/product_sums.h"

#include <cctype>
#include <optional>
#include <regex>
#include <string_view>
#include <vector>

#include "tools/aotgen/code_text.h"

namespace kestle::aotgen {

namespace {

struct FloatStep {
    std::string dest, first, second;
};

std::optional<FloatStep> float_step(std::string_view line, const std::regex& pattern, std::string_view call) {
    // Most lines are not float steps; the search keeps the pass cheap on them.
    if (line.find(call) == std::string_view::npos) return std::nullopt;
    std::cmatch m;
    if (!std::regex_match(line.begin(), line.end(), m, pattern)) return std::nullopt;
    return FloatStep{m[1].str(), m[2].str(), m[3].str()};
}

bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Whether `name` occurs in `line` as a whole word.
bool mentions(std::string_view line, std::string_view name) {
    for (std::size_t at = line.find(name); at != std::string_view::npos; at = line.find(name, at + 1)) {
        const bool starts = at == 0 || !is_name_char(line[at - 1]);
        const bool ends = at + name.size() == line.size() || !is_name_char(line[at + name.size()]);
        if (starts && ends) return true;
    }
    return false;
}

// A line the product may be carried past: a register move that cannot leave
// the code or touch memory, and reads and writes none of the mul's
// registers (its factors stay as they were, and no one sees the product).
bool can_move_past(const std::string& line, const FloatStep& product) {
    static const std::regex register_move(R"([gf]\d+ = [^;]*;)");
    static const std::regex condition(R"(\[\[maybe_unused\]\] const bool taken = [^;]*;)");
    static const std::regex forbidden(R"(\bfast\.|\brt\.|\breturn\b|\bgoto\b|\[&\])");
    if (!std::regex_match(line, register_move) && !std::regex_match(line, condition)) return false;
    if (std::regex_search(line, forbidden)) return false;
    for (const std::string* name : {&product.dest, &product.first, &product.second}) {
        if (mentions(line, *name)) return false;
    }
    return true;
}

// How far past a mul the add that consumes its product is looked for.
constexpr std::size_t kLookAhead = 24;

}  // namespace

std::string join_product_sums(const std::string& body) {
    static const std::regex mul(R"((f\d+) = kestle::vfpu_detail::fpu_mul\((f\d+), (f\d+)\);)");
    static const std::regex add(R"((f\d+) = kestle::vfpu_detail::add\((f\d+), (f\d+)\);)");
    const std::vector<std::string_view> lines = lines_of(body);
    std::vector<std::string> replaced(lines.begin(), lines.end());
    std::vector<bool> dropped(lines.size(), false);
    std::vector<bool> joined(lines.size(), false);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::optional<FloatStep> product = float_step(trimmed(lines[i]), mul, "fpu_mul(");
        if (!product) continue;
        // Depth relative to the mul's line: its own block closes at -1, and
        // leaving the block around that one could skip the add.
        int depth = 0;
        for (std::size_t k = i + 1; k < lines.size() && k <= i + kLookAhead; ++k) {
            const std::string_view t = trimmed(lines[k]);
            if (const std::optional<FloatStep> sum = float_step(t, add, "::add(")) {
                // An add of two products joins the first one only.
                if (joined[k]) break;
                const bool first = sum->first == product->dest;
                const bool second = sum->second == product->dest;
                if (first != second) {
                    const std::string& other = first ? sum->second : sum->first;
                    // Nothing between the two may name the mul's registers,
                    // so only the pair itself can overwrite the first factor.
                    const bool overwrites_factor = product->first == product->dest || product->first == sum->dest;
                    const bool overwrites_other = other == sum->dest;
                    const std::size_t indent = lines[k].size() - t.size();
                    replaced[k] = std::string(indent, ' ') +
                                  format("kestle::vfpu_detail::fpu_mul_add<%s, %s, %s>(%s, %s, %s, %s, %s);",
                                         first ? "true" : "false", overwrites_factor ? "true" : "false",
                                         overwrites_other ? "true" : "false", product->first.c_str(),
                                         product->second.c_str(), other.c_str(), product->dest.c_str(),
                                         sum->dest.c_str());
                    dropped[i] = true;
                    joined[k] = true;
                }
                break;
            }
            if (t == "{") {
                ++depth;
            } else if (t == "}") {
                if (--depth < -1) break;
            } else if (t.substr(0, 2) != "//" && !can_move_past(std::string(t), *product)) {
                break;
            }
        }
    }
    std::string out;
    out.reserve(body.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (dropped[i]) continue;
        out += replaced[i];
        out += '\n';
    }
    if (!body.empty() && body.back() != '\n' && !out.empty()) out.pop_back();
    return out;
}

}  // namespace kestle::aotgen
