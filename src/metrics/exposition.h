#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A page in the text form a Prometheus server scrapes (version 0.0.4): each family's "# HELP"
// and "# TYPE" lines, then its samples. Label values and help texts are escaped as the format
// says; names are the caller's and must already be valid.
class Exposition {
  public:
    using Labels = std::vector<std::pair<std::string_view, std::string_view>>;

    // Starts a family; its samples follow. `type` is "gauge" or "counter".
    void family(std::string_view name, std::string_view type, std::string_view help);
    void sample(std::string_view name, const Labels& labels, double value);
    void sample(std::string_view name, double value) { sample(name, {}, value); }

    const std::string& text() const { return text_; }
    std::string take() { return std::move(text_); }
    void reserve(std::size_t bytes) { text_.reserve(bytes); }

  private:
    std::string text_;
};

// The media type of the page.
inline constexpr const char* EXPOSITION_CONTENT_TYPE = "text/plain; version=0.0.4; charset=utf-8";

// A label value as the format writes it between its quotes: backslash, double quote and line
// feed escaped.
std::string exposition_label_value(std::string_view value);

// A sample value: whole numbers in plain digits, others in the shortest form that reads back
// the same, NaN and the infinities as the format names them.
std::string exposition_number(double value);
