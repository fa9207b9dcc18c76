#pragma once
// The gadget context, shared by the gadget client's files (not for callers
// outside them).

#include "base/rtl/Types.h"
#include "client/GdCliApi.h"

#include <memory>
#include <unordered_map>
#include <string>
#include <vector>

namespace IGdCli {

struct Type {
    GdCliType t;
    std::u16string name;
};

// One per gadget agent, made by the agent store's creation callback.
struct Gadget {
    u32 agentId;
    u32 word1;  // the type's, at creation
    u32 typeId;
    u32 flags;
    std::u16string name;
};

struct Context {
    std::vector<std::unique_ptr<Type>> types;  // by type id; every slot made (zeroed)
    std::u16string said;                       // texts of 271 until 272
    u32 saidCut;                               // pieces were dropped past the limit
    // The gadget objects by agent: owned here, so a map left without removals
    // frees them with the context.
    std::unordered_map<u32, std::unique_ptr<Gadget>> gadgets;
};

Context* Ctx();
const GdCliViews& Views();
// The gadget object of an agent of kind 2; null otherwise.
Gadget* Find(u32 agentId);
// Registers agent kinds 2 and 3.
void RegisterKinds();

}  // namespace IGdCli
