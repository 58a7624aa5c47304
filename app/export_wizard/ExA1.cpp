/*
 * A message page asking the user to insert a USB drive.
 */
#include "app/export_wizard/ExA1.h"

#include "QVRConnect/Utf8.h"

ExA1::ExA1(wxWindow* parent, wxWindowID id)
    : ExABase(parent, id, FromUtf8("Insert a USB drive into your computer.")) {}

ExA1::~ExA1() = default;
