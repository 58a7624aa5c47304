/*
 * Checks three helpers that work on plain numbers and sizes, so no window is created: where a
 * transparent label's text starts, what the editor says when a name is too long, and how big the
 * about box's logo is. Each test compares the returned values with fixed expectations.
 */
#include <gtest/gtest.h>

#include <wx/stattext.h>

#include "QVRConnect/Utf8.h"
#include "app/widgets/EditableTransparentText.h"
#include "app/widgets/TransparentText.h"
#include "app/widgets/VN2AboutDialog.h"

namespace {

// Traced rows: centred text 50 wide in 200 starts at (200 - 50) / 2 = 75; in 201 it is 151 / 2 =
// 75, since the division truncates; an origin of (3, 4) shifts x to 78 while y stays 0. Text as
// wide as or wider than the client starts at 0, and neither left nor right alignment moves it.
TEST(TransparentTextPosition, CentredOnlyWhenNarrowerAndAsked) {
    struct Row {
        const char* what;
        long style;
        wxPoint origin;
        int client_width;
        int text_width;
        wxPoint want;
    };
    const Row rows[] = {
        {"centred, narrower", wxALIGN_CENTRE_HORIZONTAL, {0, 0}, 200, 50, {75, 0}},
        {"centred, odd space truncates", wxALIGN_CENTRE_HORIZONTAL, {0, 0}, 201, 50, {75, 0}},
        {"centred, client origin counts", wxALIGN_CENTRE_HORIZONTAL, {3, 4}, 200, 50, {78, 0}},
        {"centred, as wide as the client", wxALIGN_CENTRE_HORIZONTAL, {0, 0}, 120, 120, {0, 0}},
        {"centred, wider than the client", wxALIGN_CENTRE_HORIZONTAL, {0, 0}, 100, 180, {0, 0}},
        {"left", 0, {0, 0}, 200, 50, {0, 0}},
        {"right-aligned style draws from the left", wxALIGN_RIGHT, {0, 0}, 200, 50, {0, 0}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(TransparentTextPosition(row.style, row.origin, row.client_width, row.text_width), row.want)
            << row.what;
    }
}

// Two different limits show that the number comes from the argument and is not fixed in the text.
TEST(EditableText, LengthMessageNamesTheLimit) {
    EXPECT_EQ(ToUtf8(NameTooLongMessage(30)), "The name can only be 30 characters.");
    EXPECT_EQ(ToUtf8(NameTooLongMessage(12)), "The name can only be 12 characters.");
}

// Each side is divided by 6 with integer division: 418 / 6 = 69 and 497 / 6 = 82, while 5 / 6 = 0
// and 11 / 6 = 1.
TEST(AboutDialog, LogoIsASixthOfEachSide) {
    EXPECT_EQ(AboutLogoSize(wxSize(418, 497)), wxSize(69, 82));
    EXPECT_EQ(AboutLogoSize(wxSize(5, 11)), wxSize(0, 1));
}

}  // namespace
