/*
 * Reads and writes numbers through std::from_chars and std::to_chars, which never consult a
 * locale. ParseFloat handles white space and the sign itself, and tries a hexadecimal read before
 * the general one. ReadFloat turns its two exceptions into an empty result. The formatters write
 * into stack buffers, and FormatShown only adjusts FormatFixed's text.
 */
#include "QVRConnect/NumberText.h"

#include <cctype>
#include <charconv>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <system_error>

namespace number_text {

namespace {

// The C locale's white space, whatever the user's locale says about other bytes.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

double ParseFloat(const std::string& text) {
    const char* p = text.c_str();
    // strlen stops at the first NUL, so bytes after it are never read.
    const char* end = p + std::strlen(p);
    while (p < end && IsBlank(*p))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    // A second sign, as in "+-3" or "--3", means no number starts here.
    if (p < end && (*p == '+' || *p == '-'))
        throw std::invalid_argument("invalid stof argument");
    float value = 0.0f;
    std::from_chars_result result{p, std::errc::invalid_argument};
    // from_chars takes no "0x" prefix, so the hex read starts after it: "0x1A" gives 26.
    const bool hex = end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
                     (std::isxdigit(static_cast<unsigned char>(p[2])) || p[2] == '.');
    if (hex)
        result = std::from_chars(p + 2, end, value, std::chars_format::hex);
    // When the hex read fails, as for "0x.", the general read takes the leading "0" and stops at
    // the "x".
    if (!hex || result.ec == std::errc::invalid_argument)
        result = std::from_chars(p, end, value, std::chars_format::general);
    if (result.ec == std::errc::invalid_argument)
        throw std::invalid_argument("invalid stof argument");
    if (result.ec == std::errc::result_out_of_range)
        throw std::out_of_range("stof argument out of range");
    // The sign is applied after widening; 0.1 arrives as the nearest float, about 0.100000001.
    return negative ? -static_cast<double>(value) : static_cast<double>(value);
}

std::optional<double> ReadFloat(const std::string& text) {
    try {
        return ParseFloat(text);
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    } catch (const std::out_of_range&) {
        return std::nullopt;
    }
}

std::optional<int> ReadInt(std::string_view text, std::size_t& pos) {
    std::size_t i = pos;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    // from_chars takes a "-" but no "+"; the standard conversions take either (but not "+-").
    if (i + 1 < text.size() && text[i] == '+' && text[i + 1] != '-')
        ++i;
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), value);
    if (ec != std::errc())
        return std::nullopt;
    // pos is set only on success, so a failed read leaves it where it was.
    pos = static_cast<std::size_t>(end - text.data());
    return value;
}

std::optional<int> ReadInt(std::string_view text) {
    std::size_t pos = 0;
    return ReadInt(text, pos);
}

std::string FormatGeneral(double value) {
    char buf[64];
    const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
    return std::string(buf, result.ptr);
}

std::string FormatFixed(double value, int decimals) {
    // Room for the largest double whole: a sign, 309 digits, the point and 17 decimals.
    char buf[1 + (std::numeric_limits<double>::max_exponent10 + 1) + 1 +
             std::numeric_limits<double>::max_digits10];
    // With decimals up to 17, even the largest double fits the buffer.
    const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return std::string(buf, result.ptr);
}

std::string FormatShown(double value, int decimals) {
    std::string text = FormatFixed(value, decimals);
    // "-0.00" holds only a sign, zeros and a point, so the sign is dropped; "-0.01" keeps it.
    if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos)
        text.erase(0, 1);
    return text;
}

}  // namespace number_text
