#include "app/model/ConfigFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include <boost/json.hpp>
#include <boost/json/basic_parser_impl.hpp>
#include <boost/system/error_code.hpp>

#include "QVRConnect/SpeakerText.h"
#include "app/model/FileNames.h"
#include "platform/atomic_file.h"
#include "platform/text_encoding.h"

namespace json = boost::json;

namespace {

// ---------------------------------------------------------------------------------------------
// Checked access to the JSON tree. A failure says, in the user's terms, what was found and
// where in the file: the key and the records around it ("\"Freq\" is not a double (in scene
// 1, speaker \"L\", preset 1, band 1)").

// One record on the way down from the root: "scene 1", "speaker \"L\"", "band 3".
struct Place {
    const Place* outer = nullptr;
    std::string name;
};

std::string Describe(const Place* place) {
    std::vector<const Place*> chain;
    for (; place; place = place->outer)
        chain.push_back(place);
    if (chain.empty())
        return "at the top level";
    std::string text = "in ";
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        text += (it == chain.rbegin() ? "" : ", ") + (*it)->name;
    return text;
}

std::string QuotedKey(std::string_view key) {
    return "\"" + std::string(key) + "\"";
}

[[noreturn]] void Fail(const std::string& what, const char* problem, const Place* place) {
    throw ConfigReadError(what + " " + problem + " (" + Describe(place) + ").");
}

// `what` names the value in a message: a key ("\"Freq\"") or an element ("scene 2").
const json::object& AsObject(const json::value& v, const std::string& what, const Place* place) {
    if (const auto* o = v.if_object())
        return *o;
    Fail(what, "is not an object", place);
}

const json::array& AsArray(const json::value& v, const std::string& what, const Place* place) {
    if (const auto* a = v.if_array())
        return *a;
    Fail(what, "is not an array", place);
}

const json::value* Find(const json::object& o, std::string_view key) {
    return o.if_contains(json::string_view(key.data(), key.size()));
}

const json::value& At(const json::object& o, std::string_view key, const Place* place) {
    if (const auto* v = Find(o, key))
        return *v;
    Fail(QuotedKey(key), "is missing", place);
}

std::string StringOf(const json::value& v, std::string_view key, const Place* place) {
    if (const auto* s = v.if_string())
        return std::string(s->data(), s->size());
    Fail(QuotedKey(key), "is not a string", place);
}

bool BoolOf(const json::value& v, std::string_view key, const Place* place) {
    if (const auto* b = v.if_bool())
        return *b;
    Fail(QuotedKey(key), "is not true or false", place);
}

std::int64_t IntOf(const json::value& v, std::string_view key, const Place* place) {
    if (const auto* i = v.if_int64())
        return *i;
    Fail(QuotedKey(key), "is not an integer (64-bit, without fraction or exponent)", place);
}

double DoubleOf(const json::value& v, std::string_view key, const Place* place) {
    if (const auto* d = v.if_double())
        return *d;
    Fail(QuotedKey(key), "is not a double (a number with a fraction or exponent, such as 0E0)", place);
}

std::string ReadString(const json::object& o, std::string_view key, const Place* place) {
    return StringOf(At(o, key, place), key, place);
}
bool ReadBool(const json::object& o, std::string_view key, const Place* place) {
    return BoolOf(At(o, key, place), key, place);
}
std::int64_t ReadInt(const json::object& o, std::string_view key, const Place* place) {
    return IntOf(At(o, key, place), key, place);
}
double ReadDouble(const json::object& o, std::string_view key, const Place* place) {
    return DoubleOf(At(o, key, place), key, place);
}
const json::array& ReadArray(const json::object& o, std::string_view key, const Place* place) {
    return AsArray(At(o, key, place), QuotedKey(key), place);
}

// The files store 32-bit fields as JSON integers; only the low 32 bits count.
int Low32(std::int64_t v) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}

// A colour is R + 256 G + 65536 B; the file keeps no alpha, so what it reads is opaque.
RgbColour ColourFromInt(std::int64_t v) {
    const auto bits = static_cast<std::uint64_t>(v);
    return RgbColour{static_cast<std::uint8_t>(bits & 0xFF), static_cast<std::uint8_t>((bits >> 8) & 0xFF),
                     static_cast<std::uint8_t>((bits >> 16) & 0xFF), 255};
}

std::int64_t ColourToInt(const RgbColour& c) {
    return static_cast<std::int64_t>(c.red) + 256 * static_cast<std::int64_t>(c.green) +
           65536 * static_cast<std::int64_t>(c.blue);
}

// A fixed array of slots filled from the front by a JSON array; more elements than slots would
// be silently lost on the next save, so such a file is refused.
void CheckSlotCount(const json::array& a, std::size_t slots, const char* what) {
    if (a.size() > slots) {
        throw ConfigFileError("Invalid configuration file: " + std::to_string(a.size()) + " " + what +
                              " where at most " + std::to_string(slots) + " are allowed.");
    }
}

// ---------------------------------------------------------------------------------------------
// Parsing. Boost.JSON 1.81 reads a double by a fast method that can miss the nearest value by
// one unit in the last place, so a saved 1.1099999999999999 could come back as 1.11 and the
// configuration would count as changed right after loading. This handler builds the same
// value tree as the library's own parser but reads every double exactly from its text.

class PreciseHandler {
public:
    static constexpr std::size_t max_object_size = json::object::max_size();
    static constexpr std::size_t max_array_size = json::array::max_size();
    static constexpr std::size_t max_key_size = json::string::max_size();
    static constexpr std::size_t max_string_size = json::string::max_size();

    json::value_stack st;

    explicit PreciseHandler(json::storage_ptr sp) : st(std::move(sp)) {}

    bool on_document_begin(json::error_code&) { return true; }
    bool on_document_end(json::error_code&) { return true; }
    bool on_object_begin(json::error_code&) { return true; }
    bool on_object_end(std::size_t n, json::error_code&) {
        st.push_object(n);
        return true;
    }
    bool on_array_begin(json::error_code&) { return true; }
    bool on_array_end(std::size_t n, json::error_code&) {
        st.push_array(n);
        return true;
    }
    bool on_key_part(json::string_view s, std::size_t, json::error_code&) {
        st.push_chars(s);
        return true;
    }
    bool on_key(json::string_view s, std::size_t, json::error_code&) {
        st.push_key(s);
        return true;
    }
    bool on_string_part(json::string_view s, std::size_t, json::error_code&) {
        st.push_chars(s);
        return true;
    }
    bool on_string(json::string_view s, std::size_t, json::error_code&) {
        st.push_string(s);
        return true;
    }
    bool on_number_part(json::string_view s, json::error_code&) {
        number_.append(s.data(), s.size());
        return true;
    }
    bool on_int64(std::int64_t i, json::string_view, json::error_code&) {
        number_.clear();
        st.push_int64(i);
        return true;
    }
    bool on_uint64(std::uint64_t u, json::string_view, json::error_code&) {
        number_.clear();
        st.push_uint64(u);
        return true;
    }
    bool on_double(double d, json::string_view s, json::error_code&) {
        number_.append(s.data(), s.size());
        double exact = 0;
        const auto result = std::from_chars(number_.data(), number_.data() + number_.size(), exact);
        if (result.ec == std::errc() && result.ptr == number_.data() + number_.size())
            d = exact;  // out of range keeps the library's reading
        number_.clear();
        st.push_double(d);
        return true;
    }
    bool on_bool(bool b, json::error_code&) {
        st.push_bool(b);
        return true;
    }
    bool on_null(json::error_code&) {
        st.push_null();
        return true;
    }
    bool on_comment_part(json::string_view, json::error_code&) { return true; }
    bool on_comment(json::string_view, json::error_code&) { return true; }

private:
    std::string number_;
};

// Where the parser stopped, as a text editor counts: line and column from 1 (a column is a
// character, not a byte), and the byte offset.
std::string PositionText(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < offset; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            ++line;
            column = 1;
        } else if ((c & 0xC0) != 0x80) {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + " (byte " +
           std::to_string(offset) + ")";
}

// Parses with the library's default options (nesting 32 deep, no comments, no trailing
// commas, valid UTF-8 only). A failure is the parser's own description of what it found and
// where it stopped; nothing of the library's internals (its source files, its functions).
json::value ParseJson(std::string_view text, json::storage_ptr sp) {
    json::basic_parser<PreciseHandler> parser(json::parse_options{}, sp);
    parser.reset();
    parser.handler().st.reset(sp);
    boost::system::error_code ec;
    // On a failure the count is the offset at which the parser stopped.
    std::size_t n = parser.write_some(false, text.data(), text.size(), ec);
    if (!ec && n < text.size())
        ec = json::error::extra_data;
    if (!ec && !parser.done()) {
        ec = json::error::incomplete;
        n = text.size();
    }
    if (ec) {
        throw ConfigReadError(ec.message() + " at " + PositionText(text, n) + ".");
    }
    return parser.handler().st.release();
}

// ---------------------------------------------------------------------------------------------
// Reader, one function per record; each names its record for the messages.

std::string Numbered(const char* what, std::size_t index) {
    return std::string(what) + " " + std::to_string(index + 1);
}

EQInfo LoadEQInfo(const json::value& v, const Place& band_place) {
    const json::object& o = AsObject(v, band_place.name, band_place.outer);
    const Place* here = &band_place;
    EQInfo band;
    band.Type(EQInfo::TypeFromShortName(ReadString(o, "Type", here)));
    // Taken as the file holds them: BringIntoRange then gives each value the band refuses its
    // default, and says so. A first-order band has no Q and keeps its own.
    band.freq = ReadDouble(o, "Freq", here);
    band.gain = ReadDouble(o, "Gain", here);
    const double q = ReadDouble(o, "Q", here);
    if (EQInfo::HasQ(band.type))
        band.q = q;
    return band;
}

EQPresetInfo LoadEQPresetInfo(const json::value& v, const Place& preset_place) {
    const json::object& o = AsObject(v, preset_place.name, preset_place.outer);
    const Place* here = &preset_place;
    EQPresetInfo preset;
    preset.Name = ReadString(o, "Name", here);
    const json::array& bands = ReadArray(o, "EQInfo", here);
    CheckSlotCount(bands, preset.Bands.size(), "EQ bands in a preset");
    for (std::size_t i = 0; i < bands.size(); ++i)
        preset.Bands[i] = LoadEQInfo(bands[i], Place{here, Numbered("band", i)});
    return preset;
}

SpeakerInfo LoadSpeakerInfo(const json::value& v, const Place& outer, std::size_t index) {
    const json::object& o = AsObject(v, Numbered("speaker", index), &outer);
    SpeakerInfo speaker;
    // Named by its location once the name is known.
    Place unnamed{&outer, Numbered("speaker", index)};
    speaker.Name = ReadString(o, "Name", &unnamed);
    const Place named{&outer, "speaker \"" + speaker.Name + "\""};
    const Place* here = &named;
    speaker.Angle = ReadDouble(o, "Angle", here);
    speaker.WidthOffset = ReadDouble(o, "WidthOffset", here);
    speaker.HeightOffset = ReadDouble(o, "HeightOffset", here);
    speaker.SpeakerId = ReadString(o, "SpeakerId", here);
    if (const auto* selected = Find(o, "SelectedEQ"))
        speaker.SelectedEQ = Low32(IntOf(*selected, "SelectedEQ", here));
    if (const auto* delay = Find(o, "Delay"))
        speaker.Delay = DoubleOf(*delay, "Delay", here);
    if (const auto* trim = Find(o, "Trim"))
        speaker.Trim = DoubleOf(*trim, "Trim", here);
    if (const auto* shape = Find(o, "Shape"))
        speaker.Shape = Low32(IntOf(*shape, "Shape", here));
    if (const auto* fg = Find(o, "FgColor"))
        speaker.Colors[FgColor] = ColourFromInt(IntOf(*fg, "FgColor", here));
    if (const auto* bg = Find(o, "BgColor"))
        speaker.Colors[BgColor] = ColourFromInt(IntOf(*bg, "BgColor", here));
    const json::array& presets = ReadArray(o, "Presets", here);
    CheckSlotCount(presets, speaker.Presets.size(), "presets for a speaker");
    for (std::size_t i = 0; i < presets.size(); ++i)
        speaker.Presets[i] = LoadEQPresetInfo(presets[i], Place{here, Numbered("preset", i)});
    return speaker;
}

LayoutInfo LoadLayout(const json::value& v, const Place& scene_place) {
    const json::object& o = AsObject(v, QuotedKey("Layout"), &scene_place);
    const Place* here = &scene_place;
    LayoutInfo layout;
    layout.AllowAdd = ReadBool(o, "AllowAdd", here);
    layout.ConfigName = ReadString(o, "ConfigName", here);
    const json::array& speakers = ReadArray(o, "SpeakerInfo", here);
    layout.Speakers.reserve(speakers.size());
    for (std::size_t i = 0; i < speakers.size(); ++i)
        layout.Speakers.push_back(LoadSpeakerInfo(speakers[i], scene_place, i));
    return layout;
}

void LoadScenes(const json::array& scenes, ConfigInfo& config) {
    CheckSlotCount(scenes, config.Scenes.size(), "scenes");
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        const Place place{nullptr, Numbered("scene", i)};
        const json::object& o = AsObject(scenes[i], place.name, nullptr);
        SceneInfo& scene = config.Scenes[i];
        scene.Active = ReadBool(o, "Active", &place);
        scene.Title = ReadString(o, "Title", &place);
        // Any layout name loads: the window shows a scene whose name is none of the standard
        // layouts with the room view it has, so every file the program writes reads back.
        scene.Layout = LoadLayout(At(o, "Layout", &place), place);
    }
}

ConfigInfo LoadConfig(const json::value& root_value) {
    if (!root_value.is_object())
        throw ConfigReadError("it holds no JSON object.");
    const json::object& root = root_value.get_object();
    ConfigInfo config;
    // Whole: a version is compared, not stored in a 32-bit field (4294967297 is no version 1).
    config.MajorVersion = ReadInt(root, "MajorVersion", nullptr);
    config.MinorVersion = ReadInt(root, "MinorVersion", nullptr);
    config.Name = ReadString(root, "Name", nullptr);
    config.Online = ReadBool(root, "Online", nullptr);
    config.CurrentScene = Low32(ReadInt(root, "CurrentScene", nullptr));
    // The main window indexes the scene slots with it.
    if (config.CurrentScene < 0 || config.CurrentScene >= NumScenes) {
        throw ConfigFileError("Invalid configuration file: the current scene " +
                              std::to_string(config.CurrentScene) + " is not one of the scenes 0 to 7.");
    }
    LoadScenes(ReadArray(root, "Scenes", nullptr), config);
    return config;
}

// ---------------------------------------------------------------------------------------------
// The keys a file holds beyond those the reader above reads: a newer version's data, which a
// save of this version drops. Walked once the file has been read, so every record is of the
// shape the reader took.

using KnownKeys = std::initializer_list<std::string_view>;

void NoteUnread(const json::object& o, KnownKeys known, const Place* place, std::vector<std::string>& out) {
    for (const auto& item : o) {
        const std::string_view key(item.key().data(), item.key().size());
        if (std::find(known.begin(), known.end(), key) == known.end())
            out.push_back(QuotedKey(key) + " (" + Describe(place) + ")");
    }
}

void NoteUnreadSpeaker(const json::object& o, const Place& outer, std::size_t index,
                       std::vector<std::string>& out) {
    const json::value* name = Find(o, "Name");
    const Place here{&outer, name && name->is_string()
                                 ? "speaker \"" + std::string(name->get_string().c_str()) + "\""
                                 : Numbered("speaker", index)};
    NoteUnread(o,
               {"Name", "Angle", "WidthOffset", "HeightOffset", "SpeakerId", "SelectedEQ", "Delay", "Trim",
                "Shape", "FgColor", "BgColor", "Presets"},
               &here, out);
    const json::value* presets = Find(o, "Presets");
    if (!presets || !presets->is_array())
        return;
    for (std::size_t p = 0; p < presets->get_array().size(); ++p) {
        const json::object* preset = presets->get_array()[p].if_object();
        if (!preset)
            continue;
        const Place preset_place{&here, Numbered("preset", p)};
        NoteUnread(*preset, {"Name", "EQInfo"}, &preset_place, out);
        const json::value* bands = Find(*preset, "EQInfo");
        if (!bands || !bands->is_array())
            continue;
        for (std::size_t b = 0; b < bands->get_array().size(); ++b)
            if (const json::object* band = bands->get_array()[b].if_object()) {
                const Place band_place{&preset_place, Numbered("band", b)};
                NoteUnread(*band, {"Type", "Freq", "Gain", "Q"}, &band_place, out);
            }
    }
}

std::vector<std::string> UnreadKeys(const json::value& root_value) {
    std::vector<std::string> out;
    const json::object* root = root_value.if_object();
    if (!root)
        return out;
    NoteUnread(*root, {"MajorVersion", "MinorVersion", "Name", "Online", "CurrentScene", "Scenes"}, nullptr,
               out);
    const json::value* scenes = Find(*root, "Scenes");
    if (!scenes || !scenes->is_array())
        return out;
    for (std::size_t i = 0; i < scenes->get_array().size(); ++i) {
        const json::object* scene = scenes->get_array()[i].if_object();
        if (!scene)
            continue;
        const Place place{nullptr, Numbered("scene", i)};
        NoteUnread(*scene, {"Active", "Title", "Layout"}, &place, out);
        const json::value* layout = Find(*scene, "Layout");
        if (!layout || !layout->is_object())
            continue;
        NoteUnread(layout->get_object(), {"AllowAdd", "ConfigName", "SpeakerInfo"}, &place, out);
        const json::value* speakers = Find(layout->get_object(), "SpeakerInfo");
        if (!speakers || !speakers->is_array())
            continue;
        for (std::size_t s = 0; s < speakers->get_array().size(); ++s)
            if (const json::object* speaker = speakers->get_array()[s].if_object())
                NoteUnreadSpeaker(*speaker, place, s, out);
    }
    return out;
}

// "version 2.3"
std::string VersionText(const UnkeptContent& unkept) {
    return "version " + std::to_string(unkept.major_version) + "." + std::to_string(unkept.minor_version);
}

// The keys named, the first few of them.
std::string KeysText(const std::vector<std::string>& keys) {
    constexpr std::size_t shown = 8;
    std::string text;
    for (std::size_t i = 0; i < keys.size() && i < shown; ++i)
        text += (i ? ", " : "") + SpeakerTextInline(keys[i], 120);
    if (keys.size() > shown)
        text += " and " + std::to_string(keys.size() - shown) + " more";
    return text;
}

// ---------------------------------------------------------------------------------------------
// Writer, one conversion per record. Every number and text is checked first: a file the
// program writes must be one it can read back.

// The text is written directly rather than through a JSON value tree: building the tree cost
// several times the serialisation itself. The forms are those of Boost.JSON's serialiser
// (compared against it in the tests): doubles as the shortest round-trip digits in exponent
// form ("1E3", "5E-2", "-0E0"), strings with the short escapes and lower-case \u00XX.
class Writer {
public:
    std::string Config(const ConfigInfo& c) {
        out_.clear();
        out_.reserve(4096 + 4096 * c.Scenes.size());
        out_ += '{';
        Key("MajorVersion", false);
        Int(c.MajorVersion);
        Key("MinorVersion");
        Int(c.MinorVersion);
        Key("Name");
        Text(c.Name, "the configuration name");
        Key("Online");
        Bool(c.Online);
        Key("CurrentScene");
        Int(c.CurrentScene);
        Key("Scenes");
        out_ += '[';
        for (std::size_t i = 0; i < c.Scenes.size(); ++i) {
            scene_ = i + 1;
            if (i)
                out_ += ',';
            Scene(c.Scenes[i]);
        }
        out_ += "]}";
        return std::move(out_);
    }

private:
    std::string out_;
    std::size_t scene_ = 0;
    const SpeakerInfo* speaker_ = nullptr;

    std::string Where() const {
        std::string where = "scene " + std::to_string(scene_);
        if (speaker_)
            where += ", speaker \"" + speaker_->Name + "\"";
        return where;
    }

    void Key(const char* key, bool comma = true) {
        if (comma)
            out_ += ',';
        out_ += '"';
        out_ += key;
        out_ += "\":";
    }

    void Bool(bool b) { out_ += b ? "true" : "false"; }

    void Int(std::int64_t i) {
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, i);
        out_.append(buf, r.ptr);
    }

    void Text(const std::string& s, const char* what) {
        if (!IsValidUtf8(s))
            throw ConfigFileError("Cannot save the configuration: " + std::string(what) +
                                  " is not valid UTF-8 text.");
        static constexpr char hex[] = "0123456789abcdef";
        out_ += '"';
        for (const char ch : s) {
            const auto c = static_cast<unsigned char>(ch);
            switch (c) {
                case '"':
                    out_ += "\\\"";
                    break;
                case '\\':
                    out_ += "\\\\";
                    break;
                case '\b':
                    out_ += "\\b";
                    break;
                case '\t':
                    out_ += "\\t";
                    break;
                case '\n':
                    out_ += "\\n";
                    break;
                case '\f':
                    out_ += "\\f";
                    break;
                case '\r':
                    out_ += "\\r";
                    break;
                default:
                    if (c < 0x20) {
                        out_ += "\\u00";
                        out_ += hex[c >> 4];
                        out_ += hex[c & 0xF];
                    } else {
                        out_ += ch;
                    }
            }
        }
        out_ += '"';
    }

    // An infinite placement, angle, delay or trim is still a number a JSON reader takes back
    // (the reader here then brings it into range), so the save goes on. Band values pass
    // through the band's limits and are finite in every band the program makes.
    void Number(double d, const char* key, bool infinity_allowed = true, bool single = false) {
        if (std::isnan(d) || (!infinity_allowed && std::isinf(d))) {
            throw ConfigFileError("Cannot save the configuration: \"" + std::string(key) + "\" of " +
                                  Where() + " is not a finite number.");
        }
        out_ += single ? FormatJsonSingle(d) : FormatJsonDouble(d);
    }

    void Colour(const RgbColour& c) { Int(ColourToInt(c)); }

    void Band(const EQInfo& b) {
        out_ += '{';
        Key("Type", false);
        Text(EQInfo::ShortName(b.type), "a band type");
        Key("Gain");
        Number(EQInfo::RoundGain(b.gain), "Gain", false);
        Key("Q");
        Number(EQInfo::RoundQ(b.q), "Q", false);
        Key("Freq");
        Number(EQInfo::RoundFreq(b.freq), "Freq", false);
        out_ += '}';
    }

    void Preset(const EQPresetInfo& p) {
        out_ += '{';
        Key("Name", false);
        Text(p.Name, "a preset name");
        Key("EQInfo");
        out_ += '[';
        for (std::size_t i = 0; i < p.Bands.size(); ++i) {
            if (i)
                out_ += ',';
            Band(p.Bands[i]);
        }
        out_ += "]}";
    }

    void Speaker(const SpeakerInfo& s) {
        speaker_ = &s;
        out_ += '{';
        Key("Name", false);
        Text(s.Name, "a speaker name");
        Key("Angle");
        Number(s.Angle, "Angle");
        Key("WidthOffset");
        Number(s.WidthOffset, "WidthOffset");
        Key("HeightOffset");
        Number(s.HeightOffset, "HeightOffset");
        Key("SpeakerId");
        Text(s.SpeakerId, "a speaker ID");
        Key("SelectedEQ");
        Int(s.SelectedEQ);
        Key("Shape");
        Int(s.Shape);
        Key("FgColor");
        Colour(s.Colors[FgColor]);
        Key("BgColor");
        Colour(s.Colors[BgColor]);
        // Taken in single precision where the user types them: written as the float they are.
        Key("Delay");
        Number(s.Delay, "Delay", true, true);
        Key("Trim");
        Number(s.Trim, "Trim", true, true);
        Key("Presets");
        out_ += '[';
        for (std::size_t i = 0; i < s.Presets.size(); ++i) {
            if (i)
                out_ += ',';
            Preset(s.Presets[i]);
        }
        out_ += "]}";
        speaker_ = nullptr;
    }

    void Layout(const LayoutInfo& l) {
        out_ += '{';
        Key("AllowAdd", false);
        Bool(l.AllowAdd);
        Key("ConfigName");
        Text(l.ConfigName, "a layout name");
        Key("SpeakerInfo");
        out_ += '[';
        for (std::size_t i = 0; i < l.Speakers.size(); ++i) {
            if (i)
                out_ += ',';
            Speaker(l.Speakers[i]);
        }
        out_ += "]}";
    }

    void Scene(const SceneInfo& s) {
        out_ += '{';
        Key("Active", false);
        Bool(s.Active);
        Key("Title");
        Text(s.Title, "a scene title");
        Key("Layout");
        Layout(s.Layout);
        out_ += '}';
    }
};

// ---------------------------------------------------------------------------------------------
// Files.

std::string ErrnoText(int error) {
    return std::generic_category().message(error);
}

[[noreturn]] void FailSave(const std::string& path, const std::string& reason) {
    throw ConfigFileError("Unable to save file " + path + ": " + reason + ".");
}

// The whole text lands in a temporary file next to the target and replaces the target only
// after it was written and flushed without error.
void ReplaceFileContents(const std::string& path, std::string_view bytes) {
    try {
        ReplaceFileAtomically(std::filesystem::path(path), bytes);
    } catch (const AtomicFileError& e) {
        FailSave(path, e.Errno() != 0 ? ErrnoText(e.Errno()) : std::string(e.what()));
    }
}

// The serialiser's exponent form of std::to_chars's scientific text: "7.000000000000001e-01"
// becomes "7.000000000000001E-1", "1e+03" becomes "1E3".
std::string ExponentForm(std::string_view text) {
    const std::size_t e = text.find('e');
    std::string out(text.substr(0, e));
    out += 'E';
    std::size_t i = e + 1;
    if (text[i] == '-')
        out += '-';
    ++i;  // the sign is always there
    while (i + 1 < text.size() && text[i] == '0')
        ++i;
    out.append(text.substr(i));
    return out;
}

}  // namespace

std::string FormatJsonDouble(double d) {
    // JSON has no form for it; anything written in its place would either fail every reader
    // or come back as another number.
    if (std::isnan(d))
        throw ConfigFileError(
            "A value that is not a number (NaN) cannot be written to a configuration file.");
    // An infinity as Boost.JSON's serialisers write it since they left "Infinity" (which no
    // reader takes): a number too large for a double, which every JSON reader takes back as the
    // same infinity.
    if (std::isinf(d))
        return d > 0 ? "1e99999" : "-1e99999";
    // The shortest digits that read back to d, as std::to_chars gives them ("7.000000000000001e-01"),
    // rewritten to the serialiser's exponent form ("7.000000000000001E-1").
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    return ExponentForm(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

std::string FormatJsonSingle(double d) {
    const std::string as_double = FormatJsonDouble(d);
    // Only a value that is a float exactly came from one (a float widened, such as 3.33f as
    // 3.3299999237060547); any other keeps every digit it needs.
    if (!std::isfinite(d) || static_cast<double>(static_cast<float>(d)) != d)
        return as_double;
    const float f = static_cast<float>(d);
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
    std::string as_single = ExponentForm(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
    // A reader takes it as a double, exactly (as this program's does); that double must narrow
    // to this very float, which a value halfway between two floats could miss.
    double read = 0;
    const auto parsed = std::from_chars(as_single.data(), as_single.data() + as_single.size(), read);
    if (parsed.ec != std::errc() || parsed.ptr != as_single.data() + as_single.size() ||
        static_cast<float>(read) != f || std::signbit(read) != std::signbit(f) ||
        as_single.size() >= as_double.size())
        return as_double;
    return as_single;
}

std::string WithConfigFileExtension(const std::string& path) {
    return WithExtensionIfNone(path, ".orvane");
}

std::string ConfigToJson(const ConfigInfo& config) {
    return Writer().Config(config);
}

std::string UnkeptContentNotice(const std::string& path, const UnkeptContent& unkept) {
    std::string text = "The file " + SpeakerTextInline(path, 300);
    if (unkept.Newer())
        text += " was written by a newer version of the panel (a file of " + VersionText(unkept) +
                "; this version reads version " + std::to_string(kConfigMajorVersion) + ").";
    if (!unkept.unread_keys.empty())
        text += std::string(unkept.Newer() ? " It" : "") +
                " holds data this version does not read: " + KeysText(unkept.unread_keys) + ".";
    text +=
        "\n\nThis version shows what it reads of it. Saving the configuration over the file would "
        "keep only that" +
        std::string(unkept.unread_keys.empty() ? "" : ", without the data above") +
        ": you are asked before the file is replaced. Save As keeps the file as it is.";
    return text;
}

std::string SaveOverUnkeptQuestion(const std::string& path, const UnkeptContent& unkept) {
    std::string text = "The file " + SpeakerTextInline(path, 300);
    if (unkept.Newer())
        text += " was written by a newer version of the panel (a file of " + VersionText(unkept) + ")";
    if (!unkept.unread_keys.empty())
        text += std::string(unkept.Newer() ? " and" : "") + " holds data this version does not read (" +
                KeysText(unkept.unread_keys) + ")";
    text += ". Saving over it replaces it with what this version keeps of it" +
            std::string(unkept.unread_keys.empty() ? "" : ", without that data") + ".\n\nSave over it?";
    return text;
}

ConfigInfo ConfigFromJson(std::string_view text, std::vector<OutOfRangeLocation>* out_of_range,
                          UnkeptContent* unkept) {
    json::monotonic_resource resource;
    const json::value root = ParseJson(text, &resource);
    ConfigInfo config = LoadConfig(root);
    if (unkept) {
        unkept->major_version = config.MajorVersion;
        unkept->minor_version = config.MinorVersion;
        unkept->unread_keys = UnreadKeys(root);
    }
    // Whatever a hand-edited file holds, nothing out of range reaches a speaker or a control.
    // Nothing is noted from a file that in the end cannot be read.
    std::vector<OutOfRangeLocation> noted = BringIntoRange(config);
    if (out_of_range)
        *out_of_range = std::move(noted);
    return config;
}

std::vector<OutOfRangeLocation> BringIntoRange(ConfigInfo& config) {
    std::vector<OutOfRangeLocation> noted;
    for (std::size_t i = 0; i < config.Scenes.size(); ++i) {
        SceneInfo& scene = config.Scenes[i];
        for (SpeakerInfo& speaker : scene.Layout.Speakers) {
            std::vector<std::string> changed = BringIntoRange(speaker);
            if (!changed.empty())
                noted.push_back({static_cast<int>(i), scene.Title, speaker.Name, std::move(changed), {}});
        }
    }
    return noted;
}

std::string OutOfRangeMessage(const std::vector<OutOfRangeLocation>& locations, OutOfRangeSource source) {
    // A file full of wild values would fill the screen: the first few say enough.
    constexpr std::size_t shown_per_location = 6;
    constexpr std::size_t shown_locations = 10;
    std::string text;
    switch (source) {
        case OutOfRangeSource::File:
            text =
                "Some values in this configuration file lie outside what the panel can set. They were "
                "brought into range, and these are what the speakers get:\n\n";
            break;
        case OutOfRangeSource::Save:
            text =
                "Some values of this configuration lay outside what the panel can set. They were brought "
                "into range as it was saved, and these are what the file and the speakers get:\n\n";
            break;
        case OutOfRangeSource::Speaker:
            text =
                "Some values that speakers reported lie outside what the panel can set. They were "
                "brought into range, and these are what their locations keep:\n\n";
            break;
    }
    for (std::size_t n = 0; n < locations.size() && n < shown_locations; ++n) {
        const OutOfRangeLocation& l = locations[n];
        text += "Scene " + std::to_string(l.scene + 1);
        if (!l.scene_title.empty())
            text += " \"" + SpeakerTextInline(l.scene_title) + "\"";
        text += ", location \"" + SpeakerTextInline(l.location) + "\"";
        if (!l.speaker.empty())
            text += " (speaker " + l.speaker + ")";
        text += ": ";
        for (std::size_t i = 0; i < l.values.size() && i < shown_per_location; ++i)
            text += (i ? ", " : "") + l.values[i];
        if (l.values.size() > shown_per_location)
            text += " and " + std::to_string(l.values.size() - shown_per_location) + " more";
        text += "\n";
    }
    if (locations.size() > shown_locations)
        text += "... and " + std::to_string(locations.size() - shown_locations) + " more locations\n";
    switch (source) {
        case OutOfRangeSource::File:
            text += "\nSaving the configuration keeps the new values.";
            break;
        case OutOfRangeSource::Save:
            text += "\nThe configuration was saved with the new values.";
            break;
        case OutOfRangeSource::Speaker:
            text +=
                "\nThe speakers get them the next time their locations' tuning is sent to them; saving the "
                "configuration keeps them.";
            break;
    }
    return text;
}

void SaveConfigFile(const std::string& path, const ConfigInfo& config) {
    const std::string text = ConfigToJson(config);  // refuses bad content before touching the disk
    ReplaceFileContents(path, text);
}

ConfigInfo LoadConfigFile(const std::string& path, std::vector<OutOfRangeLocation>* out_of_range,
                          UnkeptContent* unkept) {
    std::error_code ec;
    std::ifstream in;
    if (!std::filesystem::is_directory(path, ec))
        in.open(path, std::ios::binary);
    if (!in.is_open())
        throw std::runtime_error("Unable to open file " + path + ".");
    std::string text;
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (in.bad())
        throw std::runtime_error("Unable to read file " + path + ".");
    return ConfigFromJson(text, out_of_range, unkept);
}
