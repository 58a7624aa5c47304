#pragma once
// What the main window reads of a speaker when it is selected (its eight preset names, the
// preset it plays, the bands the EQ editor shows, solo and mute, the dim and standby states the
// window does not know yet, and the delay and trim pop-up's values when it is open), read on a
// thread of its own beside the window, in the order the window used to ask them itself. The
// window fills the preset box, the editor, the controls and the pop-up as each part arrives.
//
// One selection is read at a time: a new one, or Abandon (the speaker lost, none selected, the
// window ending), abandons the one before it. An abandoned read asks nothing more; the request
// under way ends within its time-out, and its thread lets go of the speaker then. What it posts
// meanwhile never reaches the window: every part carries the selection's number, checked on the
// GUI thread against the number of the selection under way.
//
// The thread touches its speaker and its own values and nothing else; its parts reach the GUI
// thread through the window's link as plain values (no wx object). The window keeps the speaker
// while a read still uses it (Uses), and every read is joined before the window goes.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "QVRConnect/ISpeakerClient.h"
#include "QVRConnect/SpeakerCall.h"
#include "QVRConnect/SpeakerEnums.h"
#include "QVRConnect/ThreadToWindow.h"
#include "app/mainframe/SpeakerStatesQuery.h"

// What a selection asks besides the presets and the editor's bands, decided on the GUI thread
// when it starts.
struct SelectionAsk {
    bool solo_and_mute = false;  // the window is online
    // The speaker's states the window does not know yet (asked unless `states` is false: a
    // query of them runs already, or the speaker floods its reports).
    bool states = false;
    SpeakerStates known;
    bool with_minutes = false;  // the standby time too, once it is known to be in standby
    bool trim = false;          // the delay and trim pop-up is open
    // The speaker's menu is to be shown at this point of the window once the selection has
    // been read: its AES/EBU mode is read last, for the menu.
    std::optional<std::pair<int, int>> menu_at;
};

// The parts of a selection, in the order they are read and reach the window.
enum class SelectionPart {
    Presets,   // the eight names and the preset the speaker plays
    Editor,    // the editor's preset and its bands
    Controls,  // solo, mute and the states
    Trim,      // the pop-up's speaker ID, trim and delay
    Ended,     // nothing more comes; `call` says how the reads ended
};

// The delay and trim pop-up's values of a speaker, as read beside the window.
struct TrimValues {
    std::string speaker_id;
    double trim = 0;
    double delay = 0;
    SpeakerCall call;  // how the reads ended (they end nothing else)
    // How each of the two values was read: one the speaker refused, or gave as no number,
    // leaves the other asked (the pop-up may show its location's own in its place).
    SpeakerCall trim_given;
    SpeakerCall delay_given;
};

struct SelectionValues {
    std::array<std::string, 8> names;  // as the speaker gave them (UTF-8)
    ISpeakerClient::CurrentPreset playing{};
    ISpeakerClient::CurrentPreset editor_preset{};
    // The editor's bands: read when its preset is a user preset number (1 to 8).
    std::optional<ISpeakerClient::PresetBands> bands;
    // The bands came as what the panel cannot read: SpeakerValueError's what() and Report().
    std::optional<std::string> bands_error;
    std::optional<std::string> bands_unreadable;
    std::optional<bool> solo;
    std::optional<bool> mute;
    SpeakerStates states;    // what was learnt of the states (`known` included)
    bool trim_read = false;  // the pop-up's values were asked
    TrimValues trim_values;
    std::optional<std::pair<int, int>> menu_at;  // as asked
    std::optional<AESEBUMode> aes_mode;          // none: the speaker could not tell it
    SpeakerCall call;  // how the reads ended; after a failure nothing more was asked
};

class SelectionReads {
public:
    // GUI thread: `on_part` takes each part of the selection under way.
    using OnPart =
        std::function<void(ISpeakerClient* client, SelectionPart part, const SelectionValues& values)>;

    SelectionReads(const WindowLink& window, OnPart on_part);
    // Abandons and joins every read.
    ~SelectionReads();
    SelectionReads(const SelectionReads&) = delete;
    SelectionReads& operator=(const SelectionReads&) = delete;

    // GUI thread. Abandons the read under way and starts reading `client`: with `own_thread`
    // on a thread of its own (without a thread to be had, here), else here, every part handed
    // to `on_part` before this returns (a simulated speaker answers at once).
    void Start(ISpeakerClient* client, const SelectionAsk& ask, bool own_thread);
    // GUI thread. The next selection started (Start) shows the speaker's menu at this point
    // once it has been read (SelectionAsk::menu_at); none: it shows none.
    void ShowMenuWhenRead(std::optional<std::pair<int, int>> at) { next_menu_at = at; }
    void ShowMenuWhenRead(int x, int y) { next_menu_at = std::make_pair(x, y); }
    // GUI thread. Nothing more of the read under way reaches the window, and it asks nothing
    // more.
    void Abandon();
    // The speaker whose selection is being read and whose controls have not been filled yet
    // (its Controls part, or its end, has not reached the window), or null.
    ISpeakerClient* Reading() const;
    // True when every part of the last selection has reached the window, or it was abandoned.
    bool Settled() const { return reading == nullptr; }
    // The number of the selection under way (tests).
    std::uint64_t Number() const { return number; }
    // Whether a read, under way or abandoned, still uses `client`; reads that have ended are
    // let go of.
    bool Uses(const ISpeakerClient* client);
    // Abandons every read of `client` (null: all) and waits for their threads (the window is
    // ending, or deletes the speaker without a display).
    void EndReadsOf(const ISpeakerClient* client);

private:
    struct Read;
    void Deliver(std::uint64_t read_number, ISpeakerClient* client, SelectionPart part,
                 const SelectionValues& values);

    const WindowLink window;
    const OnPart on_part;
    std::uint64_t number = 0;
    ISpeakerClient* reading = nullptr;  // until its Ended part
    bool controls_filled = false;
    std::optional<std::pair<int, int>> next_menu_at;
    std::vector<std::unique_ptr<Read>> reads;  // the one under way last; abandoned ones before it
};

// Reads a selection on the calling thread, handing each part to `part` as it is read; stops
// asking once `go_on` says no (checked before every request) or a request fails.
void ReadSelection(ISpeakerClient* client, const SelectionAsk& ask, SelectionValues& values,
                   const std::function<bool()>& go_on,
                   const std::function<void(SelectionPart, const SelectionValues&)>& part);

// Reads the pop-up's values (the speaker's ID, its trim, its delay) on the calling thread, in
// that order; asks nothing once `go_on` says no or the speaker is lost. Given
// `trim_from_location` (whether the location of the speaker with this ID shows its own trim in
// place of one the speaker does not give), a trim read that fails for a speaker it says no of
// ends the reads, as the pop-up's own reading did.
void ReadTrimValues(ISpeakerClient* client, TrimValues& values, const std::function<bool()>& go_on,
                    const std::function<bool(const std::string& id)>& trim_from_location = nullptr);
