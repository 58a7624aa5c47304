// The palette lives in the headers (inline constants, see there). This file keeps the
// window header compiling on its own.
#include "app/widgets/ThemeColours.h"
