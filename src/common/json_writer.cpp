#include "common/json_writer.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/number_format.h"
#include "common/output_file.h"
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

std::string json_text(const nlohmann::ordered_json& value) {
    using nlohmann::ordered_json;
    switch (value.type()) {
        case ordered_json::value_t::object: {
            std::string out = "{";
            bool first = true;
            for (const auto& [key, member] : value.items()) {
                if (!first) out += ", ";
                first = false;
                out += json_quote(key) + ": " + json_text(member);
            }
            return out + "}";
        }
        case ordered_json::value_t::array: {
            std::string out = "[";
            for (std::size_t i = 0; i < value.size(); ++i)
                out += (i ? ", " : "") + json_text(value[i]);
            return out + "]";
        }
        case ordered_json::value_t::string:
            return json_quote(value.get_ref<const std::string&>());
        case ordered_json::value_t::number_float:
            return shortest_decimal(value.get<double>());
        case ordered_json::value_t::boolean:
            return value.get<bool>() ? "true" : "false";
        case ordered_json::value_t::null:
            return "null";
        default:  // whole numbers
            return value.dump();
    }
}

std::string log_text(const nlohmann::ordered_json& value) {
    using nlohmann::ordered_json;
    switch (value.type()) {
        case ordered_json::value_t::object: {
            std::string out = "{";
            bool first = true;
            for (const auto& [key, member] : value.items()) {
                if (!first) out += ", ";
                first = false;
                out += quoted_text(key) + ": " + log_text(member);
            }
            return out + "}";
        }
        case ordered_json::value_t::array: {
            std::string out = "[";
            for (std::size_t i = 0; i < value.size(); ++i)
                out += (i ? ", " : "") + log_text(value[i]);
            return out + "]";
        }
        case ordered_json::value_t::string:
            return quoted_text(value.get_ref<const std::string&>());
        case ordered_json::value_t::number_float:
            return shortest_decimal(value.get<double>());
        case ordered_json::value_t::boolean:
            return value.get<bool>() ? "True" : "False";
        case ordered_json::value_t::null:
            return "None";
        default:
            return value.dump();
    }
}

Status write_file_atomically(const std::string& path, const std::string& content) {
    const std::string temp = path + ".tmp";
    if (Status written = write_whole_file(temp, content); !written) return written;
    std::error_code ec;
    std::filesystem::rename(utf8_path(temp), utf8_path(path), ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(utf8_path(temp), ignored);
        return Failure{"cannot replace '" + path + "': " + ec.message()};
    }
    return {};
}
