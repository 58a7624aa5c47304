#pragma once
// The one conversion between the toolkit's strings and the UTF-8 std::string that the model,
// the speakers and the files use. Never through the C locale (ToStdString() without a
// converter, wxConvLibc): a name that the locale cannot spell would silently become "".
#include <string>
#include <string_view>

#include <wx/string.h>

inline std::string ToUtf8(const wxString& text) {
    const wxScopedCharBuffer bytes = text.utf8_str();
    return std::string(bytes.data(), bytes.length());
}

inline wxString FromUtf8(std::string_view text) {
    return wxString::FromUTF8(text.data(), text.size());
}
