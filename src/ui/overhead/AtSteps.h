#pragma once
// The overhead attachment kinds' start-up and shutdown steps that the
// attachment start-up sequences. The base, avoidance and globals steps are
// stand-ins that only record their call; the floating numbers' and model
// texts' steps are theirs (ui/overhead/AtModelFloat.h) and record theirs too.

#include <string>
#include <vector>

#include "base/rtl/Types.h"
#include "ui/overhead/AtModelFloat.h"

void AtBaseStartup();
void AtBaseShutdown();
void AtAvoidStartup();
void AtAvoidShutdown();
void AtAvoidStep(u32 first, u32 value);
void AtGlobalsStartup();
// Keeps a step's name for the tests.
void AtStepsRecord(const char* step);

// Tests: the steps called, in order, by name; cleared when read.
std::vector<std::string> AtStepsTakeForTest();
