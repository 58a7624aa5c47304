#pragma once
// The simulated speaker: every value lives in memory and nothing goes to the network. The
// main window stands one in for each room-view location while it works offline.
#include <array>
#include <string>

#include <boost/uuid/uuid.hpp>

#include "QVRConnect/ISpeakerClient.h"

// A speaker ID text read leniently as a UUID (8-4-4-4-12 hexadecimal digits, either case):
// leading white space is skipped, at most 36 characters are read and reading stops at white
// space or at the first character that does not fit the form; bytes read before it keep
// their values, the rest are zero. Never fails: "Speaker" gives the nil UUID.
boost::uuids::uuid ParseSpeakerIdLeniently(const std::string& text);

class VirtualClient : public ISpeakerClient {
public:
    // The identity comes from a speaker ID text (see ParseSpeakerIdLeniently); an empty text
    // gives a new random (version 4) UUID.
    explicit VirtualClient(const std::string& speaker_id);
    explicit VirtualClient(const boost::uuids::uuid& speaker_id);
    ~VirtualClient() override;

    // Replaces the identity.
    void SetId(const boost::uuids::uuid& speaker_id);
    // The identity in the standard lower-case text form.
    std::string IdText() const;

    bool GetSolo() override;
    void SetSolo(bool on) override;
    bool GetMute() override;
    void SetMute(bool on) override;
    bool GetSoloMute() override;
    void SetSoloMute(bool on) override;
    bool GetDim() override;
    void SetDim(bool on) override;
    void SetName(const std::string& name) override;
    int GetStandbyDelay() override;
    void SetStandbyDelay(int minutes) override;
    bool GetStandbyEnable() override;
    void SetStandbyEnable(bool on) override;
    std::string GetName() override;
    AESEBUMode DoGetAESEBUMode() override;
    void DoSetAESEBUMode(AESEBUMode mode) override;
    // Always "169.254.0.0": a simulated speaker has no address of its own.
    std::string GetIPAddress() override;
    // "J2Q", "1.0" and the identity in text form.
    FirmwareVersion GetFirmwareVersion() override;
    void Disconnect(bool by_peer) override;
    bool IsOnline() override;
    PresetBands GetSpeakerEQParameters(PresetType type, int preset) override;
    EQInfo GetSpeakerEQParameters(PresetType type, int preset, int band) override;
    void SetSpeakerEQParameters(int preset, int band, const EQInfo& info) override;
    CurrentPreset GetCurrentPreset() override;
    void SetCurrentPreset(PresetType type, int preset) override;
    std::string GetSpeakerEQName(PresetType type, int preset) override;
    void SetSpeakerEQName(PresetType type, int preset, const std::string& name) override;
    double GetTrimLevel() override;
    void SetTrimLevel(double db) override;
    double GetDelay() override;
    void SetDelay(double ms) override;
    void Locate() override;

private:
    boost::uuids::uuid id{};
    double trim = 0;   // dB
    double delay = 0;  // ms
    bool solo = false;
    bool mute = false;
    bool solo_mute = false;
    bool dim = false;
    bool standby_enable = false;
    int standby_delay = 5;  // minutes
    std::string name = "Speaker";
    PresetType preset_type = PresetType::User;
    int preset = 1;
    AESEBUMode aes_mode = AESEBUMode::Both;
    std::array<PresetBands, 8> bands{};  // preset-major
    std::array<std::string, 8> preset_names{};
};
