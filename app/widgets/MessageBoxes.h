#pragma once
// The one way the program's windows (the VN2 window, its room view, its pop-ups, its export
// flow and firmware windows, the TOVEK window, the dialogs and the program's start) show a
// message box or ask a question. Every box goes through wxMessageBox, mostly with the caption
// "Orvane Audio" (a speaker's unreadable message: "Fatal network error"), so a test answers
// all of them in one way (wxTEST_DIALOG with wxExpectModal<wxMessageDialog>).
//
// Some boxes come as often as speakers make them come (a speaker that announces itself again
// and again, many speakers with old firmware, refusals). Such a box is shown with its cause:
// while a box of one cause is open, a further message of the same cause goes to the log
// instead of opening another box on top of it.
//
// Text that comes from a speaker (its name, its address) goes into a message only through
// SpeakerTextInline (QVRConnect/SpeakerText.h), so no speaker decides how large a box becomes.
// The toolkit wraps a box's text where words end; a box of this program wraps a word longer
// than a line (a long path) too, so that no box is wider than the screen.
//
// A box runs a loop of its own (GTK's gtk_dialog_run) in which timers, queued calls and idle
// time go on, and it returns into the window that asked. The window it is shown over must
// still be there when it returns: a box is never shown over a window that may be destroyed
// meanwhile (the delay and trim pop-up, which slides closed and is destroyed by the main window
// without a modal loop to wait for; a room-view icon). BoxParentFor picks the window. A window
// that has begun to end (EndingWindows.h: the main window once its ending order has run, a
// pop-up once it closes) shows no box at all: the message goes to the session's log
// (LogUntold), as does a box that the program refuses to show because it ends on a signal.
//
// GUI thread only.
#include <cstddef>
#include <string>
#include <vector>

#include <wx/defs.h>
#include <wx/string.h>

class wxWindow;

enum class MessageCause {
    None,                   // no limit: every call shows its box
    DuplicateAnnouncement,  // "A speaker at ... has reported its availability twice!"
    UnsupportedFirmware,    // a speaker refused for its firmware
    SpeakerRefused,         // a speaker answered "NACK" to a command of the user
    LostSpeakers,           // "Speakers Disconnected."
    SpeakerGone,            // a speaker left while the user was being asked about it
    FatalNetworkError,      // a speaker sent what the panel cannot read; caption "Fatal network error"
    SpeakerLimit,           // speakers refused: the panel holds as many as it may, or one address
                            // announced itself again and again
    SpeakerValues,          // a speaker reported values beyond what the panel can set
    Impostor,               // a host announced the ID of a connected speaker
    FloodedSpeakers,        // speakers cut off for flooding their reports
};

// The window a box asked for by `asker` is shown over: the innermost dialog running its modal
// loop, whichever window asks (the box's loop runs inside that one, which cannot end before the
// box has returned, and a box under it could not be answered), else the outermost top-level
// window above the asker (the main window). Without an asker, the active window asks, as the
// framework would choose. A window that is ending or being deleted is passed over. Null when
// there is no window at all.
wxWindow* BoxParentFor(wxWindow* asker);

// Writes a message that no box shows (its window is ending, or the program ends on a signal)
// to standard error, the session's log, on one line.
void LogUntold(const wxString& text);

// The caption of a box of `cause`.
wxString MessageCaptionOf(MessageCause cause);

// Shows `text` in a box with `style` (wxOK, wxYES_NO, wxCANCEL, icons) and returns what
// wxMessageBox returns (wxOK, wxYES, wxNO, wxCANCEL). While a box of the same cause is open,
// the text is logged instead and `when_busy` is returned. Asked for by a window that is ending,
// the text goes to LogUntold and wxCANCEL is returned.
int ShowMessageBox(const wxString& text, long style, wxWindow* parent,
                   MessageCause cause = MessageCause::None, int when_busy = wxOK);

// The same with a caption of its own instead of "Orvane Audio" (the crash report, a
// configuration that cannot be loaded, the export's erase failure).
int ShowMessageBox(const wxString& text, const wxString& caption, long style, wxWindow* parent);

// `text` between double quotes, as a message names a location: "Left".
std::string Quoted(const std::string& text);

// Whether a box of `cause` is open now (never for MessageCause::None).
bool IsMessageBoxOpen(MessageCause cause);
// How many boxes are open now, of every cause (one shown inside another's loop counts too).
int OpenMessageBoxCount();

class ISpeakerClient;

// A speaker as a message names it: its cached name between double quotes and its address in
// brackets, "Left" (192.0.2.7). No request is made.
std::string SpeakerInMessage(ISpeakerClient* speaker);
// The same from a name (empty: the speaker has none) and an address.
std::string SpeakerInMessage(const std::string& name, const std::string& address);

// Tells the user, in one box of cause SpeakerRefused, that speakers refused a command of the
// user ("NACK"): each one named (its cached name and its address; no request is made) and
// `what` they refused, for example "the new mute setting". Nothing for an empty list.
void ShowRefusal(const std::vector<ISpeakerClient*>& speakers, const std::string& what, wxWindow* parent);
// The text of that box.
std::string RefusalText(const std::vector<ISpeakerClient*>& speakers, const std::string& what);
// What the user is told when a speaker answered with a value that is no number: the speaker
// (named as in RefusalText), what it reported (SpeakerValueError::Report) and `consequence`
// (none when empty).
std::string UnreadableValueText(ISpeakerClient* speaker, const std::string& reported,
                                const std::string& consequence = {});

struct SpeakerCall;
// A read of a speaker that is still there gave nothing: tells, in one box of cause
// SpeakerRefused, the value it reported that is no number (the call's `unreadable`) and
// `consequence`, or else that it refused to report `what`.
void ShowReadNotDone(ISpeakerClient* speaker, const SpeakerCall& call, const std::string& what,
                     const std::string& consequence, wxWindow* parent);
// The text of that box.
std::string ReadNotDoneText(ISpeakerClient* speaker, const SpeakerCall& call, const std::string& what,
                            const std::string& consequence);
