#pragma once
// The WASAPI output's pieces that stand on their own.

#include "sound/xmix/xmix.h"

// The GUID inside an endpoint identifier shaped "{0.0.0.00000000}.{GUID}"
// (55 characters). An identifier of another length or shape gives a zero GUID
// and false.
bool XMixWasapiGuidFromId(const char16_t* id, XMixGuid* guid);
