/*
 * Registers the event type that the reader threads queue to the main window.
 */
#include "QVRConnect/FatalNetworkErrorEvent.h"

wxDEFINE_EVENT(EVT_FATAL_NETWORK_ERROR, FatalNetworkErrorEvent);
