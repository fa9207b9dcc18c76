#pragma once
// The agent views' reactions to the character client's agent events. The
// views are not built yet: every reaction is dropped and no model is
// preloaded.

struct ChCliEventViews;
// The table the start-up hands the character client.
const ChCliEventViews* AvGetEventViews();
