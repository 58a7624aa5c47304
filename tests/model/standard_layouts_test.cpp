/*
 * Checks the standard layout table against fixed expectations: ten layouts in a set order, their
 * names through GetConfigNames and FindStandardLayout, how many locations each holds, which one
 * allows adding, and each location's name, offsets, shape and colours. The tests read configs
 * directly and compare with exact equality, so any change to a layout's order, count, offsets or
 * colours must be mirrored here.
 */
#include "QVRConnect/Utf8.h"
#include "app/model/StandardLayouts.h"

#include <gtest/gtest.h>

#include <locale>
#include <ostream>
#include <sstream>
#include <string>

namespace {

// One index i serves configs, GetConfigNames and FindStandardLayout at once, so all three must
// list the layouts in the same order.
TEST(StandardLayouts, TenLayoutsNamedInOrder) {
    const char* names[] = {"Stereo", "Quadraphonic", "5.1",   "5.1.2", "7.1",
                           "7.1.2",  "7.1.4",        "9.1.4", "9.1.6", "Custom"};
    // These sum to 2+4+6+8+8+10+12+14+16+1 = 81, the total checked after the loop.
    const std::size_t counts[] = {2, 4, 6, 8, 8, 10, 12, 14, 16, 1};
    ASSERT_EQ(configs.size(), 10u);
    ASSERT_EQ(GetConfigNames().size(), 10u);
    std::size_t total = 0;
    for (std::size_t i = 0; i < configs.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(ToUtf8(GetConfigNames()[i]), names[i]);
        EXPECT_EQ(configs[i]->speakers.size(), counts[i]);
        EXPECT_EQ(configs[i]->AllowAdd, i == 9) << "only Custom lets the user add locations";
        EXPECT_EQ(FindStandardLayout(names[i]), i);
        total += configs[i]->speakers.size();
    }
    EXPECT_EQ(total, 81u);
    // The same address on two calls shows GetConfigNames hands back one stored list rather than
    // building a new one each time.
    EXPECT_EQ(&GetConfigNames(), &GetConfigNames());
    EXPECT_FALSE(FindStandardLayout("").has_value());
    // FindStandardLayout matches case exactly: "stereo" does not find "Stereo", and an empty name
    // finds nothing.
    EXPECT_FALSE(FindStandardLayout("stereo").has_value());
}

TEST(StandardLayouts, SurroundFormatsEndWithOneSquareLfe) {
    for (std::size_t i = 0; i < configs.size(); ++i) {
        SCOPED_TRACE(ToUtf8(GetConfigNames()[i]));
        const auto& speakers = configs[i]->speakers;
        int lfe_count = 0;
        for (const SpeakerPosInfo& pos : speakers) {
            EXPECT_EQ(pos.Angle, 0.0) << pos.Name;
            const bool lfe = pos.Type == SpeakerType::LFE;
            lfe_count += lfe;
            EXPECT_EQ(pos.Name == "LFE", lfe);
            // Shape 0 belongs to the subwoofer alone; every other location has shape 1, and no
            // location is rotated.
            EXPECT_EQ(pos.Shape, lfe ? 0 : 1) << pos.Name;
            if (lfe) {
                EXPECT_EQ(pos.Colors, ThemeColours::LfeColours);
                EXPECT_EQ(pos.WidthOffset, 0.5);
                EXPECT_EQ(pos.HeightOffset, 0.3);
            }
        }
        // Indices 2 through 8 are 5.1 through 9.1.6; Stereo, Quadraphonic and Custom have no
        // subwoofer, so they expect a count of zero.
        const bool surround = i >= 2 && i <= 8;
        EXPECT_EQ(lfe_count, surround ? 1 : 0);
        if (surround) {
            EXPECT_EQ(speakers.back().Name, "LFE");
            EXPECT_EQ(speakers[0].Name, "L");
            EXPECT_EQ(speakers[1].Name, "C");
            EXPECT_EQ(speakers[2].Name, "R");
        }
    }
}

// Every location of every layout, in order, as "name width height colours" with F front,
// W wide, T top, L subwoofer.
TEST(StandardLayouts, EveryLocationInOrder) {
    const char* front = "L .2 .1 F  C .5 .1 F  R .8 .1 F  ";
    const std::string expected[] = {
        "L .2 .2 F  R .8 .2 F",
        "L .2 .2 F  R .8 .2 F  LR .2 .8 F  RR .8 .8 F",
        front + std::string("LS .1 .8 W  RS .9 .8 W  LFE .5 .3 L"),
        front + std::string("LS .1 .8 W  RS .9 .8 W  LTF .25 .4 T  RTF .75 .4 T  LFE .5 .3 L"),
        front + std::string("LSS .1 .5 W  RSS .9 .5 W  LRS .1 .8 W  RRS .9 .8 W  LFE .5 .3 L"),
        front +
            std::string("LF .25 .33 T  RF .75 .33 T  LSS .1 .53 W  RSS .9 .53 W  LRS .1 .8 W  RRS .9 .8 W  "
                        "LFE .5 .3 L"),
        front +
            std::string("LSS .1 .53 W  RSS .9 .53 W  LRS .1 .8 W  RRS .9 .8 W  LTF .25 .33 T  RTF .75 .33 T  "
                        "LTR .3 .9 T  RTR .7 .9 T  LFE .5 .3 L"),
        front + std::string("LW .1 .3 W  RW .9 .3 W  LSS .1 .53 W  RSS .9 .53 W  LRS .1 .8 W  RRS .9 .8 W  "
                            "LTF .3 .33 T  RTF .7 .33 T  LTR .3 .9 T  RTR .7 .9 T  LFE .5 .3 L"),
        front +
            std::string("LW .1 .3 W  RW .9 .3 W  LSS .1 .53 W  RSS .9 .53 W  LRS .1 .76 W  RRS .9 .76 W  "
                        "LTF .3 .33 T  RTF .7 .33 T  LTC .3 .53 T  RTC .7 .53 T  LTR .3 .8 T  RTR .7 .8 T  "
                        "LFE .5 .3 L"),
        "New .5 .2 F",
    };
    ASSERT_EQ(configs.size(), std::size(expected));
    for (std::size_t i = 0; i < configs.size(); ++i) {
        SCOPED_TRACE(expected[i]);
        std::istringstream in(expected[i]);
        // The classic locale makes ".2" read with a dot as the decimal point, whatever the global
        // locale is.
        in.imbue(std::locale::classic());
        std::string name, colours;
        double width = 0, height = 0;
        std::size_t k = 0;
        // Reads groups of four until the stream runs out; k counts matched locations, and the
        // assertion stops before indexing past the layout.
        while (in >> name >> width >> height >> colours) {
            ASSERT_LT(k, configs[i]->speakers.size());
            const SpeakerPosInfo& pos = configs[i]->speakers[k++];
            EXPECT_EQ(pos.Name, name);
            EXPECT_EQ(pos.WidthOffset, width) << name;
            EXPECT_EQ(pos.HeightOffset, height) << name;
            // Any letter other than F, W or T falls through to the subwoofer colours.
            const SpeakerColours& want = colours == "F"   ? ThemeColours::FrontColours
                                         : colours == "W" ? ThemeColours::WideColours
                                         : colours == "T" ? ThemeColours::TopColours
                                                          : ThemeColours::LfeColours;
            EXPECT_EQ(pos.Colors, want) << name;
        }
        // Catches a layout that has more locations than its string lists.
        EXPECT_EQ(k, configs[i]->speakers.size());
    }
}

}  // namespace
