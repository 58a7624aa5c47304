// The speaker interface's own behaviour: observers, notifying setters, the name cache,
// ClearEQ, the lost flag, the AES/EBU table, how a call ended (CallSpeaker, IgnoreEx) and the
// events of the library.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/debug.h>

#include "QVRConnect/FirmwareDownloadEvent.h"
#include "QVRConnect/IgnoreEx.h"
#include "QVRConnect/SpeakerCall.h"
#include "QVRConnect/SpeakerErrors.h"
#include "QVRConnect/SpeakerInitiatedEvent.h"
#include "QVRConnect/ThreadToWindow.h"
#include "fake_speaker.h"
#include "support/log_capture.h"

namespace {

// One row per notifying setter: how to call it, the name of the underlying operation the fake can
// be told to fail, the parameter and value observers must receive, and a check on the fake's own
// state.
struct SetterCase {
    const char* name;
    const char* operation;  // the operation the setter calls
    std::function<void(ISpeakerClient&)> call;
    SpeakerParm parm;
    ParmChangedInfo::Value value;
    // Reads a field of the fake itself, so a pass shows the slot really ran and not merely that
    // observers heard of it.
    std::function<bool(const FakeSpeaker&)> applied;
};

// Both setter tests below loop over every row, so a new notifying setter is covered by adding a
// row here. The variant alternative a row builds is compared by index with the one observers get,
// so it must be the same alternative the setter sends.
std::vector<SetterCase> SetterCases() {
    return {
        {"Dim", "SetDim", [](ISpeakerClient& s) { s.SetDimAndNotify(true); }, SpeakerParm::Dim, true,
         [](const FakeSpeaker& f) { return f.dim; }},
        {"Mute", "SetMute", [](ISpeakerClient& s) { s.SetMuteAndNotify(true); }, SpeakerParm::Mute, true,
         [](const FakeSpeaker& f) { return f.mute; }},
        {"Solo", "SetSolo", [](ISpeakerClient& s) { s.SetSoloAndNotify(true); }, SpeakerParm::Solo, true,
         [](const FakeSpeaker& f) { return f.solo; }},
        {"SoloMute", "SetSoloMute", [](ISpeakerClient& s) { s.SetSoloMuteAndNotify(true); },
         SpeakerParm::SoloMute, true, [](const FakeSpeaker& f) { return f.solo_mute; }},
        {"Name", "SetName", [](ISpeakerClient& s) { s.SetNameAndNotify("Left Front"); }, SpeakerParm::Name,
         std::string("Left Front"), [](const FakeSpeaker& f) { return f.speaker_name == "Left Front"; }},
        {"StandbyDelay", "SetStandbyDelay", [](ISpeakerClient& s) { s.SetStandbyDelayAndNotify(15); },
         SpeakerParm::StandbyDelay, 15, [](const FakeSpeaker& f) { return f.standby_delay == 15; }},
    };
}

}  // namespace

// For each setter, the slot runs first, then each subscriber gets exactly one change that names
// the speaker, in subscription order. The end of the inner scope then destroys the speaker, which
// sends "gone" in the same order, all recorded in one shared journal.
TEST(NotifyingSetters, CallTheSlotThenEverySubscriberInOrder) {
    for (const auto& c : SetterCases()) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> journal;
        RecordingObserver first(&journal, "first"), second(&journal, "second");
        {
            // Scoped so that the speaker's destruction notices land in the journal before it is
            // checked at the end.
            FakeSpeaker speaker;
            speaker.Subscribe(&first);
            speaker.Subscribe(&second);
            c.call(speaker);
            EXPECT_TRUE(c.applied(speaker));
            ASSERT_EQ(first.changes.size(), 1u);
            ASSERT_EQ(second.changes.size(), 1u);
            for (const auto* obs : {&first, &second}) {
                const auto& info = obs->changes.front();
                EXPECT_EQ(info.parm, c.parm);
                EXPECT_EQ(info.client, &speaker);
                // Both observers are checked for the alternative; the payload itself is compared
                // once below, on the first observer.
                EXPECT_EQ(info.value.index(), c.value.index());
            }
            // The EQBandChange branch returns false, so a setter that reported a band change
            // fails, and no equality comparison is ever instantiated for that type.
            EXPECT_TRUE(std::visit(
                [&](const auto& v) {
                    using T = std::decay_t<decltype(v)>;
                    if constexpr (std::is_same_v<T, EQBandChange>)
                        return false;
                    else
                        return std::get<T>(c.value) == v;
                },
                first.changes.front().value));
        }
        // Both "changed" entries come before either "gone", so notification is finished inside the
        // setter call.
        EXPECT_EQ(journal,
                  (std::vector<std::string>{"first:changed", "second:changed", "first:gone", "second:gone"}));
    }
}

// When the underlying operation fails, the setter throws std::runtime_error before any observer is
// told, so notification happens only after the slot succeeds.
TEST(NotifyingSetters, ASlotThatThrowsNotifiesNobody) {
    for (const auto& c : SetterCases()) {
        SCOPED_TRACE(c.name);
        RecordingObserver observer;
        FakeSpeaker speaker;
        speaker.Subscribe(&observer);
        speaker.failing_operation = c.operation;
        EXPECT_THROW(c.call(speaker), std::runtime_error);
        EXPECT_TRUE(observer.changes.empty());
        // Reset so that nothing later in the loop body is made to fail.
        speaker.failing_operation.clear();
    }
}

// The cached name is replaced only after SetName succeeds, so a throwing rename leaves "Old" for
// Name() to answer.
TEST(NotifyingSetters, AFailedRenameKeepsTheCachedName) {
    FakeSpeaker speaker;
    speaker.SetNameAndNotify("Old");
    speaker.failing_operation = "SetName";
    EXPECT_THROW(speaker.SetNameAndNotify("New"), std::runtime_error);
    speaker.failing_operation.clear();
    EXPECT_EQ(speaker.Name(), "Old");
}

// Observers are called in turn without catching. The first one's throw leaves the setter, and the
// second is never reached, although the slot has already run.
TEST(NotifyingSetters, AnObserverThatThrowsEndsTheWalk) {
    RecordingObserver first, second;
    FakeSpeaker speaker;
    speaker.Subscribe(&first);
    speaker.Subscribe(&second);
    first.throw_on_change = true;
    EXPECT_THROW(speaker.SetMuteAndNotify(true), std::runtime_error);
    EXPECT_EQ(first.changes.size(), 1u);
    EXPECT_TRUE(second.changes.empty());
}

// A successful SetNameAndNotify fills the cache, so Name() answers from it with zero GetName
// queries.
TEST(NameCache, RenameIsAnsweredWithoutAskingTheSpeaker) {
    FakeSpeaker speaker;
    speaker.SetNameAndNotify("Centre");
    EXPECT_EQ(speaker.Name(), "Centre");
    EXPECT_EQ(speaker.get_name_calls, 0);
}

// Traces the cache rule. An empty answer is not kept (two calls, two queries). The first non-empty
// answer is kept (third query), and later changes on the speaker stay unseen, for three queries in
// all.
TEST(NameCache, EmptyNameIsAskedEveryTimeAndANonEmptyOneOnce) {
    FakeSpeaker speaker;
    EXPECT_EQ(speaker.Name(), "");
    EXPECT_EQ(speaker.Name(), "");
    EXPECT_EQ(speaker.get_name_calls, 2);
    speaker.speaker_name = "Sub";
    EXPECT_EQ(speaker.Name(), "Sub");
    speaker.speaker_name = "Changed behind our back";
    EXPECT_EQ(speaker.Name(), "Sub");
    EXPECT_EQ(speaker.get_name_calls, 3);
    // SetName called directly does not touch a filled cache.
    speaker.SetName("Direct");
    EXPECT_EQ(speaker.Name(), "Sub");
}

// A throwing GetName leaves Name() and caches nothing, so the next call queries again: two
// queries, the second returning "Top".
TEST(NameCache, AFailedQueryLeavesTheCacheEmpty) {
    FakeSpeaker speaker;
    speaker.speaker_name = "Top";
    speaker.failing_operation = "GetName";
    EXPECT_THROW(speaker.Name(), std::runtime_error);
    speaker.failing_operation.clear();
    EXPECT_EQ(speaker.Name(), "Top");
    EXPECT_EQ(speaker.get_name_calls, 2);
}

// A refusal is treated like an empty answer: Name() returns "" and caches nothing, so each call
// asks again.
TEST(NameCache, ARefusedNameIsNoNameAndIsAskedAgain) {
    FakeSpeaker speaker;
    speaker.refuse_name = true;
    EXPECT_EQ(speaker.Name(), "");
    EXPECT_EQ(speaker.Name(), "");
    EXPECT_EQ(speaker.get_name_calls, 2);
    speaker.refuse_name = false;
    speaker.speaker_name = "Rear";
    EXPECT_EQ(speaker.Name(), "Rear");
}

// A speaker is shown under its name on one line, whatever the name holds, and keeps the name
// it sent: an unnamed one as "(Unknown)", which is never taken for its name.
TEST(DisplayName, AnUnnamedOrRefusingSpeakerShowsAsUnknown) {
    // The name the fake holds, whether it refuses to give it, and the display text expected from
    // it.
    struct Case {
        const char* name;
        std::string speaker_name;
        bool refuse;
        std::string shown;
    };
    // Worked cases: "\r\n" becomes two spaces and the tab one, giving "L  R X". The escape byte
    // and the two-byte C2 85 sequence each become one space. A lone E9 byte is read as Latin-1 and
    // shown as its two-byte UTF-8 form. Fifty 'n' are cut to 37 plus "...", forty characters in
    // all.
    for (const Case& c :
         {Case{"named", "Left", false, "Left"}, Case{"empty", "", false, "(Unknown)"},
          Case{"refused", "Left", true, "(Unknown)"},
          Case{"line breaks and a tab", "L\r\nR\tX", false, "L  R X"},
          Case{"escape and next line", "\x1B[2JL\xC2\x85R", false, " [2JL R"},
          Case{"Latin-1", "Caf\xE9", false, "Caf\xC3\xA9"},
          Case{"longer than a message holds", std::string(50, 'n'), false, std::string(37, 'n') + "..."}}) {
        SCOPED_TRACE(c.name);
        FakeSpeaker speaker;
        speaker.speaker_name = c.speaker_name;
        speaker.refuse_name = c.refuse;
        EXPECT_EQ(speaker.CachedDisplayName(), "(Unknown)");  // nothing read yet, nothing asked
        EXPECT_EQ(speaker.get_name_calls, 0);
        // DisplayName queries the speaker; afterwards CachedDisplayName returns the same cleaned
        // text.
        EXPECT_EQ(speaker.DisplayName(), c.shown);
        EXPECT_EQ(speaker.CachedDisplayName(), c.shown);
        EXPECT_EQ(speaker.Name(), c.refuse ? "" : c.speaker_name);  // as sent; "(Unknown)" never
    }
}

// Setting "(Unknown)" on an unnamed speaker counts as confirming the shown placeholder. No SetName
// reaches the speaker, no observer hears of it, and the cache stays empty. A speaker with a name
// of its own sends both names normally: two set calls.
TEST(DisplayName, UnknownIsNeverSentAsANewName) {
    RecordingObserver observer;
    FakeSpeaker unnamed;
    unnamed.Subscribe(&observer);
    unnamed.SetNameAndNotify("(Unknown)");  // the shown name, confirmed unchanged
    EXPECT_EQ(unnamed.set_name_calls, 0);
    EXPECT_TRUE(observer.changes.empty());
    // Still empty, so the placeholder was never stored as a real name.
    EXPECT_EQ(unnamed.CachedName(), "");
    // A speaker with a name of its own can be given any other one.
    FakeSpeaker named;
    named.SetNameAndNotify("Left");
    named.SetNameAndNotify("(Unknown)");
    EXPECT_EQ(named.set_name_calls, 2);
}

// ClearEQ(preset) writes bands 1 to 8 in ascending order to that preset, each a PEQ band with freq
// 1000, q 1 and gain 0.
TEST(ClearEQ, WritesTheDefaultBandToAllEightBandsInOrder) {
    FakeSpeaker speaker;
    speaker.ClearEQ(3);
    ASSERT_EQ(speaker.band_writes.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        const auto& w = speaker.band_writes[i];
        EXPECT_EQ(w.preset, 3);
        EXPECT_EQ(w.band, i + 1);
        EXPECT_EQ(w.info.type, EQType::PEQ);
        EXPECT_EQ(w.info.freq, 1000.0);
        EXPECT_EQ(w.info.q, 1.0);
        EXPECT_EQ(w.info.gain, 0.0);
    }
}

// With failing_band = 4, writes 1 to 3 are recorded and write 4 throws. ClearEQ passes the throw
// on and never tries bands 5 to 8.
TEST(ClearEQ, StopsAtTheFirstFailure) {
    FakeSpeaker speaker;
    speaker.failing_band = 4;
    EXPECT_THROW(speaker.ClearEQ(3), std::runtime_error);
    ASSERT_EQ(speaker.band_writes.size(), 3u);
    EXPECT_EQ(speaker.band_writes.back().band, 3);
}

// NotifyEQChanged only notifies and writes no band. Observers get one EQBand change whose
// EQBandChange holds valid = true, preset 2, band 5 and the same EQInfo.
TEST(Observers, NotifyEQChangedCarriesTheBandAndCallsNoSlot) {
    RecordingObserver observer;
    FakeSpeaker speaker;
    speaker.Subscribe(&observer);
    const EQInfo band(EQType::LSH, 120, 0.7, -3);
    speaker.NotifyEQChanged(band, 2, 5);
    EXPECT_TRUE(speaker.band_writes.empty());
    ASSERT_EQ(observer.changes.size(), 1u);
    EXPECT_EQ(observer.changes[0].parm, SpeakerParm::EQBand);
    const auto& change = std::get<EQBandChange>(observer.changes[0].value);
    EXPECT_TRUE(change.valid);
    EXPECT_EQ(change.preset, 2);
    EXPECT_EQ(change.band, 5);
    EXPECT_EQ(change.info, band);
}

// On destruction each subscriber gets exactly one "gone", sent over a copy of the list. The live
// list is emptied first, so on_destroyed sees a count of 0. The variable starts at 99 so that a
// callback that never runs is caught.
TEST(Observers, DestructionTellsEverySubscriberOverACopyOfTheList) {
    RecordingObserver first, second;
    std::size_t left = 99;
    {
        auto speaker = std::make_unique<FakeSpeaker>();
        speaker->Subscribe(&first);
        speaker->Subscribe(&second);
        speaker->on_destroyed = [&](std::size_t n) { left = n; };
        EXPECT_EQ(speaker->SubscriberCount(), 2u);
    }
    EXPECT_EQ(first.gone.size(), 1u);
    EXPECT_EQ(second.gone.size(), 1u);
    EXPECT_EQ(left, 0u);  // empty before the members are torn down
}

// Subscribe does not de-duplicate, and Unsubscribe removes a single entry. The observer therefore
// stays listed once and still gets exactly one change per setter call.
TEST(Observers, UnsubscribeRemovesOnlyTheFirstEntry) {
    RecordingObserver observer;
    FakeSpeaker speaker;
    speaker.Subscribe(&observer);
    speaker.Subscribe(&observer);  // no duplicate check
    speaker.Unsubscribe(&observer);
    EXPECT_EQ(speaker.SubscriberCount(), 1u);
    speaker.SetDimAndNotify(true);
    EXPECT_EQ(observer.changes.size(), 1u);
    speaker.Unsubscribe(&observer);
}

// Unsubscribing an observer that was never listed may raise a wxWidgets assertion. Assertions are
// turned off for the call, and the check is only that the list keeps its one entry. The previous
// handler is restored afterwards.
TEST(Observers, UnsubscribingAStrangerLeavesTheListAlone) {
    wxAssertHandler_t old = wxSetAssertHandler(nullptr);  // as in the delivered program
    RecordingObserver listed, stranger;
    FakeSpeaker speaker;
    speaker.Subscribe(&listed);
    speaker.Unsubscribe(&stranger);
    EXPECT_EQ(speaker.SubscriberCount(), 1u);
    wxSetAssertHandler(old);
}

// Eight threads race on MarkLost. Exactly one sees true, the one that made the change; afterwards
// IsLost is true and any further MarkLost returns false. The counter is atomic because the threads
// increment it concurrently.
TEST(LostFlag, IsMarkedExactlyOnceAcrossThreads) {
    FakeSpeaker speaker;
    EXPECT_FALSE(speaker.IsLost());
    std::atomic<int> winners{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            if (speaker.MarkLost())
                ++winners;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(winners.load(), 1);
    EXPECT_TRUE(speaker.IsLost());
    EXPECT_FALSE(speaker.MarkLost());
}

// The base versions report no amp fault and no engaged limiter, and SendAlive does nothing.
// DownloadFirmware with a missing file and a default WindowLink trips a precondition, so
// assertions are muted around it.
TEST(BaseOperations, DefaultsOfTheOptionalSlots) {
    FakeSpeaker speaker;
    EXPECT_FALSE(speaker.IsAmpFault());
    EXPECT_FALSE(speaker.IsLimiterEngaged());
    speaker.SendAlive();  // does nothing
    wxAssertHandler_t old = wxSetAssertHandler(nullptr);
    speaker.DownloadFirmware("/nonexistent.bin", WindowLink());  // a precondition failure, no effect
    wxSetAssertHandler(old);
}

// A wire text and the mode it must parse to.
struct AesCase {
    std::string text;
    AESEBUMode mode;
};

// gtest uses this to print a failing parameter; the quotes make spaces at either end visible.
void PrintTo(const AesCase& c, std::ostream* os) {
    *os << "'" << c.text << "'";
}

class AesStringTest : public testing::TestWithParam<AesCase> {};

TEST_P(AesStringTest, WireTextOrCodeGivesTheMode) {
    EXPECT_EQ(AESEBUStringToMode(GetParam().text), GetParam().mode) << GetParam().text;
}

// Each mode has two accepted spellings, a letter form and a digit code; the code for Both is "0".
INSTANTIATE_TEST_SUITE_P(Table, AesStringTest,
                         testing::Values(AesCase{"L", AESEBUMode::Channel1},
                                         AesCase{"1", AESEBUMode::Channel1},
                                         AesCase{"R", AESEBUMode::Channel2},
                                         AesCase{"2", AESEBUMode::Channel2}, AesCase{"L+R", AESEBUMode::Both},
                                         AesCase{"0", AESEBUMode::Both}));

// Matching is exact and case-sensitive with no trimming. Lower case, empty text, a partial "L+", a
// leading space and an unknown digit all throw std::runtime_error with the same fixed message.
// ADD_FAILURE records any text that parsed instead.
TEST(AesModes, UnknownTextsAreRefused) {
    for (const std::string text : {"l", "", "X", "L+", " L", "3"}) {
        try {
            AESEBUStringToMode(text);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Invalid AES/EBU configuration.") << text;
        }
    }
}

// The reverse converters give the letter form, not the digit code. Menu items have texts of their
// own, with Both shown as "Both (Default)". Both has enum value 2, and row 2 of aes_modes holds
// its code "0".
TEST(AesModes, ConvertersFollowTheTable) {
    EXPECT_EQ(AESEBUModeToString(AESEBUMode::Channel1), "L");
    EXPECT_EQ(AESEBUModeToString(AESEBUMode::Channel2), "R");
    EXPECT_EQ(AESEBUModeToString(AESEBUMode::Both), "L+R");
    EXPECT_EQ(AESEBUModeToMenuItem(AESEBUMode::Both), "Both (Default)");
    EXPECT_EQ(AESEBUModeToMenuItem(AESEBUMode::Channel1), "Channel 1");
    EXPECT_EQ(AESEBUMenuItemToMode("Channel 2"), AESEBUMode::Channel2);
    EXPECT_EQ(static_cast<int>(AESEBUMenuItemToMode("Both (Default)")), 2);
    EXPECT_EQ(std::string(aes_modes[2].code), "0");
}

// An enum value past the table or an unknown menu text throws std::invalid_argument. Assertions
// are muted around these calls because the converters may assert first.
TEST(AesModes, ValuesOutsideTheTableAreAClearErrorNotAReadPastTheEnd) {
    wxAssertHandler_t old = wxSetAssertHandler(nullptr);
    EXPECT_THROW(AESEBUModeToString(static_cast<AESEBUMode>(7)), std::invalid_argument);
    EXPECT_THROW(AESEBUMenuItemToMode("Channel 3"), std::invalid_argument);
    wxSetAssertHandler(old);
}

// Each preset type maps to one letter; User has value 2, and value 0 is not a preset type, so it
// throws std::invalid_argument.
TEST(PresetTypes, LettersOnTheWire) {
    EXPECT_STREQ(PresetTypeLetter(PresetType::F), "F");
    EXPECT_STREQ(PresetTypeLetter(PresetType::User), "U");
    EXPECT_STREQ(PresetTypeLetter(PresetType::N), "N");
    EXPECT_EQ(static_cast<int>(PresetType::User), 2);
    EXPECT_THROW(PresetTypeLetter(static_cast<PresetType>(0)), std::invalid_argument);
}

// One CallSpeaker case: what the callable throws, whether a speaker is passed and whether it is
// already lost, and the expected end, error text and description.
struct CallEndCase {
    const char* name;
    std::function<void()> call;
    bool speaker_named;  // the call names the speaker it asked
    bool speaker_lost;   // that speaker is marked lost
    SpeakerCallEnd end;
    // nullopt when nothing was thrown or the thrown value is not a std::exception; otherwise the
    // text of its what().
    std::optional<std::string> error;
    const char* described;  // DescribeSpeakerCall(call, "Where")
};

// The rows trace CallSpeaker's rules. No throw ends Done. A SpeakerRefusedError ends Refused. With
// no speaker passed, any other throw ends Lost. With a speaker passed, its lost flag picks Lost or
// Refused. Done describes as ""; the others as "Speaker refused/lost in Where", plus ": " and the
// text when there is one.
std::vector<CallEndCase> CallEndCases() {
    const auto refusal = [] { throw SpeakerRefusedError("The speaker refused SPKDELAY_SET."); };
    const auto timeout = [] { throw std::runtime_error("Timeout occurred."); };
    const auto unreadable = [] { throw SpeakerReplyError("The reply holds no value."); };
    return {
        {"nothing thrown", [] {}, false, false, SpeakerCallEnd::Done, std::nullopt, ""},
        {"nothing thrown, speaker named", [] {}, true, false, SpeakerCallEnd::Done, std::nullopt, ""},
        {"NACK", refusal, false, false, SpeakerCallEnd::Refused, "The speaker refused SPKDELAY_SET.",
         "Speaker refused in Where: The speaker refused SPKDELAY_SET."},
        {"time-out", timeout, false, false, SpeakerCallEnd::Lost, "Timeout occurred.",
         "Speaker lost in Where: Timeout occurred."},
        // Without the speaker, only a NACK says it is still there.
        {"unreadable reply", unreadable, false, false, SpeakerCallEnd::Lost, "The reply holds no value.",
         "Speaker lost in Where: The reply holds no value."},
        {"no std::exception", [] { throw 42; }, false, false, SpeakerCallEnd::Lost, std::nullopt,
         "Speaker lost in Where"},
        // The speaker named decides by its lost flag.
        {"unreadable reply, speaker connected", unreadable, true, false, SpeakerCallEnd::Refused,
         "The reply holds no value.", "Speaker refused in Where: The reply holds no value."},
        {"time-out, speaker connected", timeout, true, false, SpeakerCallEnd::Refused, "Timeout occurred.",
         "Speaker refused in Where: Timeout occurred."},
        {"time-out, speaker lost", timeout, true, true, SpeakerCallEnd::Lost, "Timeout occurred.",
         "Speaker lost in Where: Timeout occurred."},
        {"no std::exception, speaker lost", [] { throw 42; }, true, true, SpeakerCallEnd::Lost, std::nullopt,
         "Speaker lost in Where"},
    };
}

// Also checks that Done(), Refused() and Lost() each agree with the end field.
TEST(CallSpeaker, SaysHowACallEnded) {
    for (const CallEndCase& c : CallEndCases()) {
        SCOPED_TRACE(c.name);
        FakeSpeaker speaker;
        if (c.speaker_lost)
            speaker.MarkLost();
        // nullptr when the row names no speaker, so CallSpeaker falls back to the rule used
        // without a speaker.
        const SpeakerCall call = CallSpeaker(c.call, c.speaker_named ? &speaker : nullptr);
        EXPECT_EQ(call.end, c.end);
        EXPECT_EQ(call.error, c.error);
        EXPECT_EQ(call.Done(), c.end == SpeakerCallEnd::Done);
        EXPECT_EQ(call.Refused(), c.end == SpeakerCallEnd::Refused);
        EXPECT_EQ(call.Lost(), c.end == SpeakerCallEnd::Lost);
        EXPECT_EQ(DescribeSpeakerCall(call, "Where"), c.described);
    }
}

// Here a real setter fails inside CallSpeaker with no speaker passed. The callable stops at the
// throw (ran is 1), the end is Lost, ErrorText returns the fake's message, and mute stays false
// because the slot failed.
TEST(CallSpeaker, SortsTheFailureOfARealCallAsTheSpeakerLeftIt) {
    FakeSpeaker speaker;
    speaker.failing_operation = "SetMute";
    int ran = 0;
    const SpeakerCall call = CallSpeaker([&] {
        ++ran;
        speaker.SetMuteAndNotify(true);
        ++ran;  // not reached
    });
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(call.end, SpeakerCallEnd::Lost);
    EXPECT_EQ(call.ErrorText(), "SetMute failed");
    EXPECT_FALSE(speaker.mute);
}

// With a member pointer, IgnoreEx calls that member on the object with the argument and returns
// true, and notifying setters still notify. A string literal is passed through to SetName.
TEST(IgnoreExMember, ReturnsTrueAndPassesTheArgument) {
    FakeSpeaker speaker;
    RecordingObserver observer;
    speaker.Subscribe(&observer);
    EXPECT_TRUE(IgnoreEx(&speaker, &ISpeakerClient::SetMuteAndNotify, true));
    EXPECT_TRUE(speaker.mute);
    EXPECT_EQ(observer.changes.size(), 1u);
    EXPECT_TRUE(IgnoreEx(&speaker, &ISpeakerClient::SetName, "Rear"));
    EXPECT_EQ(speaker.speaker_name, "Rear");
    // The observer is declared after the speaker and so dies first; unsubscribing keeps the
    // speaker's destructor from notifying it.
    speaker.Unsubscribe(&observer);
}

// A pointer to the interface member reaches the fake's override, so the fake's own dim field is
// set.
TEST(IgnoreExMember, DispatchesThroughTheVirtualTable) {
    FakeSpeaker speaker;
    EXPECT_TRUE(IgnoreEx(&speaker, &ISpeakerClient::SetDim, true));
    EXPECT_TRUE(speaker.dim);
}

// A throw is caught and false is returned, with exactly one debug-level log line: "Speaker 0x",
// the object's address from qvr::FormatPointer as 16 upper-case hex digits, then "threw
// exception". The line also records its file and function.
TEST(IgnoreExMember, SwallowsTheFailureWithADebugLine) {
    LogCapture capture;
    FakeSpeaker speaker;
    speaker.failing_operation = "SetMute";
    EXPECT_FALSE(IgnoreEx(&speaker, &ISpeakerClient::SetMuteAndNotify, true));
    ASSERT_EQ(capture.lines.size(), 1u);
    const auto& line = capture.lines[0];
    EXPECT_EQ(line.level, wxLOG_Debug);
    EXPECT_EQ(line.text, "Speaker 0x" + qvr::FormatPointer(&speaker) + " threw exception");
    EXPECT_THAT(line.text, testing::MatchesRegex("Speaker 0x[0-9A-F]{16} threw exception"));
    EXPECT_FALSE(line.file.empty());
    EXPECT_FALSE(line.function.empty());
}

// The callable form runs the callable and returns true when nothing is thrown.
TEST(IgnoreExCallable, ReturnsTrueWhenNothingIsThrown) {
    FakeSpeaker speaker;
    bool ran = false;
    EXPECT_TRUE(IgnoreEx([&] {
        speaker.Locate();
        ran = true;
    }));
    EXPECT_TRUE(ran);
}

// The callable form catches anything, including a thrown int, and logs one line per failure. With
// no object, the line carries 16 hex digits without the "0x".
TEST(IgnoreExCallable, SwallowsAnythingThrown) {
    LogCapture capture;
    EXPECT_FALSE(IgnoreEx([] { throw 42; }));
    EXPECT_FALSE(IgnoreEx(
        [] { throw std::runtime_error("Timeout occurred. See message log for the final message."); }));
    ASSERT_EQ(capture.lines.size(), 2u);
    EXPECT_THAT(capture.lines[0].text, testing::MatchesRegex("Speaker [0-9A-F]{16} threw exception"));
}

// The moved-in shared_ptr is the only owner, so the weak_ptr expires only once the callable, and
// any copy of it made inside IgnoreEx, has been destroyed.
TEST(IgnoreExCallable, DestroysTheCallable) {
    auto token = std::make_shared<int>(1);
    std::weak_ptr<int> watch = token;
    EXPECT_TRUE(IgnoreEx([t = std::move(token)] {}));
    EXPECT_TRUE(watch.expired());
}

// Clone returns a distinct SpeakerInitiatedEvent with the same client, message, fault flag and
// event type, and id 0.
TEST(SpeakerInitiatedEventTest, CloneIsEqualAndSeparate) {
    FakeSpeaker speaker;
    SpeakerInitiatedEvent event(&speaker, SpeakerInitiatedEvent::Message::LimiterEngaged, true);
    std::unique_ptr<wxEvent> copy(event.Clone());
    auto* clone = dynamic_cast<SpeakerInitiatedEvent*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, &event);
    EXPECT_EQ(clone->Client(), &speaker);
    EXPECT_EQ(clone->Msg(), SpeakerInitiatedEvent::Message::LimiterEngaged);
    EXPECT_TRUE(clone->Fault());
    EXPECT_EQ(clone->GetEventType(), EVT_SPEAKER_INITIATED);
    EXPECT_EQ(clone->GetId(), 0);
}

// The message values are fixed at 0 to 4. Fault() returns the flag given together with AmpFault.
TEST(SpeakerInitiatedEventTest, FiveMessagesWithTheirValues) {
    using M = SpeakerInitiatedEvent::Message;
    EXPECT_EQ(static_cast<int>(M::SpeakerAvailable), 0);
    EXPECT_EQ(static_cast<int>(M::Disconnect), 1);
    EXPECT_EQ(static_cast<int>(M::AmpFault), 2);
    EXPECT_EQ(static_cast<int>(M::LimiterEngaged), 3);
    EXPECT_EQ(static_cast<int>(M::Lost), 4);
    FakeSpeaker speaker;
    EXPECT_FALSE(SpeakerInitiatedEvent(&speaker, M::AmpFault, false).Fault());
    EXPECT_TRUE(SpeakerInitiatedEvent(&speaker, M::AmpFault, true).Fault());
}

// Fault() on a message other than a fault may assert, so assertions are muted; it then returns the
// false that was stored.
TEST(SpeakerInitiatedEventTest, FaultOnAnotherMessageReadsTheStoredFalse) {
    wxAssertHandler_t old = wxSetAssertHandler(nullptr);
    FakeSpeaker speaker;
    SpeakerInitiatedEvent event(&speaker, SpeakerInitiatedEvent::Message::Disconnect, false);
    EXPECT_FALSE(event.Fault());
    wxSetAssertHandler(old);
}

// A new speaker's client belongs to its event until a window takes it: an event that never
// reaches a window takes its client with it.
struct NewSpeaker {
    // Allocated here and never deleted by this struct; ownership passes to the events Event()
    // makes.
    FakeSpeaker* client = new FakeSpeaker;
    bool deleted = false;
    NewSpeaker() {
        // Lets a test see the delete without touching the freed client.
        client->on_destroyed = [this](int) { deleted = true; };
    }
    // Each call makes a new SpeakerAvailable event for the same client; the caller owns the event.
    SpeakerInitiatedEvent* Event() const {
        return new SpeakerInitiatedEvent(client, SpeakerInitiatedEvent::Message::SpeakerAvailable);
    }
};

// A closed link drops an event queued from a worker thread, and dropping a SpeakerAvailable event
// deletes its client.
TEST(SpeakerInitiatedEventTest, ANewSpeakerDroppedByAClosedLinkIsDeleted) {
    NewSpeaker speaker;
    wxEvtHandler window;
    ThreadToWindow link(&window);
    link.Close();
    std::thread worker([&] { link.Link().Queue(speaker.Event()); });
    worker.join();
    EXPECT_TRUE(speaker.deleted);
}

// An open link puts the event in the window's queue. The link going away leaves it there, and the
// client survives until the wxEvtHandler is destroyed with the event still pending.
TEST(SpeakerInitiatedEventTest, ANewSpeakerLeftInTheQueueOfAWindowThatGoesIsDeleted) {
    NewSpeaker speaker;
    auto window = std::make_unique<wxEvtHandler>();
    {
        ThreadToWindow link(window.get());
        std::thread worker([&] { link.Link().Queue(speaker.Event()); });
        worker.join();
    }
    EXPECT_FALSE(speaker.deleted);
    window.reset();
    EXPECT_TRUE(speaker.deleted);
}

// TakeClient hands the client over once, shared between an event and its clones. The original then
// gives nullptr, though Client() still returns the pointer, and the client outlives both events
// until the taker deletes it.
TEST(SpeakerInitiatedEventTest, ATakenNewSpeakerOutlivesTheEventAndItsClones) {
    NewSpeaker speaker;
    ISpeakerClient* taken = nullptr;
    {
        std::unique_ptr<SpeakerInitiatedEvent> event(speaker.Event());
        std::unique_ptr<wxEvent> clone(event->Clone());
        taken = static_cast<SpeakerInitiatedEvent&>(*clone).TakeClient();
        EXPECT_EQ(taken, speaker.client);
        EXPECT_EQ(event->TakeClient(), nullptr);  // taken once, for the event and its clones
        EXPECT_EQ(event->Client(), speaker.client);
    }
    EXPECT_FALSE(speaker.deleted);
    delete taken;
    EXPECT_TRUE(speaker.deleted);
}

// Disconnect and Lost events return nullptr from TakeClient and never delete the speaker they
// carry.
TEST(SpeakerInitiatedEventTest, OtherMessagesOwnNoClient) {
    FakeSpeaker speaker;
    bool deleted = false;
    speaker.on_destroyed = [&](int) { deleted = true; };
    for (auto message : {SpeakerInitiatedEvent::Message::Disconnect, SpeakerInitiatedEvent::Message::Lost}) {
        auto event = std::make_unique<SpeakerInitiatedEvent>(&speaker, message);
        EXPECT_EQ(event->TakeClient(), nullptr);
    }
    EXPECT_FALSE(deleted);
    // The flag is declared after the speaker and dies first, so the callback is cleared before the
    // speaker's destructor would write to it.
    speaker.on_destroyed = nullptr;
}

// wxQueueEvent from a worker only queues the events. The handler runs when the main thread
// processes pending events, and the two messages arrive in the order they were queued.
TEST(SpeakerInitiatedEventTest, ArrivesThroughTheQueueOfTheGuiThread) {
    FakeSpeaker speaker;
    wxEvtHandler window;
    std::vector<SpeakerInitiatedEvent::Message> seen;
    window.Bind(EVT_SPEAKER_INITIATED, [&](SpeakerInitiatedEvent& e) {
        EXPECT_EQ(e.Client(), &speaker);
        seen.push_back(e.Msg());
    });
    std::thread worker([&] {
        wxQueueEvent(&window,
                     new SpeakerInitiatedEvent(&speaker, SpeakerInitiatedEvent::Message::AmpFault, true));
        wxQueueEvent(&window, new SpeakerInitiatedEvent(&speaker, SpeakerInitiatedEvent::Message::Lost));
    });
    worker.join();
    EXPECT_TRUE(seen.empty());  // nothing runs on the worker
    wxAppConsole::GetInstance()->ProcessPendingEvents();
    EXPECT_EQ(seen, (std::vector<SpeakerInitiatedEvent::Message>{SpeakerInitiatedEvent::Message::AmpFault,
                                                                 SpeakerInitiatedEvent::Message::Lost}));
}

// Clone copies stage, value and client; BlockAccepted reads back as stage 1.
TEST(FirmwareDownloadEventTest, CloneCopiesTheThreeFields) {
    FakeSpeaker speaker;
    FirmwareDownloadEvent event(FirmwareDownloadEvent::BlockAccepted, 7, &speaker);
    std::unique_ptr<wxEvent> copy(event.Clone());
    auto* clone = dynamic_cast<FirmwareDownloadEvent*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetStage(), 1);
    EXPECT_EQ(clone->GetValue(), 7);
    EXPECT_EQ(clone->GetClient(), &speaker);
    EXPECT_EQ(clone->GetEventType(), EVT_FIRMWARE_DOWNLOAD);
}
