/*
 * A message page saying no drive was found and asking for one.
 */
#include "app/export_wizard/ExA2.h"

#include "QVRConnect/Utf8.h"

ExA2::ExA2(wxWindow* parent, wxWindowID id)
    : ExABase(parent, id, FromUtf8("No drive detected.\n\nInsert a USB drive into your computer.")) {}

ExA2::~ExA2() = default;
