#pragma once
// The abstract speaker. Everything outside the speaker library holds speakers only as
// ISpeakerClient*: a networked speaker (SpeakerClient) or a simulated one (VirtualClient).
#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <utility>

#include "QVRConnect/EQInfo.h"
#include "QVRConnect/IChangedParmEvent.h"
#include "QVRConnect/SpeakerEnums.h"
#include "QVRConnect/SpeakerIdentity.h"

class WindowLink;

class ISpeakerClient {
public:
    // What GetFirmwareVersion answers.
    using FirmwareVersion = SpeakerIdentity;
    // The eight bands of one preset, band 1 first.
    using PresetBands = std::array<EQInfo, 8>;
    // {preset 1 to 8, bank}.
    using CurrentPreset = std::pair<int, PresetType>;

    ISpeakerClient();
    ISpeakerClient(const ISpeakerClient&) = delete;
    ISpeakerClient& operator=(const ISpeakerClient&) = delete;

    // What a speaker does. Presets and bands count from 1 to 8. Every one may throw; the
    // networked speaker's failures are std::runtime_error texts.
    //
    // What a speaker reports is outside input, like a file's content. The numbers it reports
    // (standby time, bands, delay, trim) are finite: a value that is not (or no number at all)
    // fails with SpeakerValueError. They come as the speaker holds them, also beyond what the
    // panel can set: a reader that keeps or shows them brings them into range by the panel's
    // rules (EQInfo::KeepWithinLimits for bands, the configuration's for the rest).
    virtual bool GetSolo() = 0;
    virtual void SetSolo(bool on) = 0;
    virtual bool GetMute() = 0;
    virtual void SetMute(bool on) = 0;
    virtual bool GetSoloMute() = 0;
    virtual void SetSoloMute(bool on) = 0;
    virtual bool GetDim() = 0;
    virtual void SetDim(bool on) = 0;
    virtual void SetName(const std::string& name) = 0;
    virtual int GetStandbyDelay() = 0;  // minutes
    virtual void SetStandbyDelay(int minutes) = 0;
    virtual bool GetStandbyEnable() = 0;
    virtual void SetStandbyEnable(bool on) = 0;
    virtual std::string GetName() = 0;  // asked of the speaker
    virtual AESEBUMode DoGetAESEBUMode() = 0;
    virtual void DoSetAESEBUMode(AESEBUMode mode) = 0;
    // A concrete class's destructor first calls NotifyClientGone(), so observers detach
    // while the object is still whole.
    virtual ~ISpeakerClient();
    // Blocking; meant for a worker thread. Progress goes through `progress` as
    // FirmwareDownloadEvent (none when it leads nowhere). Once its window has closed
    // `progress`, no further block is sent: the speaker is told to program nothing ("NPGM")
    // and the call throws. Only the networked speaker takes firmware; here it is a
    // precondition failure that does nothing.
    virtual void DownloadFirmware(const std::string& path, const WindowLink& progress);
    // DownloadFirmware of an image read already (ReadFirmwareImage): a caller that must not
    // wait on the file reads it first, where it can leave the read behind.
    virtual void SendFirmware(const std::string& image, const WindowLink& progress);
    virtual std::string GetIPAddress() = 0;
    // Who the speaker is: asked once per connection (at its handshake) and kept whatever it
    // holds, so every reader of its ID sees the same one for as long as it is connected.
    virtual FirmwareVersion GetFirmwareVersion() = 0;
    virtual void Disconnect(bool by_peer) = 0;
    virtual bool IsOnline() = 0;
    // Does nothing here. Nothing calls it: the keep-alive asks SPKSTANDBYENABLE_GET instead.
    virtual void SendAlive();
    virtual PresetBands GetSpeakerEQParameters(PresetType type, int preset) = 0;
    virtual EQInfo GetSpeakerEQParameters(PresetType type, int preset, int band) = 0;
    virtual void SetSpeakerEQParameters(int preset, int band, const EQInfo& info) = 0;
    // Resets the 8 bands of a user preset to the default band, band 1 first; the first
    // failure ends it (earlier bands stay cleared) and reaches the caller.
    virtual void ClearEQ(int preset);
    virtual CurrentPreset GetCurrentPreset() = 0;
    virtual void SetCurrentPreset(PresetType type, int preset) = 0;
    virtual std::string GetSpeakerEQName(PresetType type, int preset) = 0;
    virtual void SetSpeakerEQName(PresetType type, int preset, const std::string& name) = 0;
    virtual double GetTrimLevel() = 0;  // dB
    virtual void SetTrimLevel(double db) = 0;
    virtual double GetDelay() = 0;  // ms
    virtual void SetDelay(double ms) = 0;
    virtual void Locate() = 0;
    // What GetSolo, GetMute and GetDim would answer without asking the speaker; none where
    // they would ask it. Here: their answers (a speaker that answers at once).
    virtual std::optional<bool> KnownSolo();
    virtual std::optional<bool> KnownMute();
    virtual std::optional<bool> KnownDim();
    virtual bool IsAmpFault();        // false here
    virtual bool IsLimiterEngaged();  // false here

    // Observers: (un)subscribed on the GUI thread; see IChangedParmEvent for the threads they
    // are told on. Subscribe does not check for duplicates; Unsubscribe removes the first
    // matching entry, which must be there.
    void Subscribe(IChangedParmEvent* observer);
    void Unsubscribe(IChangedParmEvent* observer);
    size_t SubscriberCount() const;
    // Tells every subscriber that this client goes away; walks a copy of the list because
    // each subscriber unsubscribes inside the call.
    void NotifyClientGone();

    // True once a request of this client has failed; never cleared.
    bool IsLost() const;

    // A number no other client of this process has had. A client deleted and a new one
    // made at the same address have different serials, so a queued event or a reference
    // held across a wait can tell them apart.
    std::uint64_t Serial() const { return serial; }

    // The cached name; asks the speaker (GetName) while the cache is empty. A speaker that
    // refuses to tell (SpeakerRefusedError) has no name: empty, asked again next time.
    std::string Name();
    // The cached name as it stands, empty when it was never read; asks nothing.
    std::string CachedName() const { return name; }
    // The name to list and show the speaker under: Name(), or "(Unknown)" when it is empty.
    // For display only: a rename starts from Name(), so "(Unknown)" never reaches a speaker.
    std::string DisplayName();
    // The same from the cache alone; asks nothing (for a speaker that is already lost).
    std::string CachedDisplayName() const;

    // Call the operation, then tell every subscriber in order. An operation that throws
    // notifies nobody; an observer that throws ends the walk.
    void SetDimAndNotify(bool on);
    void SetMuteAndNotify(bool on);
    void SetSoloAndNotify(bool on);
    void SetSoloMuteAndNotify(bool on);
    // Also replaces the cached name. "(Unknown)" given to a speaker that has no name is the
    // name it is already shown under: nothing is sent and nobody is told.
    void SetNameAndNotify(const std::string& name);
    void SetStandbyDelayAndNotify(int minutes);
    // Tells every subscriber that the solo-mute was set to `on` (SpeakerParm::SoloMute); calls
    // no operation. For a solo-mute set beside the window: told on the GUI thread once taken.
    void NotifySoloMute(bool on);

    // Tells every subscriber that a band was written (SpeakerParm::EQBand); calls no operation.
    // Nothing calls it: the EQ editor reports each band it sends to its window itself.
    void NotifyEQChanged(const EQInfo& info, int preset, int band);

protected:
    // Sets the lost flag; true only for the one call that changed it, so a speaker is
    // reported lost exactly once however many threads fail at the same moment.
    bool MarkLost();
    void Notify(SpeakerParm parm, ParmChangedInfo::Value value);

private:
    std::list<IChangedParmEvent*> subscribers;
    std::atomic<bool> lost{false};
    const std::uint64_t serial;
    std::string name;
};
