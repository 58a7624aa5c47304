/*
 * An in-memory speaker for tests: every getter and setter of a plain setting reads or writes a
 * public field, so a test sets up the speaker by assigning fields and checks afterwards what was
 * written. Setting failing_operation makes the matching operation throw through Check before it
 * touches anything, and failing_band does the same for one band write. Counters and band_writes
 * record calls in order. The destructor tells subscribers that the client is gone, then records
 * how many are still subscribed and passes that count to on_destroyed. RecordingObserver pairs
 * with it, unsubscribing itself when told that the client is gone.
 */
#pragma once
// An in-memory ISpeakerClient for the tests of the base class and its helpers. Any operation can
// be told to throw.
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "QVRConnect/ISpeakerClient.h"
#include "QVRConnect/SpeakerErrors.h"

class FakeSpeaker : public ISpeakerClient {
public:
    // One successful SetSpeakerEQParameters call, kept in band_writes in call order.
    struct BandWrite {
        int preset;
        int band;
        EQInfo info;
    };

    // NotifyClientGone runs first, so subscribers_left_at_teardown counts only the observers that
    // did not unsubscribe while being told; on_destroyed then lets a test see that count after the
    // fake itself is gone.
    ~FakeSpeaker() override {
        NotifyClientGone();
        subscribers_left_at_teardown = SubscriberCount();
        if (on_destroyed)
            on_destroyed(subscribers_left_at_teardown);
        // Observers must be gone before the base checks again.
    }

    // Throws from the named operation ("SetDim", "GetName", ...) while set.
    std::string failing_operation;
    // SetSpeakerEQParameters throws for this band (1 to 8) when set.
    int failing_band = 0;
    // GetName answers as a speaker that refuses "SPKNAME_GET" without a value.
    bool refuse_name = false;

    // Backing fields: each Get and Set pair reads and writes one of these, so a test can preset a
    // value or inspect what was set.
    bool solo = false, mute = false, solo_mute = false, dim = false, standby_enable = false;
    int standby_delay = 0;
    std::string speaker_name;
    int get_name_calls = 0;
    int set_name_calls = 0;
    // Filled only by band writes that did not throw; a write to failing_band leaves no entry.
    std::vector<BandWrite> band_writes;
    std::size_t subscribers_left_at_teardown = 0;
    // Called from the destructor with the subscriber count, when a test needs it after the object
    // has been destroyed.
    std::function<void(std::size_t)> on_destroyed;

    bool GetSolo() override {
        Check("GetSolo");
        return solo;
    }
    void SetSolo(bool on) override {
        Check("SetSolo");
        solo = on;
    }
    bool GetMute() override {
        Check("GetMute");
        return mute;
    }
    void SetMute(bool on) override {
        Check("SetMute");
        mute = on;
    }
    bool GetSoloMute() override {
        Check("GetSoloMute");
        return solo_mute;
    }
    void SetSoloMute(bool on) override {
        Check("SetSoloMute");
        solo_mute = on;
    }
    bool GetDim() override {
        Check("GetDim");
        return dim;
    }
    void SetDim(bool on) override {
        Check("SetDim");
        dim = on;
    }
    // Check runs before the counter is incremented, so a failed SetName is neither counted nor
    // stored.
    void SetName(const std::string& n) override {
        Check("SetName");
        ++set_name_calls;
        speaker_name = n;
    }
    int GetStandbyDelay() override {
        Check("GetStandbyDelay");
        return standby_delay;
    }
    void SetStandbyDelay(int m) override {
        Check("SetStandbyDelay");
        standby_delay = m;
    }
    bool GetStandbyEnable() override {
        Check("GetStandbyEnable");
        return standby_enable;
    }
    void SetStandbyEnable(bool on) override {
        Check("SetStandbyEnable");
        standby_enable = on;
    }
    // The counter comes before Check, so get_name_calls also counts calls that throw, whether from
    // failing_operation or from refuse_name.
    std::string GetName() override {
        ++get_name_calls;
        Check("GetName");
        if (refuse_name)
            throw SpeakerRefusedError("The speaker refused SPKNAME_GET.");
        return speaker_name;
    }
    // These answers are fixed, and none of them goes through Check, so failing_operation has no
    // effect on them.
    AESEBUMode DoGetAESEBUMode() override { return AESEBUMode::Both; }
    void DoSetAESEBUMode(AESEBUMode) override {}
    std::string GetIPAddress() override { return "127.0.0.1"; }
    FirmwareVersion GetFirmwareVersion() override { return {"A", "1.2.8", "ID"}; }
    void Disconnect(bool) override {}
    bool IsOnline() override { return false; }
    PresetBands GetSpeakerEQParameters(PresetType, int) override { return {}; }
    EQInfo GetSpeakerEQParameters(PresetType, int, int) override { return {}; }
    // Bypasses Check, so only failing_band can make a band write fail, and it throws before
    // anything is recorded.
    void SetSpeakerEQParameters(int preset, int band, const EQInfo& info) override {
        if (band == failing_band)
            throw std::runtime_error("band write failed");
        band_writes.push_back({preset, band, info});
    }
    CurrentPreset GetCurrentPreset() override { return {1, PresetType::User}; }
    void SetCurrentPreset(PresetType, int) override {}
    std::string GetSpeakerEQName(PresetType, int) override { return {}; }
    void SetSpeakerEQName(PresetType, int, const std::string&) override {}
    double GetTrimLevel() override { return 0; }
    void SetTrimLevel(double) override {}
    double GetDelay() override { return 0; }
    void SetDelay(double) override {}
    // Unlike the other fixed stubs, Locate can be made to fail through failing_operation.
    void Locate() override { Check("Locate"); }

    using ISpeakerClient::MarkLost;

private:
    // Throws only when failing_operation equals this operation's name, and the message carries
    // that name; while failing_operation names no operation, nothing happens.
    void Check(const char* operation) {
        if (failing_operation == operation)
            throw std::runtime_error(std::string(operation) + " failed");
    }
};

// Records what it is told; unsubscribes when the client goes, as every observer must.
class RecordingObserver : public IChangedParmEvent {
public:
    // Several observers can share one journal, each with its own tag, so a test can read the order
    // in which they were called across all of them.
    explicit RecordingObserver(std::vector<std::string>* journal = nullptr, std::string tag = {})
        : journal(journal), tag(std::move(tag)) {}
    // Records first and unsubscribes afterwards, so the notice is logged even for a client whose
    // Unsubscribe then changes the subscriber list.
    void ClientGone(ISpeakerClient* client) override {
        gone.push_back(client);
        if (journal)
            journal->push_back(tag + ":gone");
        client->Unsubscribe(this);
    }
    // The change is recorded before the throw, so a throwing observer still shows the call in
    // changes and in the journal.
    void ParmChanged(const ParmChangedInfo& info) override {
        changes.push_back(info);
        if (journal)
            journal->push_back(tag + ":changed");
        if (throw_on_change)
            throw std::runtime_error("observer failed");
    }
    std::vector<ISpeakerClient*> gone;
    std::vector<ParmChangedInfo> changes;
    bool throw_on_change = false;

private:
    std::vector<std::string>* journal;
    std::string tag;
};
