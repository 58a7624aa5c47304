/*
 * A message page naming the single removable drive the export will use; ExA1bMessage wraps the
 * name in quotes and breaks the line after "will be".
 */
#include "app/export_wizard/ExA1b.h"

#include "QVRConnect/Utf8.h"

ExA1b::ExA1b(wxWindow* parent, wxWindowID id, const std::string& display_name)
    : ExABase(parent, id, FromUtf8(ExA1bMessage(display_name))) {}

ExA1b::~ExA1b() = default;

std::string ExA1bMessage(const std::string& display_name) {
    return "Removable drive \"" + display_name + "\" will be\nused for exporting.";
}
