/*
 * Every ISpeakerClient call goes through RecordLocked under the one mutex, mostly by way of the
 * Get, Set and Record helpers. The call is appended to the record first, then the failure table
 * for its operation name may throw, and only after that does a setter store its value, so a failed
 * set keeps the old value and still counts. The set-up and reader methods take the same mutex but
 * are neither recorded nor subject to failures. EQ values live in one map keyed by preset type and
 * number, which the set-up methods and the EQ calls share.
 */
#pragma once
// A speaker for window tests: keeps every value in memory like a simulated speaker, records
// every call (operation name, arguments as text, time), counts calls per operation and
// throws on demand per operation, so a test can check what a window sent, when, and how it
// copes with a speaker that fails.
//
//   FakeSpeaker spk;
//   spk.SetBands(PresetType::User, 3, bands);
//   spk.ThrowOn("SetSpeakerEQParameters");          // every call fails from now on
//   spk.ThrowOn("GetCurrentPreset", 1);             // only the next call fails
//   spk.RefuseOn("SetDelay");                       // "NACK": fails, and stays connected
//   EXPECT_EQ(spk.Count("SetSpeakerEQParameters"), 1);
//   auto writes = spk.EQWrites();                   // {preset, band, EQInfo, time}
//
// Thread safe: scene tasks may call it from worker threads while a test reads it.
#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "QVRConnect/ISpeakerClient.h"
#include "QVRConnect/SpeakerErrors.h"
#include "QVRConnect/ThreadToWindow.h"

namespace vn2test {

class FakeSpeaker : public ISpeakerClient {
public:
    using Clock = std::chrono::steady_clock;

    // One entry per interface call, appended even when the call then throws; args is the text the
    // method built, such as "U,3" or "ON".
    struct Call {
        std::string op;
        std::string args;
        Clock::time_point at;
    };

    // Only SetSpeakerEQParameters calls that got past the failure check add one; preset and band
    // are as passed, with band counted from 1.
    struct EQWrite {
        int preset;
        int band;
        EQInfo info;
        Clock::time_point at;
    };

    explicit FakeSpeaker(std::string id = "FAKE-0001", std::string ip = "127.0.0.1")
        : id(std::move(id)), ip(std::move(ip)) {}
    ~FakeSpeaker() override { NotifyClientGone(); }

    // ---- set-up
    void SetBands(PresetType type, int preset, const PresetBands& bands) {
        std::lock_guard<std::mutex> lock(mutex);
        // Replaces all bands of that preset; the key is (type, preset), so the same number under
        // another type is a separate entry.
        eq[{type, preset}] = bands;
    }
    PresetBands Bands(PresetType type, int preset) const {
        std::lock_guard<std::mutex> lock(mutex);
        // A preset never set gives a default-constructed PresetBands.
        return BandsLocked(type, preset);
    }
    // What GetCurrentPreset answers (any number, also one outside 1..8).
    void SetReportedPreset(int preset, PresetType type = PresetType::User) {
        std::lock_guard<std::mutex> lock(mutex);
        // Not recorded, and a failure set on GetCurrentPreset does not apply here.
        current = {preset, type};
    }
    void SetFirmwareVersion(const FirmwareVersion& v) {
        std::lock_guard<std::mutex> lock(mutex);
        firmware = v;
    }
    void SetOnline(bool on) {
        std::lock_guard<std::mutex> lock(mutex);
        online = on;
    }
    void SetFaults(bool amp, bool limiter) {
        std::lock_guard<std::mutex> lock(mutex);
        amp_fault = amp;
        limiter_engaged = limiter;
    }

    // ---- failures: `times` < 0 fails every call until Reset/StopThrowing.
    void ThrowOn(const std::string& op, int times = -1,
                 std::string message = "Timeout occurred. See message log for the final message.") {
        std::lock_guard<std::mutex> lock(mutex);
        // Assigning replaces any earlier ThrowOn or RefuseOn for the same name, together with its
        // remaining count.
        failures[op] = Failure{times, std::move(message)};
    }
    // The speaker answers "NACK" (SpeakerRefusedError): the call fails, the speaker is not lost.
    void RefuseOn(const std::string& op, int times = -1) {
        std::lock_guard<std::mutex> lock(mutex);
        // Uses the same table as ThrowOn; the refused flag makes RecordLocked throw
        // SpeakerRefusedError and skip MarkLost.
        failures[op] = Failure{times, "The speaker refused " + op + ".", true};
    }
    void StopThrowing(const std::string& op) {
        std::lock_guard<std::mutex> lock(mutex);
        // Erasing a name that has no failure does nothing.
        failures.erase(op);
    }

    // ---- what happened
    std::vector<Call> Calls() const {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }
    std::vector<Call> Calls(const std::string& op) const {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<Call> out;
        // Both GetSpeakerEQParameters overloads record under the same name, so filtering by it
        // returns calls of either one.
        std::copy_if(calls.begin(), calls.end(), std::back_inserter(out),
                     [&](const Call& c) { return c.op == op; });
        return out;
    }
    int Count(const std::string& op) const {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<int>(
            std::count_if(calls.begin(), calls.end(), [&](const Call& c) { return c.op == op; }));
    }
    int TotalCalls() const {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<int>(calls.size());
    }
    std::vector<EQWrite> EQWrites() const {
        std::lock_guard<std::mutex> lock(mutex);
        return eq_writes;
    }
    // Forgets the record (not the values or the failures).
    void ClearCalls() {
        std::lock_guard<std::mutex> lock(mutex);
        calls.clear();
        eq_writes.clear();
    }

    // ---- ISpeakerClient
    bool GetSolo() override { return Get("GetSolo", "", solo); }
    // Like every setter below, Set records first and stores only after the failure check, so with
    // ThrowOn("SetSolo") solo keeps its value.
    void SetSolo(bool on) override { Set("SetSolo", Text(on), solo, on); }
    bool GetMute() override { return Get("GetMute", "", mute); }
    void SetMute(bool on) override { Set("SetMute", Text(on), mute, on); }
    bool GetSoloMute() override { return Get("GetSoloMute", "", solo_mute); }
    void SetSoloMute(bool on) override { Set("SetSoloMute", Text(on), solo_mute, on); }
    bool GetDim() override { return Get("GetDim", "", dim); }
    void SetDim(bool on) override { Set("SetDim", Text(on), dim, on); }
    void SetName(const std::string& n) override { Set("SetName", n, speaker_name, n); }
    int GetStandbyDelay() override { return Get("GetStandbyDelay", "", standby_delay); }
    void SetStandbyDelay(int minutes) override {
        Set("SetStandbyDelay", std::to_string(minutes), standby_delay, minutes);
    }
    bool GetStandbyEnable() override { return Get("GetStandbyEnable", "", standby_enable); }
    void SetStandbyEnable(bool on) override { Set("SetStandbyEnable", Text(on), standby_enable, on); }
    std::string GetName() override { return Get("GetName", "", speaker_name); }
    AESEBUMode DoGetAESEBUMode() override { return Get("DoGetAESEBUMode", "", aes_mode); }
    void DoSetAESEBUMode(AESEBUMode mode) override {
        // The mode is recorded as its underlying integer.
        Set("DoSetAESEBUMode", std::to_string(static_cast<int>(mode)), aes_mode, mode);
    }
    void DownloadFirmware(const std::string& path, const WindowLink&) override {
        // Nothing is stored; the call is only recorded and may fail.
        Record("DownloadFirmware", path);
    }
    void SendFirmware(const std::string& image, const WindowLink&) override {
        // Records the image's size in bytes instead of its contents.
        Record("SendFirmware", std::to_string(image.size()));
    }
    std::string GetIPAddress() override { return Get("GetIPAddress", "", ip); }
    FirmwareVersion GetFirmwareVersion() override {
        std::lock_guard<std::mutex> lock(mutex);
        RecordLocked("GetFirmwareVersion", "");
        // A copy whose speaker_id is always the constructor's id, whatever SetFirmwareVersion
        // gave.
        FirmwareVersion v = firmware;
        v.speaker_id = id;
        return v;
    }
    // Only records; online keeps its value.
    void Disconnect(bool by_peer) override { Record("Disconnect", Text(by_peer)); }
    bool IsOnline() override { return Get("IsOnline", "", online); }
    void SendAlive() override { Record("SendAlive", ""); }
    PresetBands GetSpeakerEQParameters(PresetType type, int preset) override {
        std::lock_guard<std::mutex> lock(mutex);
        RecordLocked("GetSpeakerEQParameters", Args(type, preset));
        return BandsLocked(type, preset);
    }
    EQInfo GetSpeakerEQParameters(PresetType type, int preset, int band) override {
        std::lock_guard<std::mutex> lock(mutex);
        RecordLocked("GetSpeakerEQParameters", Args(type, preset) + "," + std::to_string(band));
        // band counts from 1, so band 3 reads index 2; band 0 or one past the end throws
        // std::out_of_range from at, also for a preset never set, whose bands are
        // default-constructed.
        return BandsLocked(type, preset).at(static_cast<std::size_t>(band - 1));
    }
    void SetSpeakerEQParameters(int preset, int band, const EQInfo& info) override {
        std::lock_guard<std::mutex> lock(mutex);
        RecordLocked("SetSpeakerEQParameters",
                     std::to_string(preset) + "," + std::to_string(band) + "," + info.ToSpeakerText());
        // Appended after RecordLocked, so a failed write shows in Calls but not in EQWrites.
        eq_writes.push_back({preset, band, info, Clock::now()});
        // Always stored under PresetType::User, creating the entry when the preset has none, so a
        // later Bands(User, preset) reads the write back.
        PresetBands& bands = eq[{PresetType::User, preset}];
        // band 1 writes index 0; an out-of-range band throws here, after the write is already
        // listed in EQWrites.
        bands.at(static_cast<std::size_t>(band - 1)) = info;
    }
    CurrentPreset GetCurrentPreset() override { return Get("GetCurrentPreset", "", current); }
    void SetCurrentPreset(PresetType type, int preset) override {
        // Same field SetReportedPreset sets, so GetCurrentPreset then answers this preset.
        Set("SetCurrentPreset", Args(type, preset), current, CurrentPreset{preset, type});
    }
    std::string GetSpeakerEQName(PresetType type, int preset) override {
        std::lock_guard<std::mutex> lock(mutex);
        RecordLocked("GetSpeakerEQName", Args(type, preset));
        const auto it = preset_names.find({type, preset});
        // A preset with no stored name answers an empty string.
        return it == preset_names.end() ? std::string() : it->second;
    }
    void SetSpeakerEQName(PresetType type, int preset, const std::string& n) override {
        std::lock_guard<std::mutex> lock(mutex);
        RecordLocked("SetSpeakerEQName", Args(type, preset) + "," + n);
        preset_names[{type, preset}] = n;
    }
    double GetTrimLevel() override { return Get("GetTrimLevel", "", trim); }
    void SetTrimLevel(double db) override { Set("SetTrimLevel", std::to_string(db), trim, db); }
    double GetDelay() override { return Get("GetDelay", "", delay); }
    void SetDelay(double ms) override { Set("SetDelay", std::to_string(ms), delay, ms); }
    void Locate() override { Record("Locate", ""); }
    bool IsAmpFault() override { return Get("IsAmpFault", "", amp_fault); }
    bool IsLimiterEngaged() override { return Get("IsLimiterEngaged", "", limiter_engaged); }

private:
    // times is the number of failures left, negative for no limit; refused picks
    // SpeakerRefusedError over std::runtime_error.
    struct Failure {
        int times;
        std::string message;
        bool refused = false;
    };

    static std::string Text(bool on) { return on ? "ON" : "OFF"; }
    static std::string Args(PresetType type, int preset) {
        // PresetType::F gives "F", N gives "N", anything else "U"; (User, 3) gives "U,3".
        return std::string(type == PresetType::F   ? "F"
                           : type == PresetType::N ? "N"
                                                   : "U") +
               "," + std::to_string(preset);
    }

    // Caller must hold mutex.
    PresetBands BandsLocked(PresetType type, int preset) const {
        const auto it = eq.find({type, preset});
        return it == eq.end() ? PresetBands{} : it->second;
    }

    // Records the call, then fails it when the test asked for that; a failing request of a
    // real client marks it lost first, and so does this one.
    void RecordLocked(const std::string& op, const std::string& args) {
        calls.push_back({op, args, Clock::now()});
        const auto it = failures.find(op);
        if (it == failures.end())
            return;
        // Copied before the entry may be erased below, which would invalidate it.
        const std::string message = it->second.message;
        const bool refused = it->second.refused;
        // A count of 1 becomes 0 and removes the entry, so only the next call fails; a negative or
        // zero count is never decremented and fails every call.
        if (it->second.times > 0 && --it->second.times == 0)
            failures.erase(it);
        if (refused)
            throw SpeakerRefusedError(message);
        // Only failures that are not refusals call MarkLost, and they do so before throwing.
        MarkLost();
        throw std::runtime_error(message);
    }
    void Record(const std::string& op, const std::string& args) {
        std::lock_guard<std::mutex> lock(mutex);
        RecordLocked(op, args);
    }
    template <typename T>
    T Get(const std::string& op, const std::string& args, const T& value) {
        std::lock_guard<std::mutex> lock(mutex);
        RecordLocked(op, args);
        return value;
    }
    template <typename T, typename V>
    void Set(const std::string& op, const std::string& args, T& field, V&& value) {
        std::lock_guard<std::mutex> lock(mutex);
        RecordLocked(op, args);
        // Not reached when RecordLocked throws.
        field = std::forward<V>(value);
    }

    // mutable so the const readers can lock it.
    mutable std::mutex mutex;
    std::string id;
    std::string ip;
    std::vector<Call> calls;
    std::vector<EQWrite> eq_writes;
    std::map<std::string, Failure> failures;
    std::map<std::pair<PresetType, int>, PresetBands> eq;
    std::map<std::pair<PresetType, int>, std::string> preset_names;
    // What GetCurrentPreset answers until SetReportedPreset or SetCurrentPreset changes it.
    CurrentPreset current{1, PresetType::User};
    FirmwareVersion firmware{"VN2", "1.2.8", ""};
    bool solo = false, mute = false, solo_mute = false, dim = false;
    bool standby_enable = false;
    int standby_delay = 0;
    std::string speaker_name;
    AESEBUMode aes_mode = AESEBUMode::Both;
    bool online = true;
    bool amp_fault = false, limiter_engaged = false;
    double trim = 0.0, delay = 0.0;
};

}  // namespace vn2test
