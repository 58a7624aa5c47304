#pragma once
// What a start tells the user once the VN2 window is up, one box after the other (never two at
// once): the report of a crash in the last run, the unsaved changes that the last run kept in
// recovery files when it had to end without asking, and the limits of this run (settings that
// cannot be kept, a single-instance check that cannot be made).
#include <functional>
#include <string>
#include <vector>

class VN2MainFrame;

// The question that offers recovery files (oldest first; the newest is the one opened).
std::string RecoveredChangesQuestion(const std::vector<std::string>& files);
// The notice of settings that cannot be written to `folder`.
std::string SettingsNotKeptText(const std::string& folder);

// Offers the recovery files that earlier runs remembered (RecoveredConfigs) and that still
// exist, and those of this user in the places a recovery file goes (`frame`'s RecoveryFolders,
// FindRecoveryFiles) that no start has offered yet, in one question with `frame` as parent (the
// newest eight; more wait for a later start). Yes opens the newest in the window: it becomes
// the window's configuration file, after the save question when the window holds unsaved
// changes; a file that does not load shows why and leaves the window as it was. Every file
// offered is forgotten once the user has answered, Yes or No, so none is offered twice; files
// that no longer exist are forgotten unasked. When `ending` holds after the question (a
// termination signal ended it unanswered) everything stays for the next start.
void OfferRecoveredChanges(VN2MainFrame* frame, const std::function<bool()>& ending);
