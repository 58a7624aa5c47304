/*
 * A message page asking for the named drive back in the computer; ExA5Message puts the display
 * name in quotes, unchanged.
 */
#include "app/export_wizard/ExA5.h"

#include "QVRConnect/Utf8.h"

ExA5::ExA5(wxWindow* parent, wxWindowID id, const std::string& display_name)
    : ExABase(parent, id, FromUtf8(ExA5Message(display_name))) {}

ExA5::~ExA5() = default;

std::string ExA5Message(const std::string& display_name) {
    return "Insert \"" + display_name + "\" back into your computer.";
}
