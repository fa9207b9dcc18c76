#pragma once
// The overhead attachment kinds' start-up and shutdown steps that the
// attachment start-up sequences. Stand-ins until the attachments themselves
// are built here: each step only counts its call.

#include <string>
#include <vector>

#include "base/rtl/Types.h"

void AtBaseStartup();
void AtBaseShutdown();
void AtAvoidStartup();
void AtAvoidShutdown();
void AtAvoidStep(u32 first, u32 value);
void AtGlobalsStartup();
void AtModelNumberStartup();
void AtModelNumberShutdown();
void AtModelTextStartup();

// Tests: the steps called, in order, by name; cleared when read.
std::vector<std::string> AtStepsTakeForTest();
