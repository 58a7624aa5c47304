#include "app/mainframe/SelectionReads.h"

#include <algorithm>
#include <functional>
#include <system_error>
#include <utility>

#include "QVRConnect/DebugLog.h"
#include "QVRConnect/SpeakerErrors.h"

namespace {

bool IsUserPresetNumber(int number) {
    return number >= 1 && number <= 8;
}

}  // namespace

void ReadTrimValues(ISpeakerClient* client, TrimValues& values, const std::function<bool()>& go_on,
                    const std::function<bool(const std::string& id)>& trim_from_location) {
    // An abandoned read ends as a lost one would: its values reach nothing.
    const auto asking = [&] {
        if (go_on() && !client->IsLost())
            return true;
        values.call.end = SpeakerCallEnd::Lost;
        values.call.error = "No longer asked.";
        return false;
    };
    if (!asking())
        return;
    values.call = CallSpeaker([&] { values.speaker_id = client->GetFirmwareVersion().speaker_id; }, client);
    // Each value on its own: a refusal or a value that is no number ends only its own read.
    const auto read = [&](SpeakerCall& given, const std::function<void()>& ask_it) {
        if (!values.call.Done() || !asking())
            return;
        given = CallSpeaker(ask_it, client);
        if (given.Lost())
            values.call = given;
    };
    read(values.trim_given, [&] { values.trim = client->GetTrimLevel(); });
    if (trim_from_location && values.call.Done() && !values.trim_given.Done() &&
        !trim_from_location(values.speaker_id)) {
        // Nothing the pop-up can show: the delay is not asked.
        values.call = values.trim_given;
        return;
    }
    read(values.delay_given, [&] { values.delay = client->GetDelay(); });
}

void ReadSelection(ISpeakerClient* client, const SelectionAsk& ask, SelectionValues& values,
                   const std::function<bool()>& go_on,
                   const std::function<void(SelectionPart, const SelectionValues&)>& part) {
    // A lost speaker is asked nothing more: it is about to go.
    auto asking = [&] { return go_on() && !client->IsLost(); };
    values.states = ask.known;
    bool complete = false;
    values.call = CallSpeaker(
        [&] {
            for (int p = 1; p <= 8; ++p) {
                if (!asking())
                    return;
                values.names[static_cast<std::size_t>(p - 1)] = client->GetSpeakerEQName(PresetType::User, p);
            }
            if (!asking())
                return;
            values.playing = client->GetCurrentPreset();
            part(SelectionPart::Presets, values);
            // The editor asks the preset itself, as it does whenever it is given a speaker.
            if (!asking())
                return;
            values.editor_preset = client->GetCurrentPreset();
            if (IsUserPresetNumber(values.editor_preset.first)) {
                if (!asking())
                    return;
                try {
                    values.bands = client->GetSpeakerEQParameters(values.editor_preset.second,
                                                                  values.editor_preset.first);
                } catch (const SpeakerValueError& e) {
                    values.bands_error = e.what();
                    values.bands_unreadable = e.Report();
                }
            }
            part(SelectionPart::Editor, values);
            if (ask.solo_and_mute) {
                if (!asking())
                    return;
                values.solo = client->GetSolo();
                if (!asking())
                    return;
                values.mute = client->GetMute();
            }
            complete = true;
        },
        client);
    if (!complete)
        return;
    if (ask.states) {
        // As the window's query of them asks: what is not known, each answer kept; a failure
        // ends only the states.
        const SpeakerCall states = CallSpeaker([&] {
            if (!values.states.dim && asking())
                values.states.dim = client->GetDim();
            if (!values.states.standby && asking())
                values.states.standby = client->GetStandbyEnable();
            if (ask.with_minutes && values.states.standby.value_or(false) && !values.states.standby_minutes &&
                asking())
                values.states.standby_minutes = client->GetStandbyDelay();
        });
        if (!states.Done())
            QVR_LOG_DEBUG("Lost client when getting standby or dim states.");
    }
    part(SelectionPart::Controls, values);
    if (ask.trim && asking()) {
        values.trim_read = true;
        ReadTrimValues(client, values.trim_values, go_on);
        part(SelectionPart::Trim, values);
    }
    values.menu_at = ask.menu_at;
    if (ask.menu_at && asking()) {
        // As the menu asked it when it was made: a speaker that cannot tell its mode gets a menu
        // without modes.
        if (!CallSpeaker([&] { values.aes_mode = client->DoGetAESEBUMode(); }).Done())
            QVR_LOG_DEBUG("Client does not support AES/EBU.");
    }
}

struct SelectionReads::Read {
    ISpeakerClient* client = nullptr;
    std::uint64_t number = 0;
    std::atomic<bool> abandoned{false};
    std::atomic<bool> ended{false};
    std::thread thread;

    ~Read() {
        abandoned = true;
        if (thread.joinable())
            thread.join();
    }
};

SelectionReads::SelectionReads(const WindowLink& window, OnPart on_part)
    : window(window), on_part(std::move(on_part)) {}

SelectionReads::~SelectionReads() {
    EndReadsOf(nullptr);
}

void SelectionReads::Start(ISpeakerClient* client, const SelectionAsk& asked, bool own_thread) {
    Abandon();
    SelectionAsk ask = asked;
    if (next_menu_at)
        ask.menu_at = next_menu_at;
    const std::uint64_t read_number = ++number;
    reading = client;
    controls_filled = false;
    auto read = std::make_unique<Read>();
    read->client = client;
    read->number = read_number;
    Read* const r = read.get();
    if (own_thread) {
        // The thread's values are its own; each part goes to the window as a copy.
        auto run = [this, r, ask, read_number, client, link = window] {
            SelectionValues values;
            ReadSelection(
                client, ask, values, [r] { return !r->abandoned.load(); },
                [&](SelectionPart part, const SelectionValues& now) {
                    if (r->abandoned)
                        return;
                    link.Post(
                        [this, read_number, client, part, now] { Deliver(read_number, client, part, now); });
                });
            link.Post([this, read_number, client, values] {
                Deliver(read_number, client, SelectionPart::Ended, values);
            });
            r->ended = true;
        };
        try {
            read->thread = std::thread(run);
            reads.push_back(std::move(read));
            return;
        } catch (const std::system_error& e) {
            QVR_LOG_DEBUG(std::string("No thread for a selection's reads, asked here: ") + e.what());
        }
    }
    reads.push_back(std::move(read));
    SelectionValues values;
    ReadSelection(
        client, ask, values, [this, read_number] { return number == read_number; },
        [&](SelectionPart part, const SelectionValues& now) { Deliver(read_number, client, part, now); });
    Deliver(read_number, client, SelectionPart::Ended, values);
    r->ended = true;
}

void SelectionReads::Deliver(std::uint64_t read_number, ISpeakerClient* client, SelectionPart part,
                             const SelectionValues& values) {
    // A part of a selection the user has left, or of one abandoned, is dropped: it may name
    // a speaker that has gone, or fill the window of another.
    if (read_number != number || reading != client)
        return;
    if (part == SelectionPart::Controls || part == SelectionPart::Ended)
        controls_filled = true;
    if (part == SelectionPart::Ended)
        reading = nullptr;
    if (on_part)
        on_part(client, part, values);
}

void SelectionReads::Abandon() {
    ++number;
    reading = nullptr;
    for (auto& read : reads)
        read->abandoned = true;
    // Those that have ended are joined (at once) and let go of.
    reads.erase(
        std::remove_if(reads.begin(), reads.end(), [](const auto& read) { return read->ended.load(); }),
        reads.end());
}

ISpeakerClient* SelectionReads::Reading() const {
    return controls_filled ? nullptr : reading;
}

bool SelectionReads::Uses(const ISpeakerClient* client) {
    bool uses = false;
    for (auto it = reads.begin(); it != reads.end();) {
        Read& read = **it;
        if (read.ended) {
            if (read.number != number) {
                it = reads.erase(it);
                continue;
            }
        } else if (read.client == client) {
            uses = true;
        }
        ++it;
    }
    return uses;
}

void SelectionReads::EndReadsOf(const ISpeakerClient* client) {
    if (!client || client == reading)
        Abandon();
    for (auto it = reads.begin(); it != reads.end();) {
        if (!client || (*it)->client == client) {
            (*it)->abandoned = true;
            it = reads.erase(it);  // joins
        } else {
            ++it;
        }
    }
}
