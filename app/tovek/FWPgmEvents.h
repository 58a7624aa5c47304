#pragma once
// The reports of a firmware programming run, from its thread to the TOVEK window. The thread
// creates each event on the heap and queues it through the window's link, which hands it
// over; the window handles them on the GUI thread in the order queued, and a window that has
// gone gets none. Texts travel as UTF-8.
#include <string>

#include <wx/event.h>

#include "QVRConnect/ThreadToWindow.h"
#include "TOVEKConnect/programming_sequence.h"

namespace FWPgm {

class StatusEvent;
class ProgEvent;
class DoneEvent;

}  // namespace FWPgm

wxDECLARE_EVENT(EVT_FWPGM_STATUS, FWPgm::StatusEvent);
wxDECLARE_EVENT(EVT_FWPGM_PROG, FWPgm::ProgEvent);
wxDECLARE_EVENT(EVT_FWPGM_DONE, FWPgm::DoneEvent);

namespace FWPgm {

// A new status line.
class StatusEvent : public wxEvent {
public:
    explicit StatusEvent(std::string text) : wxEvent(0, EVT_FWPGM_STATUS), text(std::move(text)) {}
    wxEvent* Clone() const override { return new StatusEvent(*this); }
    const std::string& GetText() const { return text; }

private:
    std::string text;
};

// count = number of HEX records; index -1 starts a pass, otherwise the record just handled;
// index == count completes the writing pass.
class ProgEvent : public wxEvent {
public:
    ProgEvent(int index, int count) : wxEvent(0, EVT_FWPGM_PROG), index(index), count(count) {}
    wxEvent* Clone() const override { return new ProgEvent(*this); }
    int GetIndex() const { return index; }
    int GetCount() const { return count; }

private:
    int index;
    int count;
};

// The run has ended; result is a ProgramResult, the message is what the user is shown.
class DoneEvent : public wxEvent {
public:
    DoneEvent(int result, std::string message)
        : wxEvent(0, EVT_FWPGM_DONE), result(result), message(std::move(message)) {}
    wxEvent* Clone() const override { return new DoneEvent(*this); }
    int GetResult() const { return result; }
    const std::string& GetMessage() const { return message; }

private:
    int result;
    std::string message;
};

// The sink a programming thread reports through: it only queues events to the window at the
// end of `target`.
class WindowSink : public IProgrammingSink {
public:
    explicit WindowSink(WindowLink target) : target(std::move(target)) {}
    void QueueStatus(const std::string& text) override;
    void QueueProgress(int index, int count) override;
    void QueueDone(int result, const std::string& message) override;

private:
    WindowLink target;
};

}  // namespace FWPgm
