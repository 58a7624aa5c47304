/*
 * A speaker that lives only in memory. Each getter returns the field its setter last stored, and
 * the network calls do nothing or report offline. The identity comes from a given UUID, from a
 * leniently read ID text, or from a random generator when the text is empty. Preset and band
 * numbers from 1 to 8 map to indices 0 to 7 of the band and name tables through Index, which
 * refuses anything else.
 */
#include "QVRConnect/VirtualClient.h"

#include <algorithm>
#include <stdexcept>

#include <wx/debug.h>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "platform/text_encoding.h"

namespace {

// The same six characters isspace accepts in the C locale, without looking at the locale.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Index 0 to 7 into a speaker's presets or bands. A caller error, asserted in debug builds;
// refused rather than read outside the table in the delivered program.
std::size_t Index(int number, const char* what) {
    // Debug builds stop at the assertion, and all builds throw: Index(8, "band") gives 7, Index(0,
    // "preset") throws "preset must be 1 to 8".
    wxASSERT_MSG(number >= 1 && number <= 8, what);
    if (number < 1 || number > 8)
        throw std::out_of_range(std::string(what) + " must be 1 to 8");
    return static_cast<std::size_t>(number - 1);
}

}  // namespace

boost::uuids::uuid ParseSpeakerIdLeniently(const std::string& text) {
    boost::uuids::uuid id{};  // nil
    std::size_t pos = 0;
    while (pos < text.size() && IsBlank(text[pos]))
        ++pos;
    // The standard form is exactly 36 characters, 32 hex digits and 4 dashes, so nothing past it
    // is read.
    const std::size_t end = std::min(text.size(), pos + 36);
    for (std::size_t byte = 0; byte < id.size(); ++byte) {
        // Dashes are required before bytes 4, 6, 8 and 10, that is after 8, 12, 16 and 20 hex
        // digits; a missing dash ends reading with the bytes so far.
        if (byte == 4 || byte == 6 || byte == 8 || byte == 10) {
            if (pos >= end || text[pos] != '-')
                break;
            ++pos;
        }
        // Each byte takes two hex digits. Trace "12ab 34": byte 0 is 0x12, byte 1 is 0xab, then
        // the blank is no hex digit and bytes 2 to 15 stay zero.
        if (pos + 2 > end)
            break;
        const int high = HexDigitValue(text[pos]);
        const int low = HexDigitValue(text[pos + 1]);
        if (high < 0 || low < 0)
            break;
        id.data[byte] = static_cast<std::uint8_t>(high * 16 + low);
        pos += 2;
    }
    return id;
}

VirtualClient::VirtualClient(const std::string& speaker_id) {
    if (speaker_id.empty()) {
        // One generator per thread: it is seeded from the system's random source and is not
        // safe to share between threads.
        thread_local boost::uuids::random_generator generator;
        id = generator();
    } else {
        // Never throws, so any text, even one with no hex digits, gives an identity.
        id = ParseSpeakerIdLeniently(speaker_id);
    }
}

VirtualClient::VirtualClient(const boost::uuids::uuid& speaker_id) : id(speaker_id) {}

VirtualClient::~VirtualClient() {
    // Subscribers are told before the members go; after that none is expected to remain, which
    // debug builds assert.
    NotifyClientGone();
    wxASSERT_MSG(SubscriberCount() == 0, "SubscriberCount() == 0");
}

void VirtualClient::SetId(const boost::uuids::uuid& speaker_id) {
    id = speaker_id;
}
std::string VirtualClient::IdText() const {
    return boost::uuids::to_string(id);
}

bool VirtualClient::GetSolo() {
    return solo;
}
void VirtualClient::SetSolo(bool on) {
    solo = on;
}
bool VirtualClient::GetMute() {
    return mute;
}
void VirtualClient::SetMute(bool on) {
    mute = on;
}
bool VirtualClient::GetSoloMute() {
    return solo_mute;
}
void VirtualClient::SetSoloMute(bool on) {
    solo_mute = on;
}
bool VirtualClient::GetDim() {
    return dim;
}
void VirtualClient::SetDim(bool on) {
    dim = on;
}
void VirtualClient::SetName(const std::string& new_name) {
    name = new_name;
}
int VirtualClient::GetStandbyDelay() {
    return standby_delay;
}
void VirtualClient::SetStandbyDelay(int minutes) {
    standby_delay = minutes;
}
bool VirtualClient::GetStandbyEnable() {
    return standby_enable;
}
void VirtualClient::SetStandbyEnable(bool on) {
    standby_enable = on;
}
std::string VirtualClient::GetName() {
    return name;
}
AESEBUMode VirtualClient::DoGetAESEBUMode() {
    return aes_mode;
}
void VirtualClient::DoSetAESEBUMode(AESEBUMode mode) {
    aes_mode = mode;
}
std::string VirtualClient::GetIPAddress() {
    return "169.254.0.0";
}

ISpeakerClient::FirmwareVersion VirtualClient::GetFirmwareVersion() {
    // The third part follows the identity, so it changes after SetId.
    return {"J2Q", "1.0", IdText()};
}

void VirtualClient::Disconnect(bool) {}
bool VirtualClient::IsOnline() {
    return false;
}

// The bank type is ignored: every bank reads the user table.
ISpeakerClient::PresetBands VirtualClient::GetSpeakerEQParameters(PresetType, int p) {
    return bands[Index(p, "preset")];
}

EQInfo VirtualClient::GetSpeakerEQParameters(PresetType type, int p, int band) {
    // Only the user bank is expected; in release builds another type still reads the user table.
    wxASSERT_MSG(type == PresetType::User, "type == PresetType::User");
    (void)type;
    return bands[Index(p, "preset")][Index(band, "band")];
}

void VirtualClient::SetSpeakerEQParameters(int p, int band, const EQInfo& info) {
    bands[Index(p, "preset")][Index(band, "band")] = info;
}

ISpeakerClient::CurrentPreset VirtualClient::GetCurrentPreset() {
    return {preset, preset_type};
}

// Stored without Index's range check, so any bank and number is kept and handed back by
// GetCurrentPreset.
void VirtualClient::SetCurrentPreset(PresetType type, int p) {
    preset_type = type;
    preset = p;
}

std::string VirtualClient::GetSpeakerEQName(PresetType type, int p) {
    wxASSERT_MSG(type == PresetType::User, "type == PresetType::User");
    (void)type;
    return preset_names[Index(p, "preset")];
}

void VirtualClient::SetSpeakerEQName(PresetType type, int p, const std::string& new_name) {
    wxASSERT_MSG(type == PresetType::User, "type == PresetType::User");
    (void)type;
    preset_names[Index(p, "preset")] = new_name;
}

double VirtualClient::GetTrimLevel() {
    return trim;
}
void VirtualClient::SetTrimLevel(double db) {
    trim = db;
}
double VirtualClient::GetDelay() {
    return delay;
}
void VirtualClient::SetDelay(double ms) {
    delay = ms;
}
void VirtualClient::Locate() {}
