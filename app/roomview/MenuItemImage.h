#pragma once
// GTK 3 hides the pictures of menu items unless the desktop asks for them, which most no
// longer do. The colour menu carries its colours only in its pictures, so its items ask GTK
// to show theirs whatever the desktop says.
class wxMenuItem;

// Call after the item has been appended to its menu. Does nothing where the toolkit shows
// pictures anyway or offers no such switch.
void ShowMenuItemImageAlways(wxMenuItem* item);
