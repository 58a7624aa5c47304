// The table lives in the header (inline constants, see there). This file keeps the header
// compiling on its own.
#include "app/model/UiStrings.h"
