#pragma once
// A TransparentText that the user renames in place: a double click opens an editor over it;
// Enter with an acceptable text queues EVT_EDITABLE_TEXT_CHANGED (id of this control, the
// accepted text as its string) to the parent; Escape sends nothing. The control's own label
// is not changed: the receiver decides what to show.
//
// Accepted texts: letters, digits and white space, at most `max_length` characters (an empty
// text is accepted).

#include <wx/event.h>

#include "app/widgets/TransparentText.h"

wxDECLARE_EVENT(EVT_EDITABLE_TEXT_CHANGED, wxCommandEvent);

class EditableTransparentText : public TransparentText {
public:
    EditableTransparentText(wxWindow* parent, wxWindowID id, const wxString& label, int max_length,
                            const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                            long style = 0, const wxString& name = "staticText");
    ~EditableTransparentText() override;

private:
    void OnLeftDClick(wxMouseEvent& event);

    int max_length;
};

// The message shown when an edited name is longer than `max_length` characters.
wxString NameTooLongMessage(int max_length);

// Where the editor of a text lying at `text` (screen coordinates) opens: over it, as wide, from
// its top, and at least `box_height` high (what its text box needs for the text's font).
wxRect EditorRect(const wxRect& text, int box_height);
