// The one conversion between wxString and UTF-8 text: whatever the C locale is, every
// character survives the round trip (the C locale's own conversion gives "" for a name it
// cannot spell).
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "QVRConnect/Utf8.h"

namespace {

TEST(Utf8, RoundTripsEveryCharacterUnderTheCLocale) {
    const char* const old = std::setlocale(LC_ALL, nullptr);
    const std::string saved = old ? old : "C";
    std::setlocale(LC_ALL, "C");
    const std::string cases[] = {"", "Left", "Bühne", "µ-Studio ♪", "日本語", std::string("a\0b", 3)};
    for (const std::string& text : cases) {
        const wxString wide = FromUtf8(text);
        EXPECT_EQ(ToUtf8(wide), text);
    }
    EXPECT_EQ(FromUtf8("Bühne").length(), 5u);
    EXPECT_EQ(ToUtf8(wxString(L"\u00B5")), "\xC2\xB5");
    std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
