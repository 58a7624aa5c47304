/*
 * The shared part of every speaker client. Each client takes a process-wide serial when it is
 * made, and keeps an observer list, a lost flag and a cached name. The ...AndNotify methods call
 * the speaker operation first and only then Notify, which tells each subscriber in turn, on the
 * caller's thread. A concrete destructor must run NotifyClientGone before this destructor checks
 * that no observer is left.
 */
#include "QVRConnect/ISpeakerClient.h"

#include <algorithm>

#include <wx/debug.h>

#include "QVRConnect/SpeakerErrors.h"
#include "QVRConnect/SpeakerText.h"

namespace {

// Starts at 1, so a live client never has serial 0, which is the serial Hold gives to no client;
// fetch_add keeps serials distinct when clients are made on several threads.
std::atomic<std::uint64_t> next_serial{1};

}  // namespace

// fetch_add returns the value before the increment: the first client gets 1, the second 2.
ISpeakerClient::ISpeakerClient() : serial(next_serial.fetch_add(1)) {}

ISpeakerClient::~ISpeakerClient() {
    wxASSERT_MSG(SubscriberCount() == 0, "SubscriberCount() == 0");
}

void ISpeakerClient::DownloadFirmware(const std::string&, const WindowLink&) {
    wxFAIL_MSG("false");
}

void ISpeakerClient::SendFirmware(const std::string&, const WindowLink&) {
    wxFAIL_MSG("false");
}

void ISpeakerClient::SendAlive() {}

void ISpeakerClient::ClearEQ(int preset) {
    const EQInfo cleared;  // peaking, 1000 Hz, Q 1, 0 dB
    for (int band = 1; band <= EQInfo::NumBands; ++band)
        SetSpeakerEQParameters(preset, band, cleared);
}

std::optional<bool> ISpeakerClient::KnownSolo() {
    return GetSolo();
}
std::optional<bool> ISpeakerClient::KnownMute() {
    return GetMute();
}
std::optional<bool> ISpeakerClient::KnownDim() {
    return GetDim();
}

bool ISpeakerClient::IsAmpFault() {
    return false;
}
bool ISpeakerClient::IsLimiterEngaged() {
    return false;
}

// Subscribing the same observer twice makes it told twice and needs two Unsubscribe calls.
void ISpeakerClient::Subscribe(IChangedParmEvent* observer) {
    subscribers.push_back(observer);
}

void ISpeakerClient::Unsubscribe(IChangedParmEvent* observer) {
    const auto iter = std::find(subscribers.begin(), subscribers.end(), observer);
    wxASSERT_MSG(iter != subscribers.end(), "iter != subscribers.end()");
    // The assert stops only debug builds; this check keeps erase from being given end() when the
    // observer is absent.
    if (iter != subscribers.end())
        subscribers.erase(iter);
}

size_t ISpeakerClient::SubscriberCount() const {
    return subscribers.size();
}

void ISpeakerClient::NotifyClientGone() {
    // Each observer unsubscribes inside ClientGone, which edits the live list.
    const auto copy = subscribers;
    for (auto* observer : copy)
        observer->ClientGone(this);
}

bool ISpeakerClient::IsLost() const {
    return lost.load();
}

bool ISpeakerClient::MarkLost() {
    return !lost.exchange(true);
}

std::string ISpeakerClient::Name() {
    // An empty cache means never read, so a speaker whose own name is empty is asked on every
    // call. Only a refusal is caught: any other GetName failure reaches the caller and leaves the
    // cache empty.
    if (name.empty()) {
        try {
            name = GetName();
        } catch (const SpeakerRefusedError&) {
            // A speaker that keeps its name to itself is still a speaker.
            return {};
        }
    }
    return name;
}

std::string ISpeakerClient::DisplayName() {
    return SpeakerDisplayName(Name());
}

std::string ISpeakerClient::CachedDisplayName() const {
    return SpeakerDisplayName(name);
}

void ISpeakerClient::Notify(SpeakerParm parm, ParmChangedInfo::Value value) {
    // One info is built and every observer gets the same reference. The loop walks the live list,
    // which is why ParmChanged must not subscribe or unsubscribe.
    const ParmChangedInfo info{parm, std::move(value), this};
    for (auto* observer : subscribers)
        observer->ParmChanged(info);
}

void ISpeakerClient::SetDimAndNotify(bool on) {
    SetDim(on);
    Notify(SpeakerParm::Dim, on);
}

void ISpeakerClient::SetMuteAndNotify(bool on) {
    SetMute(on);
    Notify(SpeakerParm::Mute, on);
}

void ISpeakerClient::SetSoloAndNotify(bool on) {
    SetSolo(on);
    Notify(SpeakerParm::Solo, on);
}

void ISpeakerClient::SetSoloMuteAndNotify(bool on) {
    SetSoloMute(on);
    Notify(SpeakerParm::SoloMute, on);
}

void ISpeakerClient::NotifySoloMute(bool on) {
    Notify(SpeakerParm::SoloMute, on);
}

void ISpeakerClient::SetNameAndNotify(const std::string& new_name) {
    // Once a name is cached, this text is sent like any other name.
    if (name.empty() && new_name == UnknownSpeakerName)
        return;
    SetName(new_name);
    // The cache changes only after SetName has returned, so a failed rename keeps the old name.
    name = new_name;
    Notify(SpeakerParm::Name, new_name);
}

void ISpeakerClient::SetStandbyDelayAndNotify(int minutes) {
    SetStandbyDelay(minutes);
    Notify(SpeakerParm::StandbyDelay, minutes);
}

void ISpeakerClient::NotifyEQChanged(const EQInfo& info, int preset, int band) {
    Notify(SpeakerParm::EQBand, EQBandChange{true, preset, band, info});
}
