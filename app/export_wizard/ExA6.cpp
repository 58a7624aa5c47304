#include "app/export_wizard/ExA6.h"

ExA6::ExA6(wxWindow* parent, wxWindowID id)
    : ExABase(parent, id, wxString::FromUTF8("Insert [NAME OF USB DRIVE] back into your computer.")) {}

ExA6::~ExA6() = default;
