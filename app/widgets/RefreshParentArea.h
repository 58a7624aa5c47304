#pragma once

class wxWindow;

// Repaints what `window` covers in its parent (with erasing), then the window itself (without
// erasing). Drawn controls consume their background erase, so a control whose look or label
// changes asks the parent to repaint first: a shorter label or a rounded face then leaves no
// trace of the old one.
void RefreshParentArea(wxWindow* window);

class wxColour;

// The colour a drawn control stands on: the background colour of the nearest ancestor that
// has one set, else its parent's. GTK 3 gives every drawn child window a surface of its own
// that starts black, so a control that should look transparent first fills itself with this.
wxColour ColourBehind(const wxWindow* window);
