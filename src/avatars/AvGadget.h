#pragma once
// The gadget views and the emblem drawing the gadget client calls. Until the
// gadget views and composite emblems are built, each call is recorded (the
// last calls, for tests and the log at level 3); creating and destroying a
// gadget also reach the view API.

#include "base/rtl/Types.h"

#include <string>
#include <vector>

struct GdCliViews;
// The functions as the table the start-up hands the gadget client.
const GdCliViews* AvGetGadgetViews();
// The recorded calls, oldest first ("AvGadgetCreate 12 7"); at most 64.
const std::vector<std::string>& AvGadgetCalls();
void AvGadgetClearCalls();
