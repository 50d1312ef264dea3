#include "common/json_writer.h"

#include <cstdio>
#include <system_error>

#include "common/number_format.h"
#include "common/text.h"

namespace {

void append_u16(std::string& out, unsigned unit) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u%04x", unit);
    out += buf;
}

// Decodes one code point of valid UTF-8 at `i` and advances past it.
unsigned next_code_point(std::string_view s, std::size_t& i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned c = b(i);
    if (c < 0x80) return ++i, c;
    const std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    unsigned cp = c & (0xFF >> (len + 1));
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (b(i + k) & 0x3F);
    i += len;
    return cp;
}

}  // namespace

std::string json_quote(std::string_view raw) {
    const std::string text = sanitize_utf8(raw);
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const unsigned cp = next_code_point(text, i);
        switch (cp) {
            case '"':
                out += "\\\"";
                continue;
            case '\\':
                out += "\\\\";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\b':
                out += "\\b";
                continue;
            case '\f':
                out += "\\f";
                continue;
            default:
                break;
        }
        if (cp < 0x20 || (cp > 0x7F && cp < 0x10000)) {
            append_u16(out, cp);
        } else if (cp >= 0x10000) {
            const unsigned v = cp - 0x10000;
            append_u16(out, 0xD800 + (v >> 10));
            append_u16(out, 0xDC00 + (v & 0x3FF));
        } else {
            out += static_cast<char>(cp);
        }
    }
    return out + "\"";
}

std::string json_string_array(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += json_quote(items[i]);
    }
    return out + "]";
}

namespace {

// How one written form spells texts and the three literal values.
struct ValueStyle {
    std::string (*quote)(std::string_view);
    const char* yes;
    const char* no;
    const char* none;
};

std::string written(const nlohmann::ordered_json& value, const ValueStyle& style) {
    using nlohmann::ordered_json;
    switch (value.type()) {
        case ordered_json::value_t::object: {
            std::string out = "{";
            for (const auto& [key, member] : value.items())
                out +=
                    (out.size() > 1 ? ", " : "") + style.quote(key) + ": " + written(member, style);
            return out + "}";
        }
        case ordered_json::value_t::array: {
            std::string out = "[";
            for (std::size_t i = 0; i < value.size(); ++i)
                out += (i ? ", " : "") + written(value[i], style);
            return out + "]";
        }
        case ordered_json::value_t::string:
            return style.quote(value.get_ref<const std::string&>());
        case ordered_json::value_t::number_float:
            return shortest_decimal(value.get<double>());
        case ordered_json::value_t::boolean:
            return value.get<bool>() ? style.yes : style.no;
        case ordered_json::value_t::null:
            return style.none;
        default:  // whole numbers
            return value.dump();
    }
}

}  // namespace

std::string json_text(const nlohmann::ordered_json& value) {
    return written(value, {json_quote, "true", "false", "null"});
}

std::string log_text(const nlohmann::ordered_json& value) {
    return written(value, {quoted_text, "True", "False", "None"});
}
