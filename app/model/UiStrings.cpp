// The table lives in the header (inline constants, see there); the texts made from values
// are here.
#include "app/model/UiStrings.h"

#include "QVRConnect/NumberText.h"

namespace UiStrings {

wxString RangeHint(double low, double high, const std::string& unit) {
    std::string text = "Enter a value between " + number_text::FormatGeneral(low) + " and " +
                       number_text::FormatGeneral(high);
    if (!unit.empty())
        text += " " + unit;
    return FromUtf8(text + ".");
}

}  // namespace UiStrings
