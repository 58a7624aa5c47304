// The pop-ups' arithmetic: delay in three units, the trim rounding, standby boxes, names and
// placement. Expected values are worked by hand from the stated formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/popups/PopupMath.h"
#include "support/test_support.h"

using namespace popup_math;

namespace {

// 1e70 ms, and its feet and metres, as the doubles hold them.
const std::string kBigMs = "10000000000000000725314363815292351261583744096465219555182101554790400";
const std::string kBigFeet = "11253280799999999925711046551251986691298605272730579273267361796325376";
const std::string kBigMeters = "3430000000000000516969546440175826695433953976391677440706807215423488";

struct DelayFormatCase {
    double ms;
    std::string ms_text, feet_text, meters_text, feet_editing;
};

TEST(DelayFormat, ShowsTheThreeUnits) {
    const DelayFormatCase cases[] = {
        {0.0, "0.00 ms", "0 ft, 0 inches", "0.00 meters", "0' 0\""},
        {1.15, "1.15 ms", "1 ft, 3 inches", "0.39 meters", "1' 3\""},
        {2.0, "2.00 ms", "2 ft, 3 inches", "0.69 meters", "2' 3\""},  // 2.25066 ft; 0.686 m
        {12.0, "12.00 ms", "13 ft, 6 inches", "4.12 meters", "13' 6\""},
        // A negative value that rounds to zero shows plain zero; one that does not keeps its sign.
        {-0.0, "0.00 ms", "0 ft, 0 inches", "0.00 meters", "0' 0\""},
        {-0.004, "0.00 ms", "0 ft, 0 inches", "0.00 meters", "0' 0\""},
        {-0.005, "-0.01 ms", "0 ft, 0 inches", "0.00 meters", "0' 0\""},
        {-1.0, "-1.00 ms", "-1 ft, -1 inches", "-0.34 meters", "-1' -1\""},
        // Far beyond any delay, and still shown whole.
        {1e70, kBigMs + ".00 ms", kBigFeet + " ft, 0 inches", kBigMeters + ".00 meters", kBigFeet + "' 0\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(FormatDelayMs(c.ms), c.ms_text);
        EXPECT_EQ(FormatDelayFeet(c.ms), c.feet_text);
        EXPECT_EQ(FormatDelayMeters(c.ms), c.meters_text);
        EXPECT_EQ(FormatFeetForEditing(c.ms), c.feet_editing);
    }
}

struct DelayEntryCase {
    const char* text;
    std::optional<int> slider;  // nothing: refused
    double ms;                  // when taken
};

TEST(DelayEntry, MsBoxTakesZeroToTwelve) {
    const DelayEntryCase cases[] = {
        {"1.15", 115, 1.15},  // single precision: 1.15f x 100 is 115, not 114
        {"0", 0, 0.0},
        {"12", 1200, 12.0},
        {"12.5", std::nullopt, 0},
        {"-0.01", std::nullopt, 0},
        {"", std::nullopt, 0},
        {"abc", std::nullopt, 0},
        {" 2.5 ms", 250, 2.5},
        {"1e40", std::nullopt, 0},
        {"nan", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto entry = DelayFromMsText(c.text);
        ASSERT_EQ(entry.has_value(), c.slider.has_value());
        if (entry) {
            EXPECT_EQ(entry->slider, *c.slider);
            EXPECT_NEAR(entry->ms, c.ms, 1e-6);
        }
    }
}

TEST(DelayEntry, MetersBoxTakesWhatStaysWithinTwelveMs) {
    const DelayEntryCase cases[] = {
        {"4.11", 1198, 11.9825},    // 4.11 / 343 x 1000
        {"4.12", std::nullopt, 0},  // 12.0117 ms, although the hint names 4.12
        {"0", 0, 0.0},
        {"-1", std::nullopt, 0},
        {"x", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto entry = DelayFromMetersText(c.text);
        ASSERT_EQ(entry.has_value(), c.slider.has_value());
        if (entry) {
            EXPECT_EQ(entry->slider, *c.slider);
            EXPECT_NEAR(entry->ms, c.ms, 1e-4);
        }
    }
}

TEST(DelayEntry, FeetBoxNeedsBothMarksAndStaysWithinTwelveMs) {
    const DelayEntryCase cases[] = {
        {"1' 1\"", 99, 0.99970},        // (1.5 / 12 + 1) / 1125.32808 x 1000
        {"0' 0\"", 3, 0.03703},         // (0.5 / 12) / 1125.32808 x 1000
        {" 13' 5\"", 1195, 11.95948},   // (5.5 / 12 + 13) / 1125.32808 x 1000
        {"13 ' 5\"", std::nullopt, 0},  // the foot mark must follow the number
        {"1' 1", std::nullopt, 0},      // no inch mark
        {"1 1\"", std::nullopt, 0},     // no foot mark
        {"13' 6\"", std::nullopt, 0},   // 12.0333 ms: beyond what the speaker takes
        {"-1' 0\"", std::nullopt, 0},
        {"", std::nullopt, 0},
        {"1'1\"", 99, 0.99970},      // no blank needed
        {"\t1'\t1\"", 99, 0.99970},  // a tab is a blank
        {"01' 01\"", 99, 0.99970},   // leading zeros
        {"+1' 1\"", 99, 0.99970},    // a sign, as the C library reads a whole number
        {"1' +1\"", 99, 0.99970},
        {"\n1' 1\"", 99, 0.99970},      // any white space
        {"1.5' 1\"", std::nullopt, 0},  // whole feet only
        {"1e1' 1\"", std::nullopt, 0},
        {"1,5' 1\"", std::nullopt, 0},
        {"1' -1\"", 85, 0.85160},  // (-0.5 / 12 + 1) / 1125.32808 x 1000: taken as it is
        {"99999999999' 0\"", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto entry = DelayFromFeetText(c.text);
        ASSERT_EQ(entry.has_value(), c.slider.has_value());
        if (entry) {
            EXPECT_EQ(entry->slider, *c.slider);
            EXPECT_NEAR(entry->ms, c.ms, 1e-4);
        }
    }
}

TEST(DelaySlider, TruncatesAndStaysInRange) {
    EXPECT_EQ(DelayToSlider(0.9997), 99);
    EXPECT_EQ(DelayToSlider(11.999), 1199);
    EXPECT_EQ(DelayToSlider(13.0), 1200);
    EXPECT_EQ(DelayToSlider(-1.0), 0);
    EXPECT_DOUBLE_EQ(SliderToDelay(115), 1.15);
}

struct TrimCase {
    const char* text;
    std::optional<double> db;
};

TEST(TrimEntry, RoundsToHalfDecibels) {
    const TrimCase cases[] = {
        {"1.2", 1.0},
        {"1.35", 1.5},
        {"-1.1", -1.0},
        {"-1.2", -1.5},
        {"0.3", 0.5},
        {"1.3", 1.0},  // 1.3f lies just below 1.3
        {"1.8", 1.5},  // 1.8f x 10 is 17.99...: the tenths digit read is 7
        {"1.9", 2.0},
        {"-1.7", -2.0},
        {"6", 6.0},
        {"-12", -12.0},
        {"0", 0.0},
        {"6.5", std::nullopt},
        {"-12.5", std::nullopt},
        {"", std::nullopt},
        {"dB", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto db = TrimFromText(c.text);
        ASSERT_EQ(db.has_value(), c.db.has_value());
        if (db) {
            EXPECT_DOUBLE_EQ(*db, *c.db);
        }
    }
}

TEST(TrimSlider, HalfDecibelSteps) {
    EXPECT_DOUBLE_EQ(TrimSliderToDb(-24), -12.0);
    EXPECT_DOUBLE_EQ(TrimSliderToDb(3), 1.5);
    EXPECT_EQ(TrimToSlider(-1.5), -3);
    EXPECT_EQ(TrimToSlider(20.0), 12);
    EXPECT_EQ(FormatTrim(-12.0, true), "-12.0 dB");
    EXPECT_EQ(FormatTrim(-1.5, false), "-1.5");
    EXPECT_EQ(FormatTrim(-0.0, true), "0.0 dB");
    EXPECT_EQ(FormatTrim(-0.04, false), "0.0");
    EXPECT_EQ(FormatTrim(-0.05, false), "-0.1");  // a little beyond -0.05 in binary
}

struct AnyDoubleCase {
    const char* what;
    double value;
    double rounded;  // RoundTrim
    int trim_slider;
    int delay_slider;
};

// What a speaker or a file hands over may be any double: each rule gives a defined value for
// it (a trim of -1e300 or 1e19 overflowed the 64-bit integer the rounding used).
TEST(NumberToSlider, DefinedForEveryDouble) {
    const double inf = std::numeric_limits<double>::infinity();
    const double max = std::numeric_limits<double>::max();
    const AnyDoubleCase cases[] = {
        {"in range", -3.3, -3.5, -7, 0},
        {"no number", std::numeric_limits<double>::quiet_NaN(), 0, 0, 0},
        {"plus infinity", inf, inf, 12, 1200},
        {"minus infinity", -inf, -inf, -24, 0},
        {"1e300", 1e300, 1e300, 12, 1200},
        {"-1e300", -1e300, -1e300, -24, 0},
        {"1e19, beyond 64-bit integers in tenths", 1e19, 1e19, 12, 1200},
        {"-1e19", -1e19, -1e19, -24, 0},
        {"the largest double", max, max, 12, 1200},
        {"the lowest double", -max, -max, -24, 0},
        {"just below 1e15", 999999999999999.3, 999999999999999.0, 12, 1200},
        {"the smallest positive double", std::numeric_limits<double>::denorm_min(), 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RoundTrim(c.value), c.rounded);
        EXPECT_EQ(TrimToSlider(c.value), c.trim_slider);
        EXPECT_EQ(DelayToSlider(c.value), c.delay_slider);
    }
}

TEST(StripUnits, KeepsDigitsSignAndPoint) {
    EXPECT_EQ(StripUnits("1.50 ms"), "1.50");
    EXPECT_EQ(StripUnits("-3.5 dB"), "-3.5");
    EXPECT_EQ(StripUnits("0.39 meters"), "0.39");
    EXPECT_EQ(DigitsOnly("1 h 30"), "130");
}

struct StandbyCase {
    const char* hours;
    const char* minutes;
    int current;
    int expected;
};

TEST(Standby, BoxesGiveFiveToOneHundredTwentyMinutes) {
    const StandbyCase cases[] = {
        {"1", "30", 60, 90},          {"0", "75", 60, 75}, {"0", "3", 60, 5},
        {"3", "0", 60, 120},          {"", "30", 60, 60},  // empty box: the slider keeps its value
        {"99999999999", "0", 45, 45},                      // beyond 32 bits: unreadable
        {"2147483647", "0", 45, 120},                      // readable, then limited
        {" 1", "5x", 60, 65},                              // blanks skipped, reading stops at a letter
        {"1", "-30", 60, 30},                              // a minus sign is read
        {"+1", "30", 60, 90},                              // and a plus sign
        {"\n1", "30", 60, 90},                             // any white space is skipped
        {"1.9", "30", 60, 90},                             // reading stops at the point
        {"1e2", "0", 45, 60},                              // and at an exponent
        {"-0", "45", 60, 45},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.hours) + "|" + c.minutes);
        EXPECT_EQ(StandbyFromBoxes(c.hours, c.minutes, c.current), c.expected);
    }
    EXPECT_EQ(ClampStandby(0), 5);
    EXPECT_EQ(ClampStandby(200), 120);
    EXPECT_EQ(StandbyToHoursMinutes(90), std::make_pair(1, 30));
    EXPECT_EQ(StandbyToHoursMinutes(120), std::make_pair(2, 0));
}

// Beside the Standby box a time shows as the pop-up would open with it: a speaker that reports
// one beyond 5 to 120 minutes (or a negative one) shows the nearest end.
TEST(Standby, ShownAsThePopUpHasIt) {
    const std::pair<long long, const char*> cases[] = {
        {5, "0:05"},
        {65, "1:05"},
        {90, "1:30"},
        {120, "2:00"},
        {125, "2:00"},
        {4, "0:05"},
        {0, "0:05"},
        {-5, "0:05"},
        {std::numeric_limits<int>::max(), "2:00"},
        {std::numeric_limits<int>::min(), "0:05"},
        {std::numeric_limits<long long>::max(), "2:00"},
        {std::numeric_limits<long long>::min(), "0:05"},
    };
    for (const auto& [minutes, shown] : cases)
        EXPECT_EQ(FormatStandby(minutes), shown) << minutes;
}

struct NameCase {
    std::string name;
    NameKind kind;
    NameProblem expected;
};

TEST(Names, OneToTwelveCharactersThatCanTravel) {
    const NameCase cases[] = {
        {"Left", NameKind::Speaker, NameProblem::None},
        {"ABCDEFGHIJKL", NameKind::Speaker, NameProblem::None},
        {"ABCDEFGHIJKLM", NameKind::Speaker, NameProblem::Length},
        {"", NameKind::Speaker, NameProblem::Length},
        {"\xC3\xA9t\xC3\xA9 gauche12", NameKind::Speaker, NameProblem::None},  // 12 code points, 14 bytes
        {"a;b", NameKind::Speaker, NameProblem::WireText},
        {"myQVRbox", NameKind::Speaker, NameProblem::WireText},
        {std::string("a\0b", 3), NameKind::Speaker, NameProblem::WireText},
        {"a,b", NameKind::Speaker, NameProblem::None},
        {"a,b", NameKind::Preset, NameProblem::WireText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CheckName(c.name, c.kind), c.expected);
    }
}

// Names are counted in code points; every byte that is not part of a strict UTF-8 sequence
// counts one, as the speaker-text and configuration rules see it.
TEST(Names, CountCodePointsByTheStrictUtf8Rule) {
    const std::vector<std::pair<std::string, std::size_t>> cases = {
        {"", 0},
        {"Left", 4},
        {"\xC3\xA9t\xC3\xA9", 3},  // two-byte sequences
        {"\xE2\x82\xAC", 1},       // three bytes
        {"\xF0\x9F\x8E\xB5", 1},   // four bytes
        {"\x80", 1},               // a stray continuation byte
        {"\xC3", 1},               // a cut sequence
        {"\xE2\x82", 2},           // a cut sequence: each byte alone
        {"\xC0\x80", 2},           // an overlong form
        {"\xE0\x80\x80", 3},       // an overlong form
        {"\xED\xA0\x80", 3},       // a surrogate
        {"\xF4\x90\x80\x80", 4},   // above U+10FFFF
        {"\xF5\x80\x80\x80", 4},   // a lead byte never used
        {"\xF8\x80", 2},
        {"\xFF", 1},
        {"a\xED\xA0\x80\xC3\xA9", 5},
    };
    for (const auto& [text, count] : cases)
        EXPECT_EQ(CountCodePoints(text), count) << vn2test::Visible(text);
    // A name of twelve surrogates is 36 bytes that are not UTF-8: too long.
    std::string surrogates;
    for (int i = 0; i < 12; ++i)
        surrogates += "\xED\xA0\x80";
    EXPECT_EQ(CheckName(surrogates, NameKind::Speaker), NameProblem::Length);
}

struct PlacementCase {
    wxPoint point;
    wxPoint expected;
};

TEST(Placement, PopUpNearTheBottomMovesUp) {
    const wxRect area(0, 0, 1600, 1000);  // last row 999
    const wxSize rename(388, RenamePopupHeight);
    const PlacementCase cases[] = {
        {{100, 100}, {100, 100}},
        {{100, 801}, {100, 801}},  // 801 + 198 = 999: fits on the last row
        {{100, 802}, {100, 801}},  // one row too low: moved up to end one row above the last
        {{100, 990}, {100, 801}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point.y);
        EXPECT_EQ(AdjustStartPoint(area, c.point, rename), c.expected);
    }
    EXPECT_EQ(AdjustStartPoint(wxRect(0, 30, 1600, 970), wxPoint(7, 900), wxSize(388, 220)), wxPoint(7, 779));
}

TEST(Placement, PopUpNearTheRightEdgeMovesLeft) {
    const wxRect area(0, 0, 1280, 800);  // last column 1279
    const wxSize rename(388, RenamePopupHeight);
    const PlacementCase cases[] = {
        {{100, 100}, {100, 100}},
        {{891, 100}, {891, 100}},   // 891 + 388 = 1279: ends one column before the last
        {{892, 100}, {891, 100}},   // one column too far: moved left
        {{1000, 700}, {891, 601}},  // the EQ name pop-up's button near the bottom right corner
        {{1300, 100}, {891, 100}},  // a point past the edge
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point.x);
        EXPECT_EQ(AdjustStartPoint(area, c.point, rename), c.expected);
    }
    // Wider than the area: it starts at the area's left edge.
    EXPECT_EQ(AdjustStartPoint(wxRect(40, 0, 300, 800), wxPoint(100, 10), wxSize(388, 198)), wxPoint(40, 10));
}

}  // namespace
