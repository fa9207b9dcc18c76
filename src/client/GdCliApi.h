#pragma once
// The gadget client: the gadget types the server defines, a small object per
// gadget agent (agent kind 2; kind 3 agents get none), the texts gadgets say,
// and the map props the gadget channel animates and tints. Its state lives in
// the game thread's context slot 14. Game thread only.

#include "base/rtl/Types.h"
#include "client/CliUiMsg.h"

// Type ids the table grows to, and the units a said text may gather; past
// them a message is dropped.
constexpr u32 kGdCliTypeLimit = 4096;
constexpr u32 kGdCliTextLimit = 8192;
// Prop animation keys by index; 0 none.
constexpr u32 kGdCliAnimationCount = 27;

// Type word 1.
constexpr u32 kGdCliTypeNoView = 0x1;

struct GdCliType {
    u32 word0;
    u32 word1;
    u32 word2;
    const char16_t* name;  // null when none
};

struct GdCliSaid {
    u32 zero;
    u32 value;
    const char16_t* text;
};
struct GdCliDialogText {
    u32 kind;
    const char16_t* text;
    u32 value;
    u32 number;
};

// What the gadget client tells the gadget views and the composite models. The
// views sit above the client: the start-up installs them, and until then (and
// for any member left null) nothing is told.
struct GdCliViews {
    void (*GadgetCreate)(u32 agentId, u32 typeId);
    void (*GadgetDestroy)(u32 agentId);
    void (*GadgetLaunch)(u32 agentId);
    void (*GadgetSetValue)(u32 agentId, u32 value);
    void (*GadgetSetTeam)(u32 agentId, u32 teamKey);
    void (*GadgetFlagsOn)(u32 agentId, u32 flags);
    void (*GadgetFlagsOff)(u32 agentId, u32 flags);
    void (*GadgetSetBit5)(u32 agentId, u32 bit);
    // Draws the emblem words in the team colour into the texture.
    void (*BlitEmblem)(void* texture, const u32* emblem, u32 colour);
};
// Null: none.
void GdCliSetViews(const GdCliViews* views);

// Context slot.
void* GdCliContextCreate();
void GdCliContextDestroy(void* context);

// -> the type's record (zeroed until defined); the id must be inside the table.
const GdCliType* GdCliGetGadgetType(u32 typeId);
// 1 when the id is inside the table.
u32 GdCliHasGadgetType(u32 typeId);
// Tests: defines a type as message 267 would (no name).
void GdCliDefineTypeForTest(u32 typeId, u32 word0, u32 word1, u32 word2);
// -> the gadget's own name, else its type's (null when neither has one); the
// agent must be a gadget.
const char16_t* GdCliGetGadgetName(u32 agentId);
// -> 1 when the agent is a gadget the client knows.
u32 GdCliIsGadget(u32 agentId);
// A prop's team texture: recoloured with the team's colour row, or with the
// team's emblem when one is wanted and the team has one.
void GdCliDrawTeamTexture(void* texture, u32 teamKey, u32 emblemWanted);

// Registers the gadget channel and the context slot (from CliRegisterAll).
void GdCliMsgRegister();
