/*
 * Gathers friend and guild texts about a person into one record per kind and name, and drops each
 * record when its delay has run out. The setters go through Set, which finds or adds the record
 * and overwrites one of its two texts, while GmPersonTick counts the delays down. The list exists
 * between GmPersonCreate and GmPersonDestroy; outside that span the setters only log, clear, tick
 * and count do nothing, and find and add assert.
 */
#include "ui/world/GmPerson.h"

#include <list>

#include "base/rtl/EdAssert.h"
#include "base/rtl/Log.h"
#include "base/rtl/Str.h"

namespace IGmPerson {

std::list<GmPersonRecord>* s_list = nullptr;

std::list<GmPersonRecord>& List() {
    KV_ASSERTM(s_list, "GmPerson: the person list does not exist");
    return *s_list;
}

// What an expired record says is left out: it goes without output.
void Announce(const GmPersonRecord& r) {
    KV_ASSERTM(r.kind <= 1 && r.delay <= 0 && !r.name.empty(), "GmPerson");
}

void Set(u32 kind, const char16_t* text, const char16_t* name, bool guild) {
    if (!name || !*name) return void(LogPrintA(2, "GmPerson: a person without a name"));
    if (!s_list) return void(LogPrintA(2, "GmPerson: a person outside the world"));
    // A record that already exists keeps its running delay, so the two seconds count from the
    // first text, not from the latest.
    GmPersonRecord* r = GmPersonGet(kind, name);
    (guild ? r->guildText : r->friendText) = text ? text : u"";
}

}  // namespace IGmPerson

using namespace IGmPerson;

void GmPersonCreate() {
    KV_ASSERTM(!s_list, "GmPerson: the person list exists");
    s_list = new std::list<GmPersonRecord>();
}

void GmPersonDestroy() {
    if (!s_list) return;
    GmPersonClear();
    delete s_list;
    s_list = nullptr;
}

void GmPersonClear() {
    if (s_list) s_list->clear();
}

u32 GmPersonExists() {
    return s_list != nullptr;
}

GmPersonRecord* GmPersonFind(u32 kind, const char16_t* name) {
    for (GmPersonRecord& r : List())
        if (r.kind == kind && StrCmpIW(r.name.c_str(), name) == 0) return &r;
    return nullptr;
}

GmPersonRecord* GmPersonAdd(u32 kind, const char16_t* name) {
    KV_ASSERTM(kind <= 1 && name && *name, "GmPerson");
    return &List().emplace_back(GmPersonRecord{kind, kGmPersonDelay, name, {}, {}});
}

GmPersonRecord* GmPersonGet(u32 kind, const char16_t* name) {
    GmPersonRecord* r = GmPersonFind(kind, name);
    return r ? r : GmPersonAdd(kind, name);
}

void GmPersonSetFriendText0(const char16_t* text, const char16_t* name) {
    Set(0, text, name, false);
}
void GmPersonSetFriendText1(const char16_t* text, const char16_t* name) {
    Set(1, text, name, false);
}
void GmPersonSetGuildText0(const char16_t* text, const char16_t* name) {
    Set(0, text, name, true);
}
void GmPersonSetGuildText1(const char16_t* text, const char16_t* name) {
    Set(1, text, name, true);
}

void GmPersonTick(float seconds) {
    if (!s_list) return;
    std::list<GmPersonRecord>& list = *s_list;
    for (auto it = list.begin(); it != list.end();) {
        // The successor is taken before the erase, which invalidates the iterator of the erased
        // node and no other.
        const auto next = std::next(it);
        it->delay -= seconds;
        // A delay of exactly 0 has expired: from 2.0, ticks of 0.5 s remove the record on the
        // fourth.
        if (!(it->delay > 0)) {
            Announce(*it);
            list.erase(it);
        }
        it = next;
    }
}

u32 GmPersonCount() {
    return s_list ? u32(s_list->size()) : 0;
}
