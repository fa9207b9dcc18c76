#include "client/MsCliTourn.h"

#include "base/rtl/Log.h"
#include "base/rtl/Str.h"
#include "base/rtl/Time.h"
#include "client/CliMsg.h"
#include "client/CliNotify.h"
#include "client/CliUiMsg.h"
#include "client/MsCliContext.h"
#include "client/MsCliMsgTables.h"
#include "client/PyCliCmd.h"

using namespace IMsCli;

namespace {

constexpr u32 kNameUnits = 0x40;

int Refuse(u32 id, const char* why) {
    LogPrintA(2, "Mission message %u dropped: %s", id, why);
    return 1;
}

TournBank& Back() {
    Context* c = Ctx();
    return c->banks[c->backBank];
}

MsCliTournament* InBank(TournBank& b, u32 id) {
    return id < b.byId.size() ? b.byId[id].get() : nullptr;
}

void BankCheck() {
    const Context* c = Ctx();
    if (c->frontBank == c->backBank) CliBroadcast(UI_MSG_TOURNAMENT_BANK_READY, 0, 0);
}

void BattlesChanged() {
    CliBroadcast(UI_MSG_PARTY_BATTLES_CHANGED, 0, 0);
}

void DropRegistration(u32 id) {
    auto& regs = Ctx()->registrations;
    for (auto it = regs.begin(); it != regs.end(); ++it) {
        if (it->id == id) {
            regs.erase(it);
            return;
        }
    }
}

std::unique_ptr<MsCliTournament> Read(CliRecord& r) {
    auto t = std::make_unique<MsCliTournament>();
    t->id = r.U32();
    t->state = r.U32();
    for (u32 w = 1; w <= 21; ++w) t->words[w] = r.U32();
    t->baseTime = TimeGetSeconds2001() - t->words[3];
    return t;
}

MsCliTournRegistration ReadRegistration(CliRecord& r) {
    MsCliTournRegistration g{};
    g.id = r.U32();
    g.value = r.U32();
    g.kind = r.U32();
    const std::u16string name = r.Text(kNameUnits);
    StrCopyW(g.name, name.c_str(), 32);
    return g;
}

}  // namespace

const MsCliTournament* MsCliGetTournament(u32 id) {
    Context* c = Ctx();
    return InBank(c->banks[c->frontBank], id);
}

const MsCliTournament* MsCliTournamentIterNext(u32* iterator) {
    Context* c = Ctx();
    const TournBank& b = c->banks[c->frontBank];
    while (*iterator < b.byId.size()) {
        const MsCliTournament* t = b.byId[(*iterator)++].get();
        if (t) return t;
    }
    return nullptr;
}

u32 MsCliGetTournamentCount() {
    Context* c = Ctx();
    return c->banks[c->frontBank].count;
}

u32 MsCliGetTournamentRegistration(u32 id) {
    for (const MsCliTournRegistration& g : Ctx()->registrations)
        if (g.id == id) return g.value;
    return 0;
}

int MsCliOnTournMsg(const void* record, void*) {
    CliRecord r(record);
    const u32 id = r.Id();
    Context* c = Ctx();
    switch (id) {
        case 374:
            if (c->frontBank != c->backBank) return Refuse(id, "a refill is already running");
            c->backBank = 1 - c->frontBank;
            c->banks[c->backBank] = TournBank{};
            c->registrations.clear();
            break;
        case 375:
            if (c->frontBank == c->backBank) return Refuse(id, "no refill is running");
            c->banks[c->frontBank] = TournBank{};
            c->frontBank = c->backBank;
            BattlesChanged();
            BankCheck();
            MsCliRefreshTournamentNotice();
            break;
        case 376:
        case 379: {
            std::unique_ptr<MsCliTournament> t = Read(r);
            if (t->id >= kMsCliTournIds) return Refuse(id, "a tournament id past the limit");
            TournBank& b = Back();
            if (id == 379 && !InBank(b, t->id)) return Refuse(id, "an absent tournament");
            if (b.byId.size() <= t->id) b.byId.resize(t->id + 1);
            if (!b.byId[t->id]) ++b.count;
            b.byId[t->id] = std::move(t);
            BankCheck();
            MsCliRefreshTournamentNotice();
            break;
        }
        case 377:
        case 378: {
            const u32 t = r.U32();
            TournBank& b = Back();
            if (!InBank(b, t)) return Refuse(id, "an absent tournament");
            DropRegistration(t);
            if (id == 377) {
                b.byId[t].reset();
                --b.count;
            }
            BankCheck();
            if (id == 378) MsCliRefreshTournamentNotice();
            break;
        }
        case 380: {
            if (c->registrations.size() >= kMsCliTournRegistrations) return Refuse(id, "too many registrations");
            c->registrations.push_back(ReadRegistration(r));
            BattlesChanged();
            MsCliRefreshTournamentNotice();
            break;
        }
        case 381: {
            const u32 t = r.U32();
            const u32 value = r.U32();
            auto& regs = c->registrations;
            for (auto it = regs.begin(); it != regs.end(); ++it) {
                if (it->id == t && (!value || it->value == value)) {
                    regs.erase(it);
                    BattlesChanged();
                    MsCliRefreshTournamentNotice();
                    break;
                }
            }
            break;
        }
        case 382: {
            const MsCliTournRegistration g = ReadRegistration(r);
            for (MsCliTournRegistration& old : c->registrations) {
                if (old.id == g.id) {
                    old = g;
                    break;
                }
            }
            BattlesChanged();
            MsCliRefreshTournamentNotice();
            break;
        }
        default:
            break;
    }
    return 1;
}
