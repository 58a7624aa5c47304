/*
 * Tests the configuration file's reading and writing: the exact compact JSON the writer produces,
 * that numbers and texts take the form Boost.JSON's own serialiser gives, how the reader refuses
 * malformed or mistyped input, and how it brings out-of-range values into range while naming each
 * location it changed. Most tests start from kGolden, a hand-written document, and GoldenConfig,
 * the same configuration in memory, and derive variants by text substitution through Replace,
 * WithOptional, WithFirstBand and WithScenes. Two parameterised tables list read cases by their
 * outcome and out-of-range cases by the notes the reader makes. The save tests check that a failed
 * or refused save leaves the previous file and no temporary file behind, and that a save keeps
 * permissions and follows a symlink.
 */
#include "QVRConnect/Utf8.h"
#include "app/model/ConfigFile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include <boost/json.hpp>
#include <boost/system/system_error.hpp>

#include "app/model/StandardLayouts.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Joins `times` copies of `item` with commas and no comma before the first, so Repeat("x", 3)
// gives "x,x,x" and a count of zero gives an empty string.
std::string Repeat(const std::string& item, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += (i ? "," : "") + item;
    return out;
}

// The worked example, written out by hand: configuration "Studio" with one active stereo scene
// holding one default location "L" at (0.2, 0.2) bound to speaker "abc".
const std::string kBand = R"({"Type":"PEQ","Gain":0E0,"Q":1E0,"Freq":1E3})";
// A preset with an empty name and eight identical default bands, the form every untouched preset
// takes in the file.
const std::string kPreset = R"({"Name":"","EQInfo":[)" + Repeat(kBand, 8) + "]}";
// The speaker record is split in three parts so that WithOptional can swap the optional keys alone
// while the required keys and the presets stay as written.
const std::string kSpeakerHead =
    R"({"Name":"L","Angle":0E0,"WidthOffset":2E-1,"HeightOffset":2E-1,"SpeakerId":"abc",)";
const std::string kSpeakerOptional =
    R"("SelectedEQ":1,"Shape":1,"FgColor":15448659,"BgColor":0,"Delay":0E0,"Trim":0E0,)";
// The eight presets close the record; the location has no other keys.
const std::string kSpeaker = kSpeakerHead + kSpeakerOptional + R"("Presets":[)" + Repeat(kPreset, 8) + "]}";
// What a default scene writes: inactive, untitled, no layout name and no locations.
const std::string kEmptyScene =
    R"({"Active":false,"Title":"","Layout":{"AllowAdd":false,"ConfigName":"","SpeakerInfo":[]}})";
const std::string kScene0 =
    R"({"Active":true,"Title":"Scene 1","Layout":{"AllowAdd":false,"ConfigName":"Stereo","SpeakerInfo":[)" +
    kSpeaker + "]}}";
const std::string kHead =
    R"({"MajorVersion":1,"MinorVersion":1,"Name":"Studio","Online":true,"CurrentScene":0,)";
// One active scene followed by seven empty ones; the reader refuses a ninth scene, so this is the
// full count.
const std::string kGolden = kHead + R"("Scenes":[)" + kScene0 + "," + Repeat(kEmptyScene, 7) + "]}";

// Sets only the values that differ from the types' defaults; everything else in kGolden, such as
// the angle, the selected preset, the shape, the colours and the eight default presets, must come
// from those defaults for the first test to pass.
ConfigInfo GoldenConfig() {
    ConfigInfo config;
    config.Name = "Studio";
    SceneInfo& scene = config.Scenes[0];
    scene.Active = true;
    scene.Title = "Scene 1";
    scene.Layout.ConfigName = "Stereo";
    SpeakerInfo speaker;
    speaker.Name = "L";
    speaker.WidthOffset = 0.2;
    speaker.HeightOffset = 0.2;
    speaker.SpeakerId = "abc";
    scene.Layout.Speakers.push_back(speaker);
    return config;
}

// Replaces the first occurrence only; when `from` is not in the text, a non-fatal failure is
// recorded and the text comes back unchanged, so a pattern that no longer matches the fixtures
// shows up instead of quietly testing the unchanged golden file.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const auto pos = text.find(from);
    EXPECT_NE(pos, std::string::npos) << "fixture does not hold " << from;
    if (pos != std::string::npos)
        text.replace(pos, from.size(), to);
    return text;
}

// at() throws when a configuration has no scene or no location, so a check never reads past the
// end.
const SpeakerInfo& FirstSpeaker(const ConfigInfo& c) {
    return c.Scenes.at(0).Layout.Speakers.at(0);
}

// The first band of the first preset of that location.
const EQInfo& FirstBand(const ConfigInfo& c) {
    return FirstSpeaker(c).Presets[0].Bands[0];
}

// Both directions at once: the writer gives exactly the hand-written text, and that text reads
// back equal to the configuration it came from.
TEST(ConfigFile, WritesTheDocumentedCompactForm) {
    EXPECT_EQ(ConfigToJson(GoldenConfig()), kGolden);
    EXPECT_TRUE(ConfigFromJson(kGolden) == GoldenConfig());
}

// Writes one location with awkward values and checks the text of each; the order of keys is
// already fixed by the golden test.
TEST(ConfigFile, NumberColourAndTextForms) {
    ConfigInfo config = GoldenConfig();
    SpeakerInfo& s = config.Scenes[0].Layout.Speakers[0];
    s.Name = "a\"b\\c\td\x01\x1f\xC3\xA9";
    s.Angle = 12.5;
    s.Delay = -0.0;
    s.Trim = -3.5;
    // Colours are written as integers with the first component in the low byte: {1, 2, 3} gives 1
    // + 2 * 256 + 3 * 65536 = 197121, and white gives 16777215.
    s.Colors = {RgbColour{255, 255, 255}, RgbColour{1, 2, 3}};
    // The arguments run type, frequency, Q, gain; the expected text shows the band does not keep
    // them unchanged, as 12345.04 Hz is written 1.2345E4 and a Q of 0.7 as 7.000000000000001E-1.
    s.Presets[0].Bands[0] = EQInfo(EQType::HSH, 12345.04, 0.7, 0.05);
    const std::string text = ConfigToJson(config);
    for (const char* part :
         {R"("Name":"a\"b\\c\td\u0001\u001f)"
          "\xC3\xA9"
          R"(")",
          R"("Angle":1.25E1)", R"("Delay":-0E0)", R"("Trim":-3.5E0)", R"("FgColor":16777215)",
          R"("BgColor":197121)", R"({"Type":"HSH","Gain":5E-2,"Q":7.000000000000001E-1,"Freq":1.2345E4})"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n in " << text.substr(0, 600);
    }
    // The compact form has no line breaks anywhere in the document.
    EXPECT_EQ(text.find('\n'), std::string::npos);
}

// The writer formats numbers and texts itself; they must be exactly what Boost.JSON's own
// serialiser writes, so that the file reads the same in any JSON tool and re-saves byte for byte.
TEST(ConfigFile, NumberFormIsTheJsonSerialisersForm) {
    // A fixed seed keeps the 40000 generated values the same from run to run, so a failure can be
    // repeated.
    std::mt19937_64 random(12345);
    std::vector<double> values{0.0,
                               -0.0,
                               1000.0,
                               12.5,
                               0.05,
                               0.2,
                               0.7000000000000001,
                               1e-300,
                               5e-324,
                               1.7976931348623157e308,
                               -2.5e-5,
                               123456789012345678.0,
                               1e21,
                               1e22,
                               0.1 + 0.2,
                               40000.0,
                               -24.0,
                               15.0,
                               0.1};
    // Each round adds a random bit pattern, kept only when finite because NaN and infinities have
    // their own test, and a decimal with three places between -1000 and 999.999: random() %
    // 2000000 lies in 0..1999999, minus 1000000, divided by 1000.
    for (int i = 0; i < 20000; ++i) {
        const std::uint64_t bits = random();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (std::isfinite(d))
            values.push_back(d);
        values.push_back(static_cast<double>(static_cast<std::int64_t>(random() % 2000000) - 1000000) /
                         1000.0);
    }
    for (double d : values) {
        const std::string expected = boost::json::serialize(boost::json::value(d));
        // ASSERT stops at the first mismatch instead of flooding the output; hexfloat prints the
        // value's exact bits.
        ASSERT_EQ(FormatJsonDouble(d), expected) << std::hexfloat << d;
    }
}

// Every double either has a JSON form that reads back as itself, or is refused: a NaN (of any
// sign or payload) has none. Before, a NaN came out as "nanEan", which no reader takes.
struct EdgeNumber {
    const char* name;
    double value;
    const char* text;  // nullptr: refused
};

// Each row either expects a ConfigFileError or gives the exact text, which is then parsed back by
// Boost.JSON.
TEST(ConfigFile, EveryDoubleHasAJsonFormOrIsRefused) {
    using limits = std::numeric_limits<double>;
    std::uint64_t payload_bits = 0x7ff0000000000001ULL;  // a signalling NaN with a payload
    double payload_nan;
    std::memcpy(&payload_nan, &payload_bits, sizeof payload_nan);
    const EdgeNumber rows[] = {
        {"quiet NaN", limits::quiet_NaN(), nullptr},
        {"negative NaN", -limits::quiet_NaN(), nullptr},
        {"signalling NaN", limits::signaling_NaN(), nullptr},
        {"NaN with a payload", payload_nan, nullptr},
        {"infinity", limits::infinity(), "1e99999"},
        {"minus infinity", -limits::infinity(), "-1e99999"},
        {"zero", 0.0, "0E0"},
        {"minus zero", -0.0, "-0E0"},
        {"largest", limits::max(), "1.7976931348623157E308"},
        {"lowest", limits::lowest(), "-1.7976931348623157E308"},
        {"smallest normal", limits::min(), "2.2250738585072014E-308"},
        {"smallest subnormal", limits::denorm_min(), "5E-324"},
        {"epsilon", limits::epsilon(), "2.220446049250313E-16"},
        {"one", 1.0, "1E0"},
    };
    for (const EdgeNumber& row : rows) {
        SCOPED_TRACE(row.name);
        if (!row.text) {
            EXPECT_THROW(FormatJsonDouble(row.value), ConfigFileError);
            continue;
        }
        // The infinity rows also pass through the parse below, which relies on Boost.JSON taking
        // an exponent beyond the double range as an infinity of that sign.
        const std::string text = FormatJsonDouble(row.value);
        EXPECT_EQ(text, row.text);
        boost::system::error_code ec;
        const boost::json::value parsed = boost::json::parse(text, ec);
        ASSERT_FALSE(ec) << text << ": " << ec.message();
        ASSERT_TRUE(parsed.is_double()) << text;
        EXPECT_EQ(parsed.as_double(), row.value) << text;
        // Zero and minus zero compare equal as doubles, so only the sign bit tells the "minus
        // zero" row's "-0E0" apart from "0E0".
        EXPECT_EQ(std::signbit(parsed.as_double()), std::signbit(row.value)) << text;
    }
}

// A delay and a trim are taken in single precision where the user types them: a float widened to
// a double (3.33f is 3.3299999237060547) is written as the float's shortest digits, which read
// back, as the reader reads a double, to that float bit for bit. Anything else is written as a
// double is, and reads back as that double. Files stay what every version reads: a JSON double.
struct SingleNumber {
    const char* name;
    double value;
    const char* text;  // nullptr: refused
};

// FormatJsonSingle writes a value that is exactly a float as that float's shortest digits and any
// other value as FormatJsonDouble does; the loop checks the text and then what a double reader
// makes of it.
TEST(ConfigFile, DelayAndTrimAreWrittenAsTheFloatsTheyAre) {
    using limits = std::numeric_limits<double>;
    const SingleNumber rows[] = {
        {"3.33 ms typed", static_cast<double>(3.33f), "3.33E0"},
        {"-1.1 dB typed", static_cast<double>(-1.1f), "-1.1E0"},
        {"0.05 ms typed", static_cast<double>(0.05f), "5E-2"},
        {"12 ms", 12.0, "1.2E1"},
        {"zero", 0.0, "0E0"},
        {"minus zero", -0.0, "-0E0"},
        {"the largest float", static_cast<double>(std::numeric_limits<float>::max()), "3.4028235E38"},
        {"the smallest float", static_cast<double>(std::numeric_limits<float>::denorm_min()), "1E-45"},
        {"3.33 read as a double", 3.33, "3.33E0"},
        {"a double that is no float", 0.1 + 0.2, "3.0000000000000004E-1"},
        {"beyond the floats", 1e300, "1E300"},
        {"infinity", limits::infinity(), "1e99999"},
        {"NaN", limits::quiet_NaN(), nullptr},
    };
    for (const SingleNumber& row : rows) {
        SCOPED_TRACE(row.name);
        if (!row.text) {
            EXPECT_THROW(FormatJsonSingle(row.value), ConfigFileError);
            continue;
        }
        const std::string text = FormatJsonSingle(row.value);
        EXPECT_EQ(text, row.text);
        // Infinities are skipped here because from_chars reports an out-of-range result for
        // "1e99999" instead of giving an infinity.
        if (!std::isfinite(row.value))
            continue;
        // As the reader reads a double: exactly.
        double read = 0;
        std::from_chars(text.data(), text.data() + text.size(), read);
        // Picks the check by whether the value survives a round trip through float: 3.33f widened
        // does, so the 3.33 read back only needs to narrow to the same float bits; 0.1 + 0.2 does
        // not, so the read double must equal it bit for bit.
        if (static_cast<double>(static_cast<float>(row.value)) == row.value) {
            const float stored = static_cast<float>(row.value);
            const float back = static_cast<float>(read);
            EXPECT_EQ(std::memcmp(&stored, &back, sizeof stored), 0)
                << std::hexfloat << row.value << " " << read;
        } else {
            EXPECT_EQ(std::memcmp(&row.value, &read, sizeof read), 0)
                << std::hexfloat << row.value << " " << read;
        }
    }

    // Through the file: a typed delay and trim come back as the floats they were (a speaker
    // is sent the same), and the configuration re-saves byte for byte.
    ConfigInfo config = GoldenConfig();
    SpeakerInfo& typed = config.Scenes[0].Layout.Speakers[0];
    // Assigning float literals to the double fields widens them, as a value typed in single
    // precision arrives.
    typed.Delay = 3.33f;
    typed.Trim = -1.1f;
    const std::string text = ConfigToJson(config);
    EXPECT_NE(text.find(R"("Delay":3.33E0,"Trim":-1.1E0)"), std::string::npos);
    const ConfigInfo read = ConfigFromJson(text);
    const SpeakerInfo& back = read.Scenes[0].Layout.Speakers[0];
    // Compared after narrowing, because the double read back is 3.33 itself, not the widened float
    // 3.3299999237060547.
    EXPECT_EQ(static_cast<float>(back.Delay), 3.33f);
    EXPECT_EQ(static_cast<float>(back.Trim), -1.1f);
    // The re-save matches because 3.33 read as a double is also written "3.33E0", as the "3.33
    // read as a double" row shows.
    EXPECT_EQ(ConfigToJson(read), text);
}

// Every delay and trim the pop-up takes, to the hundredth, and floats of every size: the text is
// never longer than a double's, reads back to the float bit for bit, and is what the value read
// back is written as again.
TEST(ConfigFile, EveryFloatReadsBackBitForBitAndResavesTheSame) {
    std::vector<float> values;
    // Builds each hundredth from -12.00 to 12.00 as it would be typed: -305 gives size 305, so "-"
    // + "3" + "." + "0" + "5" is "-3.05", which from_chars then parses to the float a typed entry
    // becomes.
    for (int hundredths = -1200; hundredths <= 1200; ++hundredths) {
        const int size = std::abs(hundredths);
        const std::string typed = (hundredths < 0 ? "-" : "") + std::to_string(size / 100) + "." +
                                  std::to_string(size / 10 % 10) + std::to_string(size % 10);
        float f = 0;
        std::from_chars(typed.data(), typed.data() + typed.size(), f);
        values.push_back(f);
    }
    std::mt19937 random(2024);
    // Random finite float bit patterns fill the list up to 60000 values, covering subnormals and
    // the widest exponents as well.
    while (values.size() < 60000) {
        const std::uint32_t bits = random();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        if (std::isfinite(f))
            values.push_back(f);
    }
    for (const float f : values) {
        const double d = f;
        const std::string text = FormatJsonSingle(d);
        // The single-precision form never costs more characters than the double form of the same
        // value.
        ASSERT_LE(text.size(), FormatJsonDouble(d).size()) << text;
        double read = 0;
        const auto parsed = std::from_chars(text.data(), text.data() + text.size(), read);
        ASSERT_TRUE(parsed.ec == std::errc() && parsed.ptr == text.data() + text.size()) << text;
        const float back = static_cast<float>(read);
        ASSERT_EQ(std::memcmp(&back, &f, sizeof f), 0) << std::hexfloat << f << " written " << text;
        // Writing the double read back gives the same text again, so a loaded file re-saves
        // unchanged.
        ASSERT_EQ(FormatJsonSingle(read), text) << std::hexfloat << f;
    }
}

TEST(ConfigFile, TextFormIsTheJsonSerialisersForm) {
    // All 128 ASCII bytes including NUL and every control byte, then UTF-8 sequences of two, three
    // and four bytes.
    std::string every_byte;
    for (int c = 0; c < 128; ++c)
        every_byte += static_cast<char>(c);
    every_byte += "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xA7";
    ConfigInfo config;
    config.Name = every_byte;
    const std::string text = ConfigToJson(config);
    const std::string expected = R"({"MajorVersion":1,"MinorVersion":1,"Name":)" +
                                 boost::json::serialize(boost::json::value(boost::json::string(every_byte))) +
                                 ",";
    // Only the prefix through the name is compared; the rest of the document is the default
    // configuration and is tested elsewhere.
    EXPECT_EQ(text.substr(0, expected.size()), expected);
    EXPECT_EQ(ConfigFromJson(text).Name, every_byte);
}

// Every scene active, 16 speakers per scene, band values at the limits, texts beyond ASCII.
ConfigInfo FullConfig() {
    // Versions 3 and -7 are no values the writer would choose, so the round trip shows they are
    // carried as read.
    ConfigInfo config;
    config.MajorVersion = 3;
    config.MinorVersion = -7;
    config.Name = "Bühne \xE2\x80\x94 スタジオ";
    config.Online = false;
    config.CurrentScene = 7;
    const EQType types[] = {EQType::LPF1, EQType::LPF2, EQType::HPF1, EQType::HPF2,
                            EQType::PEQ,  EQType::LSH,  EQType::HSH};
    int n = 0;
    for (std::size_t si = 0; si < config.Scenes.size(); ++si) {
        SceneInfo& scene = config.Scenes[si];
        scene.Active = true;
        scene.Title = "Scene " + std::to_string(si + 1) + " \xC3\xA9";
        // Layout names come from the standard list through ToUtf8, and odd-numbered scenes allow
        // adding, so both values of AllowAdd are written.
        scene.Layout.ConfigName = ToUtf8(GetConfigNames()[si % 10]);
        scene.Layout.AllowAdd = si % 2 == 1;
        // n counts on across scenes, so the colours and identifiers differ from one location to
        // the next in every scene.
        for (int k = 0; k < 16; ++k, ++n) {
            SpeakerInfo s;
            s.Name = "Spk " + std::to_string(k);
            s.WidthOffset = 0.1 + 0.2;  // not a short decimal: the shortest round-trip form must keep it
            s.HeightOffset = k / 16.0;
            s.Angle = -45.0 * k;
            // Worked for n = 20: the front colour is {20, 140, 4}, as 20 * 13 = 260 wraps to 4,
            // and the back colour is {235, 0, 9}.
            s.Colors = {
                RgbColour{static_cast<std::uint8_t>(n % 256), static_cast<std::uint8_t>((n * 7) % 256),
                          static_cast<std::uint8_t>((n * 13) % 256)},
                RgbColour{static_cast<std::uint8_t>(255 - n % 256), 0, 9}};
            s.Shape = k % 3;
            s.SpeakerId = "0123e4567-e89b-12d3-a456-" + std::to_string(n);
            // Delays up to 15 * 0.37 = 5.55 ms and trims down to -3.75 dB stay inside the ranges
            // the reader keeps, so nothing is brought into range and the loaded configuration can
            // compare equal.
            s.Delay = k * 0.37;
            s.Trim = -k * 0.25;
            s.SelectedEQ = 1 + k % 8;
            for (int p = 0; p < 8; ++p) {
                s.Presets[p].Name = "Preset " + std::to_string(p + 1);
                for (int b = 0; b < 8; ++b) {
                    EQInfo band;
                    // Types rotate with preset, band and location, and frequency, gain and Q
                    // alternate between extreme values, so every type meets every kind of value.
                    band.Type(types[(p + b + k) % 7]);
                    band.Freq(b % 2 ? 10 : 40000);
                    band.Gain(b % 3 == 0 ? -24 : (b % 3 == 1 ? 18 : -0.05));
                    band.Q(b % 2 ? 0.1 : 15);
                    // The last band of each preset starts again from a default band and takes a
                    // frequency with many digits.
                    if (b == 7) {
                        band = EQInfo();
                        band.Freq(1234.5678);
                        band.Gain(0.7);
                        band.Q(0.7);
                    }
                    s.Presets[p].Bands[b] = band;
                }
            }
            scene.Layout.Speakers.push_back(s);
        }
    }
    return config;
}

// Saves, loads and compares, then saves the loaded copy and compares the two files byte for byte,
// and finally loads the second file.
TEST(ConfigFile, FullConfigurationRoundTripsAndResavesByteForByte) {
    vn2test::TempDir dir;
    const std::string path = (dir / "full.orvane").string();
    const ConfigInfo config = FullConfig();
    SaveConfigFile(path, config);
    const ConfigInfo loaded = LoadConfigFile(path);
    EXPECT_TRUE(loaded == config);
    const std::string first = vn2test::ReadFile(path);
    SaveConfigFile(path, loaded);
    const std::string second = vn2test::ReadFile(path);
    // std::mismatch with both ends given stops at the shorter file, so the message points to where
    // the files part even when their lengths differ.
    const auto diff = std::mismatch(first.begin(), first.end(), second.begin(), second.end());
    EXPECT_TRUE(first == second) << "first difference at byte " << (diff.first - first.begin()) << ": "
                                 << std::string(diff.first, first.end()).substr(0, 80) << " / "
                                 << std::string(diff.second, second.end()).substr(0, 80);
    EXPECT_TRUE(LoadConfigFile(path) == config);
}

// A hand-edited file (or another tool) may hold numbers beyond a double: the reader takes them
// as infinities and brings each into range, the angle to 0 and the placement, delay and trim
// to the limits of their ranges; saved, the file reads back the same, byte for byte. A record
// that holds an infinity all the same is written in the serialiser's form.
TEST(ConfigFile, InfinitiesLoadSaveAndResaveByteForByte) {
    vn2test::TempDir dir;
    const std::string path = (dir / "far.orvane").string();
    // Numbers past the double range read as infinities: WidthOffset 1e400 becomes 1, HeightOffset
    // -1E999 becomes 0, Angle -1e400 becomes 0, and below the delay of 1e99999 becomes MaxDelayMs
    // and the trim of -1e99999 MinTrimDb, which the saved text shows as 12 and -12.
    std::string text = Replace(kGolden, R"("Angle":0E0,"WidthOffset":2E-1,"HeightOffset":2E-1)",
                               R"("Angle":-1e400,"WidthOffset":1e400,"HeightOffset":-1E999)");
    text = Replace(text, R"("Delay":0E0,"Trim":0E0)", R"("Delay":1e99999,"Trim":-1e99999)");
    vn2test::WriteFile(path, text);
    const double inf = std::numeric_limits<double>::infinity();

    const ConfigInfo loaded = LoadConfigFile(path);
    const SpeakerInfo& s = FirstSpeaker(loaded);
    EXPECT_EQ(s.Angle, 0.0);
    EXPECT_EQ(s.WidthOffset, 1.0);
    EXPECT_EQ(s.HeightOffset, 0.0);
    EXPECT_EQ(s.Delay, MaxDelayMs);
    EXPECT_EQ(s.Trim, MinTrimDb);

    // The brought-in values are finite, so the save must not be refused.
    ASSERT_NO_THROW(SaveConfigFile(path, loaded));
    const std::string first = vn2test::ReadFile(path);
    for (const char* part :
         {R"("Angle":0E0,"WidthOffset":1E0,"HeightOffset":0E0)", R"("Delay":1.2E1,"Trim":-1.2E1)"})
        EXPECT_NE(first.find(part), std::string::npos) << part << "\n in " << first.substr(0, 400);
    const ConfigInfo again = LoadConfigFile(path);
    EXPECT_TRUE(again == loaded);
    SaveConfigFile(path, again);
    EXPECT_EQ(vn2test::ReadFile(path), first);

    // Any JSON reader takes the written form back as the same infinity (the serialiser of this
    // Boost.JSON writes "Infinity", which no reader takes; later ones write 1e99999).
    ConfigInfo turned = loaded;
    // Putting an infinity back into the record skips the reader, whose range checks would have
    // removed it, to reach the writer's form for infinity directly.
    turned.Scenes[0].Layout.Speakers[0].Angle = -inf;
    const std::string written = ConfigToJson(turned);
    EXPECT_NE(written.find(R"("Angle":-1e99999,)"), std::string::npos) << written.substr(0, 400);
    const boost::json::value parsed = boost::json::parse(written);
    const auto& speaker = parsed.at("Scenes").at(0).at("Layout").at("SpeakerInfo").at(0);
    EXPECT_EQ(speaker.at("Angle").as_double(), -inf);
    EXPECT_EQ(FormatJsonDouble(inf), "1e99999");
    EXPECT_EQ(FormatJsonDouble(-inf), "-1e99999");
}

// What a load error tells: the parser's or the reader's plain description and where in the
// file it stopped; never the library's source files or function names.
struct LoadErrorCase {
    const char* what;
    std::string bytes;
    std::string message;
};

TEST(ConfigFile, LoadErrorsTellWhatAndWhereInTheFile) {
    // The start of a PNG picture: its signature and the first chunk's length and type.
    const std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    const std::string lead = "The file cannot be read as a configuration: ";
    const std::vector<LoadErrorCase> cases = {
        {"empty file", "", lead + "incomplete JSON at line 1, column 1 (byte 0)."},
        {"picture renamed", png, lead + "syntax error at line 1, column 1 (byte 0)."},
        {"cut short", kGolden.substr(0, 30), lead + "incomplete JSON at line 1, column 31 (byte 30)."},
        // Columns count characters: the "é" is two bytes.
        {"stray comma on line 3", "{\n  \"MajorVersion\": 1,\n  \"Name\": \"Caf\xC3\xA9\",,\n}",
         lead + "syntax error at line 3, column 18 (byte 41)."},
        {"text after the object", kGolden + " {}",
         lead + "extra data at line 1, column " + std::to_string(kGolden.size() + 2) + " (byte " +
             std::to_string(kGolden.size() + 1) + ")."},
        {"band frequency as integer",
         Replace(kGolden, kBand, R"({"Type":"PEQ","Gain":0E0,"Q":1E0,"Freq":1000})"),
         lead + "\"Freq\" is not a double (a number with a fraction or exponent, such as 0E0) (in scene 1, "
                "speaker \"L\", preset 1, band 1)."},
        {"no scenes",
         Replace(kGolden, R"("CurrentScene":0,)", R"("CurrentScene":0})").substr(0, kHead.size()),
         lead + "\"Scenes\" is missing (at the top level)."},
    };
    vn2test::TempDir dir;
    for (const LoadErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = dir / "room.orvane";
        vn2test::WriteFile(path, c.bytes);
        std::string message;
        try {
            LoadConfigFile(path.string());
            ADD_FAILURE() << "loaded";
        } catch (const std::exception& e) {
            message = e.what();
        }
        EXPECT_EQ(message, c.message);
        // No message may hold a slash, a source suffix, the library's name, "function" or "std::",
        // so no parser internals reach the user.
        for (const char* internal : {"/", ".hpp", ".cpp", "boost", "function", "std::"})
            EXPECT_EQ(message.find(internal), std::string::npos) << internal << " in " << message;
    }
}

// A file from the fuzz corpus written by the program itself: it must load with its own values and
// write back to the very same bytes.
TEST(ConfigFile, SavedFileOfTheFuzzCorpusResavesByteForByte) {
    const fs::path saved = vn2test::SourceDir() / "tests/model/corpus/config_load_fuzz/saved.orvane";
    const std::string bytes = vn2test::ReadFile(saved);
    const ConfigInfo config = LoadConfigFile(saved.string());
    EXPECT_EQ(config.CurrentScene, 1);
    EXPECT_EQ(config.Scenes[1].Title, "Mix \xC3\xA9 \"B\"");
    EXPECT_TRUE(ConfigToJson(config) == bytes);
}

// The writer leaves the speaker type out, so it reads back as Normal, and the loaded configuration
// no longer compares equal, which shows that == looks at the type.
TEST(ConfigFile, SpeakerTypeIsNotKept) {
    ConfigInfo config = GoldenConfig();
    config.Scenes[0].Layout.Speakers[0].Type = SpeakerType::LFE;
    const ConfigInfo loaded = ConfigFromJson(ConfigToJson(config));
    EXPECT_EQ(FirstSpeaker(loaded).Type, SpeakerType::Normal);
    EXPECT_FALSE(loaded == config);
}

// A file names the selected preset by its number alone, which means a user preset: a location
// that keeps a speaker's factory preset is written as that number and read back in the user bank.
TEST(ConfigFile, SelectedBankIsNotKept) {
    ConfigInfo config = GoldenConfig();
    SpeakerInfo& speaker = config.Scenes[0].Layout.Speakers[0];
    speaker.SelectedEQ = 3;
    speaker.SelectedBank = PresetType::F;
    // The text written with the factory bank must be the same as with the user bank, and reads
    // back into the user bank with the same number.
    const std::string text = ConfigToJson(config);
    speaker.SelectedBank = PresetType::User;
    EXPECT_EQ(text, ConfigToJson(config)) << "the file format is the same";
    const ConfigInfo loaded = ConfigFromJson(text);
    EXPECT_EQ(FirstSpeaker(loaded).SelectedEQ, 3);
    EXPECT_EQ(FirstSpeaker(loaded).SelectedBank, PresetType::User);
}

// Each outcome other than Loads matches one exception clause in the test below.
enum class Outcome { Loads, ReadError, ConfigError, UnknownType };

struct ReadCase {
    const char* what;
    std::function<std::string()> text;
    Outcome outcome;
    const char* message = "";  // start of the error text
    std::function<void(const ConfigInfo&)> check = {};
};

std::ostream& operator<<(std::ostream& os, const ReadCase& c) {
    return os << c.what;
}

class ConfigFileRead : public testing::TestWithParam<ReadCase> {};

// An empty message always passes, as find("") returns 0. Clauses are tried in order, so the two
// narrower error types are matched before the general ConfigFileError clause; an exception of any
// other type leaves the test and fails it.
TEST_P(ConfigFileRead, AcceptsOrRefusesAsDocumented) {
    const ReadCase& c = GetParam();
    const std::string text = c.text();
    try {
        const ConfigInfo config = ConfigFromJson(text);
        // Inside the try, so a case meant to be refused that loads stops here without running its
        // check.
        ASSERT_EQ(c.outcome, Outcome::Loads) << "loaded";
        if (c.check)
            c.check(config);
    } catch (const ConfigReadError& e) {
        EXPECT_EQ(c.outcome, Outcome::ReadError) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    } catch (const UnknownEQTypeError& e) {
        EXPECT_EQ(c.outcome, Outcome::UnknownType) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    } catch (const ConfigFileError& e) {
        EXPECT_EQ(c.outcome, Outcome::ConfigError) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
}

// Swaps the whole optional part of the location's record; passing an empty string removes every
// optional key.
std::string WithOptional(const std::string& optional) {
    return Replace(kGolden, kSpeakerOptional, optional);
}

// Replaces the first band of the first preset only; the other 63 bands stay as in kGolden.
std::string WithFirstBand(const std::string& band) {
    return Replace(kGolden, kBand, band);
}

// The active scene followed by count - 1 empty scenes: 3 gives a file with fewer scenes than the
// configuration holds, 9 one with more.
std::string WithScenes(int count) {
    std::string scenes = kScene0;
    for (int i = 1; i < count; ++i)
        scenes += "," + kEmptyScene;
    return kHead + R"("Scenes":[)" + scenes + "]}";
}

// Messages are matched as parts of the error text. Whole numbers read from the low 32 bits:
// 4294967299 is 2^32 + 3 and selects preset 3, 4294967297 is 2^32 + 1 and makes scene 1 current,
// while 0 or 9 for the selected preset fall back to 1 and a current scene of 8 or -1 is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, ConfigFileRead,
    testing::Values(
        ReadCase{"optional keys missing", [] { return WithOptional(""); }, Outcome::Loads, "",
                 [](const ConfigInfo& c) {
                     const SpeakerInfo& s = FirstSpeaker(c);
                     // A missing optional key takes its default: preset 1, shape 1, the theme's
                     // front colours, no delay and no trim.
                     EXPECT_EQ(s.SelectedEQ, 1);
                     EXPECT_EQ(s.Shape, 1);
                     EXPECT_EQ(s.Colors, ThemeColours::FrontColours);
                     EXPECT_EQ(s.Delay, 0.0);
                     EXPECT_EQ(s.Trim, 0.0);
                 }},
        ReadCase{
            "optional keys present",
            [] {
                return WithOptional(
                    R"("SelectedEQ":8,"Shape":0,"FgColor":255,"BgColor":16777215,"Delay":1.5E0,"Trim":-2E0,)");
            },
            Outcome::Loads, "",
            [](const ConfigInfo& c) {
                const SpeakerInfo& s = FirstSpeaker(c);
                EXPECT_EQ(s.SelectedEQ, 8);
                EXPECT_EQ(s.Shape, 0);
                // 255 has only its low byte set, so only the first component is full; 16777215
                // fills the first three.
                EXPECT_EQ(s.Colors[FgColor], (RgbColour{255, 0, 0}));
                EXPECT_EQ(s.Colors[BgColor], (RgbColour{255, 255, 255}));
                EXPECT_EQ(s.Delay, 1.5);
                EXPECT_EQ(s.Trim, -2.0);
            }},
        ReadCase{"doubles read to the nearest value",
                 [] { return WithOptional(R"("Delay":1.1099999999999999E0,"Trim":3.0000000000000004E-1,)"); },
                 Outcome::Loads, "",
                 [](const ConfigInfo& c) {
                     // Each text is the shortest form of a double computed in the program, and the
                     // reader takes it back to exactly that double.
                     EXPECT_EQ(FirstSpeaker(c).Delay, 3 * 0.37);
                     EXPECT_EQ(FirstSpeaker(c).Trim, 0.1 + 0.2);
                 }},
        ReadCase{"selected preset 0", [] { return WithOptional(R"("SelectedEQ":0,)"); }, Outcome::Loads, "",
                 [](const ConfigInfo& c) { EXPECT_EQ(FirstSpeaker(c).SelectedEQ, 1); }},
        ReadCase{"selected preset 9", [] { return WithOptional(R"("SelectedEQ":9,)"); }, Outcome::Loads, "",
                 [](const ConfigInfo& c) { EXPECT_EQ(FirstSpeaker(c).SelectedEQ, 1); }},
        ReadCase{"selected preset low 32 bits", [] { return WithOptional(R"("SelectedEQ":4294967299,)"); },
                 Outcome::Loads, "", [](const ConfigInfo& c) { EXPECT_EQ(FirstSpeaker(c).SelectedEQ, 3); }},
        ReadCase{"colour with all 32 bits set", [] { return WithOptional(R"("FgColor":4294967295,)"); },
                 Outcome::Loads, "",
                 [](const ConfigInfo& c) {
                     // All 32 bits set fill a fourth component as well as the three colour
                     // components.
                     EXPECT_EQ(FirstSpeaker(c).Colors[FgColor], (RgbColour{255, 255, 255, 255}));
                 }},
        ReadCase{"negative colour", [] { return WithOptional(R"("BgColor":-256,)"); }, Outcome::Loads, "",
                 [](const ConfigInfo& c) {
                     // -256 taken as 32 bits has its low byte clear and the bytes above set, so
                     // the first component is 0 and the next two 255.
                     EXPECT_EQ(FirstSpeaker(c).Colors[BgColor], (RgbColour{0, 255, 255}));
                 }},
        ReadCase{"first-order band keeps Q 1",
                 [] { return WithFirstBand(R"({"Type":"LPF1","Gain":0E0,"Q":7E-1,"Freq":1E2})"); },
                 Outcome::Loads, "",
                 [](const ConfigInfo& c) {
                     EXPECT_EQ(FirstBand(c).type, EQType::LPF1);
                     // A first-order band reads a Q of 1 whatever the file holds; type and
                     // frequency are kept.
                     EXPECT_EQ(FirstBand(c).q, 1.0);
                     EXPECT_EQ(FirstBand(c).freq, 100.0);
                 }},
        ReadCase{"frequency out of range stays 1000 Hz",
                 [] { return WithFirstBand(R"({"Type":"PEQ","Gain":3E0,"Q":2E0,"Freq":5E0})"); },
                 Outcome::Loads, "",
                 [](const ConfigInfo& c) {
                     // Only the value outside its range goes back to the default: 5 Hz becomes
                     // 1000 Hz while gain and Q are kept.
                     EXPECT_EQ(FirstBand(c).freq, 1000.0);
                     EXPECT_EQ(FirstBand(c).gain, 3.0);
                     EXPECT_EQ(FirstBand(c).q, 2.0);
                 }},
        ReadCase{"gain out of range stays 0 dB",
                 [] { return WithFirstBand(R"({"Type":"PEQ","Gain":3E1,"Q":1E0,"Freq":1E3})"); },
                 Outcome::Loads, "", [](const ConfigInfo& c) { EXPECT_EQ(FirstBand(c).gain, 0.0); }},
        ReadCase{"gain of a type without gain",
                 [] { return WithFirstBand(R"({"Type":"HPF2","Gain":6E0,"Q":7E-1,"Freq":8E1})"); },
                 Outcome::Loads, "",
                 [](const ConfigInfo& c) {
                     // A high-pass band has no gain, so the 6 dB becomes 0 while its Q of 0.7 is
                     // kept.
                     EXPECT_EQ(FirstBand(c).type, EQType::HPF2);
                     EXPECT_EQ(FirstBand(c).gain, 0.0);
                     EXPECT_EQ(FirstBand(c).q, 0.7);
                 }},
        ReadCase{"three scenes", [] { return WithScenes(3); }, Outcome::Loads, "",
                 [](const ConfigInfo& c) {
                     EXPECT_TRUE(c.Scenes[0].Active);
                     // Scenes the file does not list stay default scenes.
                     for (std::size_t i = 1; i < 8; ++i)
                         EXPECT_TRUE(c.Scenes[i] == SceneInfo()) << i;
                 }},
        ReadCase{
            "fewer presets and bands",
            [] {
                // One preset holding a single band: the band's remaining places and the remaining
                // presets take their defaults.
                return Replace(
                    kGolden, R"("Presets":[)" + Repeat(kPreset, 8),
                    R"("Presets":[{"Name":"P","EQInfo":[{"Type":"LSH","Gain":-6E0,"Q":1E0,"Freq":2E2}]})");
            },
            Outcome::Loads, "",
            [](const ConfigInfo& c) {
                const SpeakerInfo& s = FirstSpeaker(c);
                EXPECT_EQ(s.Presets[0].Name, "P");
                EXPECT_EQ(s.Presets[0].Bands[0], EQInfo(EQType::LSH, 200, 1, -6));
                EXPECT_EQ(s.Presets[0].Bands[1], EQInfo());
                EXPECT_TRUE(s.Presets[1] == EQPresetInfo());
            }},
        ReadCase{"keys in another order and unknown keys",
                 [] {
                     // Keys are found by name, not position, and an unknown key holding arrays,
                     // objects or null is passed over.
                     return Replace(kGolden, R"("MajorVersion":1,"MinorVersion":1,)",
                                    R"("Extra":[1,{"a":null}],"MinorVersion":2,"MajorVersion":5,)");
                 },
                 Outcome::Loads, "",
                 [](const ConfigInfo& c) {
                     EXPECT_EQ(c.MajorVersion, 5);
                     EXPECT_EQ(c.MinorVersion, 2);
                 }},
        ReadCase{"inactive scene with any layout name",
                 [] {
                     // The first empty layout with no locations in kGolden is the second scene's,
                     // so only that inactive scene gets the name.
                     return Replace(kGolden, R"("ConfigName":"","SpeakerInfo":[])",
                                    R"("ConfigName":"Old","SpeakerInfo":[])");
                 },
                 Outcome::Loads, "",
                 [](const ConfigInfo& c) { EXPECT_EQ(c.Scenes[1].Layout.ConfigName, "Old"); }},
        ReadCase{"frequency as integer",
                 [] { return WithFirstBand(R"({"Type":"PEQ","Gain":0E0,"Q":1E0,"Freq":1000})"); },
                 Outcome::ReadError,
                 "\"Freq\" is not a double (a number with a fraction or exponent, such as 0E0) (in scene 1, "
                 "speaker \"L\", preset 1, band 1)."},
        ReadCase{"angle as integer", [] { return Replace(kGolden, R"("Angle":0E0)", R"("Angle":0)"); },
                 Outcome::ReadError,
                 "\"Angle\" is not a double (a number with a fraction or exponent, such as 0E0) (in "
                 "scene 1, speaker \"L\")."},
        ReadCase{"null for a double", [] { return Replace(kGolden, R"("Angle":0E0)", R"("Angle":null)"); },
                 Outcome::ReadError, "\"Angle\" is not a double"},
        ReadCase{"missing Online", [] { return Replace(kGolden, R"("Online":true,)", ""); },
                 Outcome::ReadError,
                 "The file cannot be read as a configuration: \"Online\" is missing (at the top level)."},
        ReadCase{"missing band key", [] { return WithFirstBand(R"({"Type":"PEQ","Gain":0E0,"Freq":1E3})"); },
                 Outcome::ReadError, "\"Q\" is missing (in scene 1, speaker \"L\", preset 1, band 1)."},
        ReadCase{"root is an array", [] { return std::string("[1,2]"); }, Outcome::ReadError,
                 "The file cannot be read as a configuration: it holds no JSON object."},
        ReadCase{"scenes not an array", [] { return kHead + R"("Scenes":{}})"; }, Outcome::ReadError,
                 "\"Scenes\" is not an array (at the top level)."},
        ReadCase{"name not a string", [] { return Replace(kGolden, R"("Name":"Studio")", R"("Name":7)"); },
                 Outcome::ReadError, "\"Name\" is not a string (at the top level)."},
        ReadCase{"online not boolean", [] { return Replace(kGolden, R"("Online":true)", R"("Online":1)"); },
                 Outcome::ReadError, "\"Online\" is not true or false (at the top level)."},
        ReadCase{"selected preset as double", [] { return WithOptional(R"("SelectedEQ":1E0,)"); },
                 Outcome::ReadError, "\"SelectedEQ\" is not an integer"},
        ReadCase{"shape beyond the signed range",
                 [] { return WithOptional(R"("Shape":18446744073709551615,)"); }, Outcome::ReadError,
                 "\"Shape\" is not an integer (64-bit, without fraction or exponent) (in scene 1, speaker "
                 "\"L\")."},
        ReadCase{"empty text", [] { return std::string(); }, Outcome::ReadError, ""},
        ReadCase{"trailing comma", [] { return Replace(kGolden, R"("Online":true,)", R"("Online":true,,)"); },
                 Outcome::ReadError, "syntax error at line 1, column "},
        ReadCase{"not UTF-8",
                 [] { return Replace(kGolden, R"("Name":"Studio")", "\"Name\":\"St\xFFudio\""); },
                 Outcome::ReadError, ""},
        ReadCase{"nested too deep", [] { return std::string(40, '[') + std::string(40, ']'); },
                 Outcome::ReadError, "too deep"},
        ReadCase{"current scene 8",
                 [] { return Replace(kGolden, R"("CurrentScene":0)", R"("CurrentScene":8)"); },
                 Outcome::ConfigError, "current scene 8"},
        ReadCase{"current scene -1",
                 [] { return Replace(kGolden, R"("CurrentScene":0)", R"("CurrentScene":-1)"); },
                 Outcome::ConfigError, "current scene -1"},
        ReadCase{"current scene 2^32 + 1",
                 [] { return Replace(kGolden, R"("CurrentScene":0)", R"("CurrentScene":4294967297)"); },
                 Outcome::Loads, "", [](const ConfigInfo& c) { EXPECT_EQ(c.CurrentScene, 1); }},
        ReadCase{"unknown band type",
                 [] { return WithFirstBand(R"({"Type":"XYZ","Gain":0E0,"Q":1E0,"Freq":1E3})"); },
                 Outcome::UnknownType, "\"XYZ\""},
        ReadCase{"active scene with a layout name that is none of the ten",
                 [] { return Replace(kGolden, R"("ConfigName":"Stereo")", R"("ConfigName":"Sterio")"); },
                 Outcome::Loads, "",
                 [](const ConfigInfo& c) {
                     // A layout name outside the standard list is kept as read, even for the
                     // active scene.
                     EXPECT_TRUE(c.Scenes[0].Active);
                     EXPECT_EQ(c.Scenes[0].Layout.ConfigName, "Sterio");
                 }},
        ReadCase{"active titled scene without a layout name",
                 [] { return Replace(kGolden, R"("ConfigName":"Stereo")", R"("ConfigName":"")"); },
                 Outcome::Loads, "",
                 [](const ConfigInfo& c) { EXPECT_EQ(c.Scenes[0].Layout.ConfigName, ""); }},
        ReadCase{"nine scenes", [] { return WithScenes(9); }, Outcome::ConfigError, "9 scenes"},
        ReadCase{"nine presets",
                 [] { return Replace(kGolden, R"("Presets":[)", R"("Presets":[)" + kPreset + ","); },
                 Outcome::ConfigError, "9 presets"},
        ReadCase{"nine bands",
                 [] { return Replace(kGolden, R"("EQInfo":[)", R"("EQInfo":[)" + kBand + ","); },
                 Outcome::ConfigError, "9 EQ bands"}));

// Every value the panel keeps within a range comes back within it, whatever the file holds,
// and the reader names each location where that changed a value, and what it became: the user
// is told, and nothing out of range reaches a speaker.
struct OutOfRangeCase {
    std::string what;
    std::string text;  // the file
    // Runs on the location read back, after the reader has brought its values into range.
    std::function<void(const SpeakerInfo&)> check;
    std::vector<std::string> noted;  // what the reader says changed at location "L"
};

void PrintTo(const OutOfRangeCase& c, std::ostream* out) {
    *out << c.what;
}

class ConfigFileOutOfRange : public testing::TestWithParam<OutOfRangeCase> {};

// Each case changes only location "L" of the first scene, so at most one location can be noted.
TEST_P(ConfigFileOutOfRange, BringsIntoRangeAndSaysWhere) {
    const OutOfRangeCase& c = GetParam();
    std::vector<OutOfRangeLocation> out_of_range;
    const ConfigInfo config = ConfigFromJson(c.text, &out_of_range);
    c.check(FirstSpeaker(config));
    if (c.noted.empty()) {
        EXPECT_TRUE(out_of_range.empty());
    } else {
        // One entry per location, holding every value changed there in the order the reader checks
        // them.
        ASSERT_EQ(out_of_range.size(), 1u);
        EXPECT_EQ(out_of_range[0].scene, 0);
        EXPECT_EQ(out_of_range[0].scene_title, "Scene 1");
        EXPECT_EQ(out_of_range[0].location, "L");
        EXPECT_EQ(out_of_range[0].values, c.noted);
    }
    // Saved and read again: in range, nothing more to say.
    std::vector<OutOfRangeLocation> again;
    // Written and read again, the configuration is the same and nothing is noted, so bringing into
    // range happens only once.
    EXPECT_TRUE(ConfigFromJson(ConfigToJson(config), &again) == config);
    EXPECT_TRUE(again.empty());
}

// Test names may hold only letters, digits and underscores, so each other character becomes "_":
// "the limits themselves" runs as the_limits_themselves. The cases show both ends of each range
// are kept unnoted, only non-finite angles are reset, and a first-order band's Q is set to 1
// without a note.
INSTANTIATE_TEST_SUITE_P(
    Table, ConfigFileOutOfRange,
    testing::Values(OutOfRangeCase{"delay and trim beyond the panel's",
                                   WithOptional(R"("Delay":5.55E1,"Trim":-5E2,)"),
                                   [](const SpeakerInfo& s) {
                                       // 55.5 ms and -500 dB end at the range limits of 12 ms and
                                       // -12 dB.
                                       EXPECT_EQ(s.Delay, 12.0);
                                       EXPECT_EQ(s.Trim, -12.0);
                                   },
                                   {"delay 55.5 ms (now 12 ms)", "trim -500 dB (now -12 dB)"}},
                    OutOfRangeCase{"negative delay and trim above 6 dB",
                                   WithOptional(R"("Delay":-1E-1,"Trim":6.5E0,)"),
                                   [](const SpeakerInfo& s) {
                                       EXPECT_EQ(s.Delay, 0.0);
                                       EXPECT_EQ(s.Trim, 6.0);
                                   },
                                   {"delay -0.1 ms (now 0 ms)", "trim 6.5 dB (now 6 dB)"}},
                    OutOfRangeCase{"the limits themselves",
                                   WithOptional(R"("Delay":1.2E1,"Trim":-1.2E1,)"),
                                   [](const SpeakerInfo& s) {
                                       EXPECT_EQ(s.Delay, 12.0);
                                       EXPECT_EQ(s.Trim, -12.0);
                                   },
                                   {}},
                    OutOfRangeCase{"selected preset 9",
                                   WithOptional(R"("SelectedEQ":9,)"),
                                   [](const SpeakerInfo& s) { EXPECT_EQ(s.SelectedEQ, 1); },
                                   {"selected preset 9 (now 1)"}},
                    OutOfRangeCase{"placement beyond the room",
                                   Replace(kGolden, R"("WidthOffset":2E-1,"HeightOffset":2E-1)",
                                           R"("WidthOffset":3E0,"HeightOffset":-5E-1)"),
                                   [](const SpeakerInfo& s) {
                                       // Placement is held from 0 to 1, so 3 becomes 1 and -0.5
                                       // becomes 0.
                                       EXPECT_EQ(s.WidthOffset, 1.0);
                                       EXPECT_EQ(s.HeightOffset, 0.0);
                                   },
                                   {"horizontal position 3 (now 1)", "vertical position -0.5 (now 0)"}},
                    OutOfRangeCase{"an infinite angle",
                                   Replace(kGolden, R"("Angle":0E0)", R"("Angle":-1e400)"),
                                   [](const SpeakerInfo& s) { EXPECT_EQ(s.Angle, 0.0); },
                                   {"angle minus infinity degrees (now 0 degrees)"}},
                    OutOfRangeCase{"an infinite angle the other way",
                                   Replace(kGolden, R"("Angle":0E0)", R"("Angle":1e400)"),
                                   [](const SpeakerInfo& s) { EXPECT_EQ(s.Angle, 0.0); },
                                   {"angle infinity degrees (now 0 degrees)"}},
                    OutOfRangeCase{"any finite angle, however large",
                                   Replace(kGolden, R"("Angle":0E0)", R"("Angle":-1.7E308)"),
                                   [](const SpeakerInfo& s) { EXPECT_EQ(s.Angle, -1.7e308); },
                                   {}},
                    OutOfRangeCase{"band values the band refuses",
                                   WithFirstBand(R"({"Type":"PEQ","Gain":3E1,"Q":2E1,"Freq":5E0})"),
                                   [](const SpeakerInfo& s) { EXPECT_EQ(s.Presets[0].Bands[0], EQInfo()); },
                                   {"preset 1 band 1 frequency 5 Hz (now 1000 Hz)",
                                    "preset 1 band 1 gain 30 dB (now 0 dB)", "preset 1 band 1 Q 20 (now 1)"}},
                    OutOfRangeCase{"gain of a type without gain",
                                   WithFirstBand(R"({"Type":"HPF2","Gain":6E0,"Q":7E-1,"Freq":8E1})"),
                                   [](const SpeakerInfo& s) {
                                       // Only the gain changes; type, frequency and Q are kept.
                                       EXPECT_EQ(s.Presets[0].Bands[0], EQInfo(EQType::HPF2, 80, 0.7, 0));
                                   },
                                   {"preset 1 band 1 gain 6 dB (now 0 dB)"}},
                    OutOfRangeCase{"the Q of a first-order band is none of the user's",
                                   WithFirstBand(R"({"Type":"LPF1","Gain":0E0,"Q":7E-1,"Freq":1E2})"),
                                   [](const SpeakerInfo& s) { EXPECT_EQ(s.Presets[0].Bands[0].q, 1.0); },
                                   {}}),
    [](const testing::TestParamInfo<OutOfRangeCase>& info) {
        std::string name;
        for (const char ch : info.param.what)
            name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

TEST(ConfigFile, OutOfRangeMessageNamesEachLocationOnce) {
    std::vector<OutOfRangeLocation> locations{
        {0, "Scene 1", "L", {"delay 55.5 ms (now 12 ms)", "trim -500 dB (now -12 dB)"}, {}},
        {2, "", "Top\nLeft", {"selected preset 9 (now 1)"}, {}}};
    // The scene is numbered from 1, a title is quoted only when not empty, and a line break in a
    // location name becomes a space so each location stays on one line.
    EXPECT_EQ(OutOfRangeMessage(locations),
              "Some values in this configuration file lie outside what the panel can set. They were brought "
              "into range, and these are what the speakers get:\n\n"
              "Scene 1 \"Scene 1\", location \"L\": delay 55.5 ms (now 12 ms), trim -500 dB (now -12 dB)\n"
              "Scene 3, location \"Top Left\": selected preset 9 (now 1)\n"
              "\nSaving the configuration keeps the new values.");
    // A file full of wild values gives a message that fits a screen.
    std::vector<OutOfRangeLocation> many(
        25, OutOfRangeLocation{0, "S", "X", std::vector<std::string>(9, "v"), {}});
    const std::string text = OutOfRangeMessage(many);
    EXPECT_NE(text.find("v, v, v, v, v, v and 3 more\n"), std::string::npos) << text;
    EXPECT_NE(text.find("... and 15 more locations\n"), std::string::npos) << text;
    // Six values are listed, then "and 3 more"; ten locations, then "... and 15 more locations".
    // The count of 14 is two line breaks after the heading, ten location lines, the summary line
    // and the one before the closing sentence.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 14);
}

// The extension is added only when the last path component has none: a dot in a folder name does
// not count, and neither does a leading dot, so ".studio" still gets it, while ".v2" counts and is
// kept.
TEST(ConfigFile, ANameTypedWithoutExtensionGetsTheConfigurationExtension) {
    struct Row {
        const char* typed;
        const char* path;
    } rows[] = {
        {"/home/u/studio", "/home/u/studio.orvane"},   {"/home/u/studio.orvane", "/home/u/studio.orvane"},
        {"/home/u/studio.v2", "/home/u/studio.v2"},    {"/home/u.d/studio", "/home/u.d/studio.orvane"},
        {"/home/u/.studio", "/home/u/.studio.orvane"}, {"studio", "studio.orvane"}};
    for (const Row& row : rows)
        EXPECT_EQ(WithConfigFileExtension(row.typed), row.path) << row.typed;
}

// A missing file and a folder give the same message, naming the path as given.
TEST(ConfigFile, OpenFailureNamesThePath) {
    vn2test::TempDir dir;
    for (const std::string& path : {(dir / "missing.orvane").string(), dir.path().string()}) {
        try {
            LoadConfigFile(path);
            ADD_FAILURE() << path;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Unable to open file " + path + ".");
        }
    }
}

// Counts the entries of a folder, so a temporary file left behind by a save would show.
std::size_t FilesIn(const fs::path& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// The first save makes the previous file; each refused save below must leave it and add no file
// next to it.
TEST(ConfigFile, RefusedSaveLeavesThePreviousFile) {
    vn2test::TempDir dir;
    const std::string path = (dir / "studio.orvane").string();
    SaveConfigFile(path, GoldenConfig());
    ASSERT_EQ(vn2test::ReadFile(path), kGolden);

    struct Bad {
        const char* what;
        std::function<void(ConfigInfo&)> change;
        std::string told;  // the refusal's message
    };
    // Refusals name the key and the place of a number that is not finite, and the text that is not
    // valid UTF-8.
    for (const Bad& bad : {
             Bad{"NaN delay", [](ConfigInfo& c) { c.Scenes[0].Layout.Speakers[0].Delay = std::nan(""); },
                 "Cannot save the configuration: \"Delay\" of scene 1, speaker \"L\" is not a finite "
                 "number."},
             Bad{"infinite band frequency",
                 [](ConfigInfo& c) {
                     c.Scenes[0].Layout.Speakers[0].Presets[0].Bands[0].freq =
                         std::numeric_limits<double>::infinity();
                 },
                 "Cannot save the configuration: \"Freq\" of scene 1, speaker \"L\" is not a finite number."},
             Bad{"band gain that rounds to infinity",
                 [](ConfigInfo& c) { c.Scenes[0].Layout.Speakers[0].Presets[3].Bands[5].gain = 1.7e308; },
                 "Cannot save the configuration: \"Gain\" of scene 1, speaker \"L\" is not a finite number."},
             Bad{"name not UTF-8", [](ConfigInfo& c) { c.Name = "Caf\xE9"; },
                 "Cannot save the configuration: the configuration name is not valid UTF-8 text."},
             Bad{"surrogate in a title", [](ConfigInfo& c) { c.Scenes[2].Title = "\xED\xA0\x80"; },
                 "Cannot save the configuration: a scene title is not valid UTF-8 text."},
         }) {
        SCOPED_TRACE(bad.what);
        ConfigInfo config = GoldenConfig();
        bad.change(config);
        try {
            SaveConfigFile(path, config);
            ADD_FAILURE() << "saved";
        } catch (const ConfigFileError& e) {
            EXPECT_EQ(std::string(e.what()), bad.told);
        }
        // The previous contents are still there after the refusal.
        EXPECT_EQ(vn2test::ReadFile(path), kGolden);
        EXPECT_EQ(FilesIn(dir.path()), 1u);
    }
}

// Whatever reached a record (a speaker's own values, another kind of speaker's NaN), the
// configuration is brought into range before it is saved, never refused for one value: each
// number then has its form in the file, and the file reads back as the configuration.
TEST(ConfigFile, BroughtIntoRangeEveryConfigurationCanBeSaved) {
    // Unlike the save tests above, these values are brought into range before the save, so the
    // configuration is never refused.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        std::function<void(SpeakerInfo&)> change;
        std::vector<std::string> noted;
    };
    // Where a value has no number, the range default replaces it: NaN delay and trim become 0, a
    // NaN horizontal position 0.5, a NaN first-order Q 1; an infinite trim goes to its upper limit
    // of 6 dB.
    const std::vector<Case> cases = {
        {"NaN delay", [](SpeakerInfo& s) { s.Delay = nan; }, {"delay not a number (now 0 ms)"}},
        {"infinite trim", [](SpeakerInfo& s) { s.Trim = inf; }, {"trim infinity dB (now 6 dB)"}},
        {"NaN trim and angle",
         [](SpeakerInfo& s) {
             s.Trim = nan;
             s.Angle = nan;
         },
         {"trim not a number (now 0 dB)", "angle not a number (now 0 degrees)"}},
        {"NaN placement",
         [](SpeakerInfo& s) { s.WidthOffset = nan; },
         {"horizontal position not a number (now 0.5)"}},
        {"infinite band frequency",
         [](SpeakerInfo& s) { s.Presets[0].Bands[0].freq = inf; },
         {"preset 1 band 1 frequency infinity Hz (now 1000 Hz)"}},
        {"band gain that rounds to infinity",
         [](SpeakerInfo& s) { s.Presets[3].Bands[5].gain = 1.7e308; },
         {"preset 4 band 6 gain 1.7e+308 dB (now 0 dB)"}},
        {"NaN Q of a first-order band",
         [](SpeakerInfo& s) { s.Presets[7].Bands[7] = EQInfo(EQType::HPF1, 100, nan, 0); },
         {"preset 8 band 8 Q not a number (now 1)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ConfigInfo config = GoldenConfig();
        // Copying the first scene into the third puts the changed location in a scene other than
        // the first, so the noted index 2 and title "Mix" show where it was found.
        config.Scenes[2] = config.Scenes[0];
        config.Scenes[2].Title = "Mix";
        c.change(config.Scenes[2].Layout.Speakers[0]);
        const std::vector<OutOfRangeLocation> noted = BringIntoRange(config);
        ASSERT_EQ(noted.size(), 1u);
        EXPECT_EQ(noted[0].scene, 2);
        EXPECT_EQ(noted[0].scene_title, "Mix");
        EXPECT_EQ(noted[0].location, "L");
        EXPECT_EQ(noted[0].values, c.noted);
        std::string text;
        ASSERT_NO_THROW(text = ConfigToJson(config));
        EXPECT_TRUE(ConfigFromJson(text) == config);
        // A second pass has nothing left to change.
        EXPECT_TRUE(BringIntoRange(config).empty()) << "nothing more to say";
    }
}

// A file of a newer version, or one holding keys this version does not read: the reader says
// what a save would not keep (each key with its place, in the file's order) and carries the
// version numbers as read; the configuration itself is what this version reads of it.
TEST(ConfigFile, WhatASaveWouldNotKeepIsNamed) {
    struct Case {
        const char* what;
        std::string text;
        std::int64_t major;
        std::vector<std::string> unread;
    };
    // Only a major version above 1 or unread keys make the content unkept; a newer minor version
    // alone does not.
    const std::vector<Case> cases = {
        {"this version's own", kGolden, 1, {}},
        {"a newer minor version", Replace(kGolden, R"("MinorVersion":1)", R"("MinorVersion":7)"), 1, {}},
        {"a newer major version", Replace(kGolden, R"("MajorVersion":1)", R"("MajorVersion":2)"), 2, {}},
        // Read whole: its low 32 bits are 1, and it is no version 1.
        {"a major version beyond 32 bits",
         Replace(kGolden, R"("MajorVersion":1)", R"("MajorVersion":4294967297)"),
         4294967297,
         {}},
        {"the greatest 64-bit major version",
         Replace(kGolden, R"("MajorVersion":1)", R"("MajorVersion":9223372036854775807)"),
         std::numeric_limits<std::int64_t>::max(),
         {}},
        {"keys of every record",
         Replace(
             Replace(Replace(Replace(Replace(kGolden, R"("Online":true,)", R"("Online":true,"Rooms":[1],)"),
                                     R"("Title":"Scene 1",)", R"("Title":"Scene 1","Tempo":120,)"),
                             R"("ConfigName":"Stereo",)", R"("ConfigName":"Stereo","Width":4E0,)"),
                     R"("SpeakerId":"abc",)", R"("SpeakerId":"abc","Colour2":5,)"),
             R"({"Type":"PEQ","Gain":0E0,)", R"({"Type":"PEQ","Slope":2,"Gain":0E0,)"),
         1,
         {"\"Rooms\" (at the top level)", "\"Tempo\" (in scene 1)", "\"Width\" (in scene 1)",
          "\"Colour2\" (in scene 1, speaker \"L\")",
          "\"Slope\" (in scene 1, speaker \"L\", preset 1, band 1)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UnkeptContent unkept;
        // No list for out-of-range values, only the unkept content.
        const ConfigInfo read = ConfigFromJson(c.text, nullptr, &unkept);
        EXPECT_EQ(unkept.major_version, c.major);
        EXPECT_EQ(read.MajorVersion, c.major) << "carried as read";
        EXPECT_EQ(unkept.unread_keys, c.unread);
        EXPECT_EQ(unkept.Any(), c.major > 1 || !c.unread.empty());
        EXPECT_TRUE(FirstSpeaker(read) == FirstSpeaker(GoldenConfig()));
        // Saved, the version stays; what was not read is gone.
        EXPECT_EQ(ConfigToJson(read).find("\"MajorVersion\":" + std::to_string(c.major) + ","), 1u);
    }
    // A minor version beyond 32 bits is carried whole too (its low 32 bits are 0).
    const ConfigInfo minor =
        ConfigFromJson(Replace(kGolden, R"("MinorVersion":1)", R"("MinorVersion":-8589934592)"));
    // -8589934592 is -2^33, whose low 32 bits are all zero, so only reading it whole keeps it.
    EXPECT_EQ(minor.MinorVersion, -8589934592LL);
    EXPECT_NE(ConfigToJson(minor).find(R"("MinorVersion":-8589934592,)"), std::string::npos);
}

TEST(ConfigFile, UnkeptContentIsToldWhenOpenedAndAskedBeforeSaving) {
    UnkeptContent newer;
    newer.major_version = 2;
    newer.minor_version = 3;
    newer.unread_keys = {"\"Rooms\" (at the top level)"};
    // A major version of 2 marks the file as newer, and the notice names it and the version read.
    EXPECT_EQ(
        UnkeptContentNotice("/s/room.orvane", newer),
        "The file /s/room.orvane was written by a newer version of the panel (a file of version 2.3; this "
        "version reads version 1). It holds data this version does not read: \"Rooms\" (at the top "
        "level).\n\nThis version shows what it reads of it. Saving the configuration over the file would "
        "keep only that, without the data above: you are asked before the file is replaced. Save As "
        "keeps the file as it is.");
    EXPECT_EQ(
        SaveOverUnkeptQuestion("/s/room.orvane", newer),
        "The file /s/room.orvane was written by a newer version of the panel (a file of version 2.3) and "
        "holds data this version does not read (\"Rooms\" (at the top level)). Saving over it replaces it "
        "with what this version keeps of it, without that data.\n\nSave over it?");
    UnkeptContent keys;
    // The major version is left at its default, so the notice speaks of unread data only and never
    // of a newer file.
    keys.minor_version = 1;
    for (int i = 0; i < 10; ++i)
        keys.unread_keys.push_back("\"K" + std::to_string(i) + "\" (at the top level)");
    const std::string notice = UnkeptContentNotice("/s/a.orvane", keys);
    EXPECT_EQ(notice.rfind("The file /s/a.orvane holds data this version does not read: \"K0\"", 0), 0u)
        << notice;
    // Eight keys are named, K0 to K7, and the other two counted.
    EXPECT_NE(notice.find("\"K7\" (at the top level) and 2 more."), std::string::npos) << notice;
    EXPECT_EQ(notice.find("newer"), std::string::npos);
}

// The notice names where the values were found and what happens to them now.
TEST(ConfigFile, OutOfRangeMessageSaysWhereTheValuesCameFrom) {
    // The same location line reported from three sources; only the speaker case sets the reporting
    // speaker, which is added after the location.
    const std::vector<OutOfRangeLocation> file{{0, "Main", "L", {"delay 5000 ms (now 12 ms)"}, {}}};
    std::vector<OutOfRangeLocation> speaker = file;
    speaker[0].speaker = "\"Left\" (10.0.0.2)";
    struct Case {
        OutOfRangeSource source;
        const std::vector<OutOfRangeLocation>& locations;
        std::string text;
    };
    const std::string line = "Scene 1 \"Main\", location \"L\": delay 5000 ms (now 12 ms)\n";
    for (const Case& c : {
             Case{OutOfRangeSource::File, file,
                  "Some values in this configuration file lie outside what the panel can set. They were "
                  "brought "
                  "into range, and these are what the speakers get:\n\n" +
                      line + "\nSaving the configuration keeps the new values."},
             Case{OutOfRangeSource::Save, file,
                  "Some values of this configuration lay outside what the panel can set. They were brought "
                  "into "
                  "range as it was saved, and these are what the file and the speakers get:\n\n" +
                      line + "\nThe configuration was saved with the new values."},
             Case{
                 OutOfRangeSource::Speaker, speaker,
                 "Some values that speakers reported lie outside what the panel can set. They were brought "
                 "into "
                 "range, and these are what their locations keep:\n\n"
                 "Scene 1 \"Main\", location \"L\" (speaker \"Left\" (10.0.0.2)): delay 5000 ms (now 12 ms)\n"
                 "\nThe speakers get them the next time their locations' tuning is sent to them; saving the "
                 "configuration keeps them."},
         }) {
        EXPECT_EQ(OutOfRangeMessage(c.locations, c.source), c.text);
    }
}

// Three failures: a missing folder, a plain file used as a folder, and a folder as the target.
TEST(ConfigFile, SaveThatCannotCreateOrRenameFails) {
    vn2test::TempDir dir;
    EXPECT_THROW(SaveConfigFile((dir / "no-such-folder" / "x.orvane").string(), GoldenConfig()),
                 ConfigFileError);
    vn2test::WriteFile(dir / "plain-file", "x");
    EXPECT_THROW(SaveConfigFile((dir / "plain-file" / "x.orvane").string(), GoldenConfig()), ConfigFileError);
    fs::create_directory(dir / "a-folder");
    try {
        SaveConfigFile((dir / "a-folder").string(), GoldenConfig());
        ADD_FAILURE() << "saved over a folder";
    } catch (const ConfigFileError& e) {
        // rfind with position 0 is a prefix test: the message starts with the path and goes on
        // with the reason.
        EXPECT_EQ(std::string(e.what()).rfind("Unable to save file " + (dir / "a-folder").string() + ": ", 0),
                  0u)
            << e.what();
    }
    // Two entries are what the test made itself: the plain file and the folder.
    EXPECT_EQ(FilesIn(dir.path()), 2u) << "no temporary file is left behind";
}

// A file-size limit makes write() fail with EFBIG exactly as a full disk makes it fail with ENOSPC.
class FileSizeLimit {
public:
    // Saves the old limits and signal handler first; ignoring SIGXFSZ keeps the process alive when
    // a write passes the limit, so the write fails with an error instead.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    // Restores both, so later tests write without a size limit.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit saved_{};
    void (*old_handler_)(int) = nullptr;
};

TEST(ConfigFile, FailedWriteIsAnErrorAndKeepsTheOldFile) {
    vn2test::TempDir dir;
    const std::string path = (dir / "studio.orvane").string();
    SaveConfigFile(path, GoldenConfig());
    {
        // The limit lasts only for this block and is lifted before the old file is read back; the
        // full configuration runs past 1000 bytes.
        FileSizeLimit limit(1000);
        EXPECT_THROW(SaveConfigFile(path, FullConfig()), ConfigFileError);
    }
    EXPECT_EQ(vn2test::ReadFile(path), kGolden);
    EXPECT_EQ(FilesIn(dir.path()), 1u) << "no temporary file is left behind";
}

TEST(ConfigFile, SaveReplacesTheFileAndKeepsItsPermissions) {
    vn2test::TempDir dir;
    const fs::path path = dir / "studio.orvane";
    vn2test::WriteFile(path, "old contents");
    ::chmod(path.c_str(), 0640);
    SaveConfigFile(path.string(), GoldenConfig());
    EXPECT_EQ(vn2test::ReadFile(path), kGolden);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask keeps the permission bits and drops the file type bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(FilesIn(dir.path()), 1u);
}

TEST(ConfigFile, SaveThroughASymlinkReplacesItsTarget) {
    vn2test::TempDir dir;
    vn2test::WriteFile(dir / "real.orvane", "old");
    fs::create_symlink(dir / "real.orvane", dir / "link.orvane");
    // The link stays a link and its target gets the new contents.
    SaveConfigFile((dir / "link.orvane").string(), GoldenConfig());
    EXPECT_TRUE(fs::is_symlink(dir / "link.orvane"));
    EXPECT_EQ(vn2test::ReadFile(dir / "real.orvane"), kGolden);
}

}  // namespace
