#include "QVRConnect/SpeakerWire.h"

#include <cctype>
#include <charconv>
#include <stdexcept>
#include <type_traits>

template <typename Number>
Number ParseLeadingNumber(std::string_view text) {
    // The names of the standard conversions this one stands in for, in its exceptions.
    const char* const name = std::is_integral_v<Number> ? "stoi" : "stod";
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    // from_chars takes no "+", the standard conversions do (but not "+-").
    if (i < text.size() && text[i] == '+' && i + 1 < text.size() && text[i + 1] != '-')
        ++i;
    Number value{};
    const auto result = std::from_chars(text.data() + i, text.data() + text.size(), value);
    if (result.ec == std::errc::invalid_argument)
        throw std::invalid_argument(name);
    if (result.ec == std::errc::result_out_of_range)
        throw std::out_of_range(name);
    return value;
}

template int ParseLeadingNumber<int>(std::string_view text);
template double ParseLeadingNumber<double>(std::string_view text);
