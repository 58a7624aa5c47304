// The command set: each operation of ISpeakerClient as one request to the speaker (or an
// answer it gave before and the client keeps).
#include "QVRConnect/SpeakerClient.h"

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/MessageFraming.h"
#include "QVRConnect/SpeakerRanges.h"
#include "QVRConnect/SpeakerText.h"
#include "QVRConnect/SpeakerWire.h"

bool SpeakerClient::GetSolo() {
    return CachedOnOff(&SpeakerClient::solo_cache, "SPKSOLO_GET");
}

// SetSolo, SetMute and SetDim update their cache only after SendOnOff returns, so a send that
// throws leaves the cached value as it was. The cache mutex is taken after the send, so it is
// never held while the client waits for the speaker.
void SpeakerClient::SetSolo(bool on) {
    SendOnOff("SPKSOLO_SET", on);
    std::lock_guard lock(cache_mutex);
    solo_cache = on;
}

bool SpeakerClient::GetMute() {
    return CachedOnOff(&SpeakerClient::mute_cache, "SPKMUTE_GET");
}

void SpeakerClient::SetMute(bool on) {
    SendOnOff("SPKMUTE_SET", on);
    std::lock_guard lock(cache_mutex);
    mute_cache = on;
}

// Solo-mute has no cache, so each call asks the speaker. Any reply other than exactly "ON" reads
// as off, and the same holds for GetStandbyEnable.
bool SpeakerClient::GetSoloMute() {
    return QueryValue("SPKSOLOMUTE_GET") == "ON";
}

void SpeakerClient::SetSoloMute(bool on) {
    SendOnOff("SPKSOLOMUTE_SET", on);
}

bool SpeakerClient::GetDim() {
    return CachedOnOff(&SpeakerClient::dim_cache, "SPKDIM_GET");
}

void SpeakerClient::SetDim(bool on) {
    SendOnOff("SPKDIM_SET", on);
    std::lock_guard lock(cache_mutex);
    dim_cache = on;
}

void SpeakerClient::SetName(const std::string& new_name) {
    // The name is checked before anything is sent, so text the check rejects never goes out.
    CheckWireText(new_name, false, "A speaker name");
    SendAndRequireAck("SPKNAME_SET", new_name);
}

int SpeakerClient::GetStandbyDelay() {
    return QueryNumber<int>("SPKSTANDBYDLY_GET", "its standby time");
}

void SpeakerClient::SetStandbyDelay(int minutes) {
    // The minutes go out as plain decimal text with no range check here. An acknowledgement is
    // still required.
    SendAndRequireAck("SPKSTANDBYDLY_SET", std::to_string(minutes));
}

bool SpeakerClient::GetStandbyEnable() {
    return QueryValue("SPKSTANDBYENABLE_GET") == "ON";
}

void SpeakerClient::SetStandbyEnable(bool on) {
    SendOnOff("SPKSTANDBYENABLE_SET", on);
}

std::string SpeakerClient::GetName() {
    return QueryText("SPKNAME_GET");
}

AESEBUMode SpeakerClient::DoGetAESEBUMode() {
    const auto fields = MessageFields(SendSpeakerMessageAndWait("SPKAESEBUCFG_GET", ""));
    // Fewer than three fields, or anything but ACK in the second, is read as the speaker lacking
    // the feature. An ACK reply of exactly three fields passes this test but fails the next,
    // because fields[2] is taken as the mode only when at least four fields came.
    if (fields.size() < 3 || fields[1] != "ACK")
        throw std::runtime_error("Speaker does not support AES/EBU mode.");
    if (fields.size() < 4)
        throw SpeakerReplyError("The speaker's reply to SPKAESEBUCFG_GET holds no value.");
    QVR_LOG_DEBUG("AES EBU mode is reported as " + CutSpeakerText(fields[2]));
    return AESEBUStringToMode(fields[2]);
}

void SpeakerClient::DoSetAESEBUMode(AESEBUMode mode) {
    const std::string wire = AESEBUModeToString(mode);
    SendAndRequireAck("SPKAESEBUCFG_SET", wire);
    QVR_LOG_DEBUG("Set AES/EBU mode to " + wire);
}

std::string SpeakerClient::GetIPAddress() {
    // This returns the stored address without a request.
    return ip_address;
}

ISpeakerClient::FirmwareVersion SpeakerClient::GetFirmwareVersion() {
    // Asked once per connection, whatever the reply holds: who the speaker is (its ID, which
    // binds it to its location and its records) is what it told at its handshake, and a host
    // cannot become another speaker by answering differently later. A caller that comes while
    // the request runs waits for it and takes its reply.
    std::lock_guard asking(version_asking);
    {
        std::lock_guard lock(version_mutex);
        if (version_told)
            return *version_told;
        if (version_failure)
            std::rethrow_exception(version_failure);
    }
    try {
        const FirmwareVersion version = AskFirmwareVersion();
        std::lock_guard lock(version_mutex);
        version_told = version;
        return version;
    } catch (...) {
        std::lock_guard lock(version_mutex);
        version_failure = std::current_exception();
        throw;
    }
}

ISpeakerClient::FirmwareVersion SpeakerClient::AskFirmwareVersion() {
    // As UTF-8, as every speaker text: the ID is kept in configuration files, which hold
    // nothing else (the same bytes always give the same text, so a location finds its speaker).
    const auto items = SplitString(SpeakerTextToUtf8(QueryValue("SPKFIRMWAREVER_GET")), ',');
    // With reply "A,B,1,2,3" the result is {A, B, "1.2.3"}. With "A,B,7" it is {A, B, "7"}. With
    // "A,B,1,2" (four items) it is {A, B, "1"}. With "A,B" only "A" is quoted in the error.
    if (items.size() == 5)
        return {items[0], items[1], items[2] + "." + items[3] + "." + items[4]};
    if (items.size() >= 3)
        return {items[0], items[1], items[2]};  // anything beyond the third is not kept
    const std::string first = items.empty() ? std::string() : CutSpeakerText(items[0]);
    throw SpeakerReplyError("The speaker's firmware version \"" + first + "\" has too few items.");
}

std::optional<ISpeakerClient::FirmwareVersion> SpeakerClient::CachedFirmwareVersion() {
    std::lock_guard lock(version_mutex);
    return version_told;
}

void SpeakerClient::Disconnect(bool by_peer) {
    // When the peer ended the link, no DISCONNECT is sent: keep-alive stops for good and the
    // command connection is ended directly.
    if (by_peer) {
        StopKeepAlive(true);
        EndCommandConnection();
        return;
    }
    StopKeepAlive(true);  // a speaker that is leaving is not polled
    // disconnect_pending is set before DISCONNECT goes out and is cleared again if the send
    // throws. It therefore stays set only once the send has returned, after which the connection
    // is closed if it is still open.
    disconnect_pending = true;
    try {
        SendSpeakerMessageAndWait("DISCONNECT", "");
    } catch (...) {
        disconnect_pending = false;
        throw;
    }
    if (speaker_open)
        CloseSpeakerConnection(true);
}

bool SpeakerClient::IsOnline() {
    // This is unconditionally true here and does not consult the connection.
    return true;
}

void SpeakerClient::SendAlive() {
    SendSpeakerMessageAndWait("ALIVE", "");
}

ISpeakerClient::PresetBands SpeakerClient::GetSpeakerEQParameters(PresetType type, int preset) {
    // The reply is read four items per band. For example, 10 items fill bands 1 and 2 from items 0
    // to 7, the last two items are ignored, and every further band keeps its default. Items beyond
    // the last band are ignored as well.
    PresetBands bands{};  // default bands where no complete group of four items came
    const auto items = SplitString(QueryValue("SPKEQPARAMSBULK_GET", PresetData(type, preset)), ',');
    for (std::size_t band = 0; band < bands.size() && 4 * band + 4 <= items.size(); ++band) {
        const std::size_t i = 4 * band;
        // The four items are rejoined with commas into the single comma-separated string that
        // ReadSpeakerBand also receives from the one-band query below.
        bands[band] =
            ReadSpeakerBand(items[i] + "," + items[i + 1] + "," + items[i + 2] + "," + items[i + 3],
                            "band " + std::to_string(band + 1) + " of its " + PresetWords(type, preset));
    }
    return bands;
}

EQInfo SpeakerClient::GetSpeakerEQParameters(PresetType type, int preset, int band) {
    return ReadSpeakerBand(
        QueryValue("SPKEQPARAMS_GET", PresetData(type, preset) + "," + std::to_string(band)),
        "band " + std::to_string(band) + " of its " + PresetWords(type, preset));
}

void SpeakerClient::SetSpeakerEQParameters(int preset, int band, const EQInfo& info) {
    wxASSERT_MSG(preset >= 1 && preset <= 8, "preset >= 1 && preset <= 8");
    wxASSERT_MSG(band >= 1 && band <= 8, "band >= 1 && band <= 8");
    // The payload carries the preset number without its type, unlike the getters. It is followed
    // by the band and the band's own text.
    SendAndRequireAck("SPKEQPARAMS_SET",
                      std::to_string(preset) + "," + std::to_string(band) + "," + info.ToSpeakerText());
    // No observer notice: the EQ editor reports each band it sent to its window itself.
}

ISpeakerClient::CurrentPreset SpeakerClient::GetCurrentPreset() {
    const auto items = SplitString(QueryValue("SPKPRESET_GET"), ',');
    // Only a first item starting with 'F' gives PresetType::F. Anything else, including an empty
    // reply, gives User.
    const PresetType type =
        !items.empty() && !items[0].empty() && items[0][0] == 'F' ? PresetType::F : PresetType::User;
    int preset = 0;
    // A missing second item, or one that fails to parse, gives preset 0 rather than an error. So
    // "U,5" gives {5, User} and "F,x" gives {0, F}.
    if (items.size() > 1) {
        try {
            preset = ParseLeadingNumber<int>(items[1]);
        } catch (const std::exception&) {
            preset = 0;
        }
    }
    return {preset, type};
}

void SpeakerClient::SetCurrentPreset(PresetType type, int preset) {
    // Only user presets may be selected.
    wxASSERT_MSG(type == PresetType::User, "type == PresetType::User");
    wxASSERT_MSG(preset >= 1 && preset <= 8, "preset >= 1 && preset <= 8");
    SendAndRequireAck("SPKPRESET_SET", PresetData(type, preset));
}

std::string SpeakerClient::GetSpeakerEQName(PresetType type, int preset) {
    wxASSERT_MSG(preset >= 1 && preset <= 8, "preset >= 1 && preset <= 8");
    const auto fields = MessageFields(SendSpeakerMessageAndWait("SPKEQNAME_GET", PresetData(type, preset)));
    // An ACK with fewer than four fields yields an empty name.
    if (fields.size() >= 2 && fields[1] == "ACK")
        return fields.size() < 4 ? std::string() : SpeakerTextToUtf8(fields[2]);
    // A refusal does not throw. The status and any error field are logged, the log dump flag is
    // set, and a placeholder is returned: preset 3 gives "Preset 3".
    std::string note = "GetSpeakerEQName returned " + (fields.size() > 1 ? fields[1] : std::string());
    if (fields.size() >= 3)
        note += ", error " + fields[2];
    LogMessage("", note + "\n");
    SetLogDumpFlag(true);
    return "Preset " + std::to_string(preset);
}

void SpeakerClient::SetSpeakerEQName(PresetType type, int preset, const std::string& preset_name) {
    wxASSERT_MSG(preset >= 1 && preset <= 8, "preset >= 1 && preset <= 8");
    // The second argument differs from the one used for speaker names.
    CheckWireText(preset_name, true, "A preset name");
    SendAndRequireAck("SPKEQNAME_SET", PresetData(type, preset) + "," + preset_name);
}

double SpeakerClient::GetTrimLevel() {
    // Read once, here, by a file's rules: no reader of the speaker's trim sees it beyond what
    // the panel can set.
    return ReportedWithin(QueryNumber<double>("SPKTRIMLEVEL_GET", "its trim"), MinTrimDb, MaxTrimDb,
                          "its trim", "dB", 1u << 1);
}

void SpeakerClient::SetTrimLevel(double db) {
    SendAndRequireAck("SPKTRIMLEVEL_SET", FormatWireNumber(db));
}

double SpeakerClient::GetDelay() {
    return ReportedWithin(QueryNumber<double>("SPKDELAY_GET", "its delay"), MinDelayMs, MaxDelayMs,
                          "its delay", "ms", 1u << 0);
}

double SpeakerClient::ReportedWithin(double number, double lo, double hi, const std::string& value,
                                     const std::string& unit, unsigned told_bit) {
    std::string brought;
    // An empty `brought` means nothing was reported, and the kept value returns with no log or
    // notice. Otherwise `brought` is the text that is both logged and shown.
    const double kept = KeepReportedWithin(number, lo, hi, value, unit, brought);
    if (brought.empty())
        return kept;
    LogMessage("", "The speaker " + brought + ".\n");
    // fetch_or sets the bit and returns the bits held before, so only the first caller to set it
    // queues the event, even across threads. For example, with range_told at 0b01 and trim's bit
    // 0b10, the event is queued; the next trim reading sees 0b11 and queues nothing.
    if (!(range_told.fetch_or(told_bit) & told_bit))
        window_events.Queue(
            new SpeakerInitiatedEvent(this, SpeakerInitiatedEvent::Message::ValueBroughtIntoRange, brought));
    return kept;
}

void SpeakerClient::SetDelay(double ms) {
    SendAndRequireAck("SPKDELAY_SET", FormatWireNumber(ms));
}

void SpeakerClient::Locate() {
    SendAndRequireAck("SPKLOCATE", "");
}

void SpeakerClient::NoticeTaken(SpeakerInitiatedEvent::Message kind) {
    // This clears only the flag matching the notice that was taken. Any other kind leaves both
    // flags as they are.
    if (kind == SpeakerInitiatedEvent::Message::AmpFault)
        amp_notice_queued = false;
    else if (kind == SpeakerInitiatedEvent::Message::LimiterEngaged)
        limiter_notice_queued = false;
}

std::optional<bool> SpeakerClient::KnownSolo() {
    // No request is made; these return whatever the cache holds, read under cache_mutex.
    std::lock_guard lock(cache_mutex);
    return solo_cache;
}
std::optional<bool> SpeakerClient::KnownMute() {
    std::lock_guard lock(cache_mutex);
    return mute_cache;
}
std::optional<bool> SpeakerClient::KnownDim() {
    std::lock_guard lock(cache_mutex);
    return dim_cache;
}

bool SpeakerClient::IsAmpFault() {
    // The stored flags are returned without asking the speaker.
    return amp_fault;
}

bool SpeakerClient::IsLimiterEngaged() {
    return limiter_engaged;
}
