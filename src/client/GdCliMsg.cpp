// The gadget channel: gadget types, the texts gadgets say, gadget views and
// the map props the server animates and tints.

#include "base/rtl/Log.h"
#include "base/rtl/Prop.h"
#include "client/CliMsg.h"
#include "client/CliNotify.h"
#include "client/GdCliContext.h"
#include "client/GdCliMsgTables.h"
#include "client/MsnTeam.h"
#include "const/ConstColor.h"
#include "engine/map/MapProp.h"
#include "text/TextApi.h"

#include <vector>

using namespace IGdCli;

namespace {

constexpr u32 kAnimationKeys[kGdCliAnimationCount] = {
    0,          0x35E6AE29, 0x3D1F8A72, 0x31D3EDC8, 0x30502BC2, 0x30B261B9, 0x311497B0, 0x3176CDA7, 0x31D9039E,
    0x36F05E31, 0xF76334BD, 0xCC893A74, 0x30141DF7, 0x6EBF21C4, 0x3036B0EC, 0x3036B0EC, 0x303419C9, 0x4AB1F342,
    0xB303D4B2, 0x8B83B5DE, 0x33DCAD77, 0x3CAF86A8, 0x45825FD9, 0x316D40A5, 0x3A4019D6, 0x4312F307, 0x007F30C0,
};

int Drop(u32 id, const char* why, u32 value) {
    LogPrintA(2, "Gadget message %u dropped: %s %u", id, why, value);
    return 1;
}

// Read as sent: a coded string's structure words lie below 32.
std::u16string CodedText(CliRecord& r) {
    std::u16string t = r.RawText(kGdTextUnits);
    if (!t.empty() && !TextIsCodedString(t.c_str())) t.clear();
    return t;
}

bool HasView(const Gadget* g) {
    return !(g->word1 & kGdCliTypeNoView);
}

int OnType(CliRecord& r, Context* c) {
    const u32 id = r.Id();
    const u32 typeId = r.U32();
    if (typeId >= kGdCliTypeLimit) return Drop(id, "type past the limit", typeId);
    while (c->types.size() <= typeId) c->types.push_back(std::make_unique<Type>());
    Type* t = c->types[typeId].get();
    if (id == 268) {
        t->t.word1 = kGdCliTypeNoView;
        return 1;
    }
    t->t.word0 = r.U32();
    t->t.word1 = r.U32();
    t->t.word2 = r.U32();
    std::u16string name = r.Text(kGdNameUnits);
    if (!name.empty()) {
        t->name = std::move(name);
        t->t.name = t->name.c_str();
    }
    return 1;
}

int OnSaid(CliRecord& r, Context* c) {
    const u32 id = r.Id();
    switch (id) {
        case 269: {
            const u32 value = r.U32();
            const std::u16string text = CodedText(r);
            const GdCliSaid s{0, value, text.c_str()};
            CliBroadcast(UI_MSG_GADGET_MESSAGE, uintptr_t(&s), 0);
            return 1;
        }
        case 270: {
            GdCliDialogText d{};
            d.kind = r.U32();
            const std::u16string text = CodedText(r);
            d.text = text.c_str();
            d.value = r.U32();
            d.number = r.U32();
            CliBroadcast(UI_MSG_DIALOG_TEXT, uintptr_t(&d), 0);
            return 1;
        }
        case 271: {
            // A piece of a longer text need not stand as a coded text alone.
            const std::u16string piece = r.RawText(kGdTextUnits);
            if (c->said.size() + piece.size() > kGdCliTextLimit) {
                if (!c->saidCut) LogPrintA(2, "Gadget message 271: text past %u units dropped", kGdCliTextLimit);
                c->saidCut = 1;
                return 1;
            }
            c->said += piece;
            return 1;
        }
        default: {
            const std::u16string text = std::move(c->said);
            c->said.clear();
            c->saidCut = 0;
            const GdCliSaid s{0, r.U32(), text.empty() ? nullptr : text.c_str()};
            CliBroadcast(UI_MSG_DIALOG_OPEN, uintptr_t(&s), 0);
            return 1;
        }
    }
}

int OnProp(CliRecord& r) {
    const u32 id = r.Id();
    const u32 prop = r.U32();
    switch (id) {
        case 274: {
            const u32 animation = r.U32();
            const u32 flags = r.U32();
            if (animation >= kGdCliAnimationCount) return Drop(id, "animation", animation);
            MapPropPlayAnimation(prop, kAnimationKeys[animation], ((flags & 1) ? 3u : 0u) | ((flags & 2) ? 4u : 0u));
            return 1;
        }
        case 275: {
            const u32 colour = r.U32();
            if (!colour) {
                MapPropResetTint(prop, 1);
                MapPropResetTint(prop, 2);
            } else {
                MapPropSetTint(prop, ConstColorGetTeamRow(colour));
            }
            return 1;
        }
        case 276: {
            const u32 key = r.U32();
            MapPropSetTextureCallback(prop, key ? GdCliDrawTeamTexture : nullptr, key);
            return 1;
        }
        default: {
            const u32 on = r.U32();
            const u32 mask = r.U32();
            for (u32 bit = 0; bit < 32; ++bit) {
                if (!(mask >> bit & 1)) continue;
                const u32 shown = on >> bit & 1;
                MapPropSetPart(prop, bit, shown);
                MapPropSetState(prop, shown ? 2 : 1);
            }
            return 1;
        }
    }
}

int OnGadget(CliRecord& r) {
    const u32 id = r.Id();
    const u32 agent = r.U32();
    Gadget* g = Find(agent);
    if (!g) return 1;  // not a gadget, or gone
    const bool view = HasView(g);
    switch (id) {
        case 273:
            if (view)
                if (auto f = Views().GadgetLaunch) f(agent);
            g->flags &= ~1u;
            return 1;
        case 278: {
            const u32 value = r.U32();
            if (view)
                if (auto f = Views().GadgetSetValue) f(agent, value);
            return 1;
        }
        case 279: {
            std::u16string name = r.Text(kGdNameUnits);
            if (!name.empty()) g->name = std::move(name);
            return 1;
        }
        case 280: {
            const u32 key = r.U32();
            if (!MsCliIsTeamKnown(key)) return Drop(id, "unknown team", key);
            if (view)
                if (auto f = Views().GadgetSetTeam) f(agent, key);
            return 1;
        }
        default: {
            const u32 flags = r.U32();
            const u32 old = g->flags;
            g->flags = flags;
            if (!view) return 1;
            if (flags & 1) {
                if (auto f = Views().GadgetFlagsOn) f(agent, flags);
            } else {
                if (auto f = Views().GadgetFlagsOff) f(agent, flags);
            }
            if ((old ^ flags) & 0x20)
                if (auto f = Views().GadgetSetBit5) f(agent, flags >> 5 & 1);
            return 1;
        }
    }
}

int OnMsg(const void* record, void*) {
    CliRecord r(record);
    Context* c = Ctx();
    switch (r.Id()) {
        case 267:
        case 268: return OnType(r, c);
        case 269:
        case 270:
        case 271:
        case 272: return OnSaid(r, c);
        case 274:
        case 275:
        case 276:
        case 277: return OnProp(r);
        default: return OnGadget(r);
    }
}

}  // namespace

void GdCliMsgRegister() {
    PropRegisterCreate(kPropSlotGadget, GdCliContextCreate);
    PropRegisterDestroy(kPropSlotGadget, GdCliContextDestroy);
    std::vector<MsgRecvEntry> recv;
    for (const GcMsgFormat& f : kGdRecvFormats) recv.push_back({f.words, f.count, OnMsg});
    MsgChannelRegister(kCliProtocol, kCliSubProtocol, nullptr, 0, recv.data(), u32(recv.size()));
}
