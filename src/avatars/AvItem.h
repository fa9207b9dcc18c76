#pragma once
// The item views and composite calls the item client makes. Until the views of
// items on the ground are built, each call is recorded (the last calls, for
// tests and the log at level 3); creating and destroying an item view also
// reach the view API, and the composite calls go on to the composite API.

#include "base/rtl/Types.h"

#include <string>
#include <vector>

struct ItCliViews;
// The functions as the table the start-up hands the item client.
const ItCliViews* AvGetItemViews();
// The recorded calls, oldest first ("AvCreateItemView 12 7"); at most 64.
const std::vector<std::string>& AvItemCalls();
void AvItemClearCalls();
