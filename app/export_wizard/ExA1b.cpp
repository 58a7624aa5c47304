#include "app/export_wizard/ExA1b.h"

ExA1b::ExA1b(wxWindow* parent, wxWindowID id, const std::string& display_name)
    : ExABase(parent, id, wxString::FromUTF8(ExA1bMessage(display_name))) {}

ExA1b::~ExA1b() = default;

std::string ExA1bMessage(const std::string& display_name) {
    return "Removable drive \"" + display_name + "\" will be\nused for exporting.";
}
