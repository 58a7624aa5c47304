#include "app/export_wizard/ExA1.h"

ExA1::ExA1(wxWindow* parent, wxWindowID id)
    : ExABase(parent, id, wxString::FromUTF8("Insert a USB drive into your computer.")) {}

ExA1::~ExA1() = default;
