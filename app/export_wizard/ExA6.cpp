/*
 * A message page asking for the drive back with fixed text.
 */
#include "app/export_wizard/ExA6.h"

#include "QVRConnect/Utf8.h"

ExA6::ExA6(wxWindow* parent, wxWindowID id)
    : ExABase(parent, id, FromUtf8("Insert [NAME OF USB DRIVE] back into your computer.")) {}

ExA6::~ExA6() = default;
