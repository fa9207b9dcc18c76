#pragma once
// The WASAPI output: plays through a render client of the audio host's
// devices, its blocks fed by the timer-driven feeder, and records through a
// capture client.

#include "sound/xmix/xmix_plugin.h"

// The output's description (type 9); a record that lives for the process.
OutputDescription* OutputWasapi();

// The GUID inside an endpoint identifier shaped "{0.0.0.00000000}.{GUID}"
// (55 characters). An identifier of another length or shape gives a zero GUID
// and false.
bool XMixWasapiGuidFromId(const char16_t* id, XMixGuid* guid);
