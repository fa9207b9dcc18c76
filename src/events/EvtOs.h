#pragma once
// Operating-system input as events. At each step of the game context the
// thread's window messages are pumped and the input layer's records become
// events of the context's queue, kept consistent: no key-up without its
// key-down, no button-up without its button-down, key-ups for every held key
// on deactivation, button-ups for every held button when the capture is lost.
// A second view of the input state follows the dispatched events for the UI.
// Game thread only.

#include "events/EvtQueue.h"
#include "events/EvtTypes.h"
#include "platform/input/OsInput.h"

constexpr u32 kEvtMaxKey = 116;
constexpr u32 kEvtMaxButton = 4;

void EvtPumpMessages(EvtQueue* queue);
// One record to at most a few events; frees the record's data block.
void EvtOsTranslate(OsInputRecord* record, EvtQueue* queue);

// Hides the pointer and reports relative movement while button is held. A
// button must be down by the dispatched events.
void EvtBeginMouseLook(u32 button);
void EvtEndMouseLook(EvtQueue* queue);

// By the dispatched events.
u32 EvtIsKeyDown(u32 key);
u32 EvtIsKeyToggled(u32 key);  // Caps Lock alone has a toggle state here
u32 EvtIsMouseButtonDown(u32 button);
void EvtGetWindowSize(u32* width, u32* height);

u32 EvtGetImeStatus();
u32 EvtGetImeLanguage();
void EvtSetImeStatus(const EvtImeStatus* status);

// Called for every event the context dispatches.
void EvtTrackInputState(u32 code, const void* payload);

// Forgets both views of the input state (tests; a new event system).
void EvtOsReset();
