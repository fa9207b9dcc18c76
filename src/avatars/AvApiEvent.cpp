// Stand-in bodies until the views act on the events.
#include "avatars/AvApiEvent.h"

#include "base/rtl/Log.h"

namespace {
void NotYet(const char* entry) {
    LogPrintKeyedA(3, reinterpret_cast<uintptr_t>(entry), 0, "%s: not available", entry);
}
}  // namespace

void AvCharSetTeamColour(u32, u32) {
    NotYet("AvCharSetTeamColour");
}

s32 AvCharPlaySequence(u32, u32, u32, u32) {
    NotYet("AvCharPlaySequence");
    return 0;
}

void AvCharEndHeldSequence(u32) {
    NotYet("AvCharEndHeldSequence");
}

void AvGetCharModels(u32, HHandle*, HHandle*) {
    NotYet("AvGetCharModels");
}

s32 AvCharPlayModelSequence(u32, u32, u32) {
    NotYet("AvCharPlayModelSequence");
    return 0;
}

s32 AvCharStopModelSequence(u32, u32) {
    NotYet("AvCharStopModelSequence");
    return 0;
}

s32 AvCharSetModelSequenceParam(u32, u32, float) {
    NotYet("AvCharSetModelSequenceParam");
    return 0;
}

s32 AvCharRebuildBody(u32) {
    NotYet("AvCharRebuildBody");
    return 0;
}

void AvCharMorph(u32, u32) {
    NotYet("AvCharMorph");
}

void AvCharUnmorph(u32) {
    NotYet("AvCharUnmorph");
}

s32 AvCharFadeTo(u32, u32, float) {
    NotYet("AvCharFadeTo");
    return 0;
}

s32 AvCharSetGlow(u32, u32) {
    NotYet("AvCharSetGlow");
    return 0;
}

void AvCharCarryProp(u32, u32) {
    NotYet("AvCharCarryProp");
}

s32 AvCharDropProp(u32) {
    NotYet("AvCharDropProp");
    return 0;
}

void AvCharRefreshHands(u32, u32) {
    NotYet("AvCharRefreshHands");
}

u8 AvGetCharFlagByte(u32) {
    NotYet("AvGetCharFlagByte");
    return 0;
}

u8 AvGetCharColourIndex(u32) {
    NotYet("AvGetCharColourIndex");
    return 0;
}

s32 AvIsCharFlag4(u32) {
    NotYet("AvIsCharFlag4");
    return 0;
}

s32 AvIsCharActive(u32) {
    NotYet("AvIsCharActive");
    return 0;
}

void AvCharStartChannel(u32, HHandle) {
    NotYet("AvCharStartChannel");
}

void AvCharStopChannel(u32) {
    NotYet("AvCharStopChannel");
}

HHandle AvPlayCharSound(u32, const char16_t*, u32) {
    NotYet("AvPlayCharSound");
    return nullptr;
}

void AvResetCharData(u32) {
    NotYet("AvResetCharData");
}

void AvCharSetAttackTiming(u32, float, float) {
    NotYet("AvCharSetAttackTiming");
}

void AvCharSetGuild(u32, u32) {
    NotYet("AvCharSetGuild");
}

void AvCharSetGuildNow(u32, u32) {
    NotYet("AvCharSetGuildNow");
}

void AvCharSetSlot(u32, u32) {
    NotYet("AvCharSetSlot");
}

void AvCharSetSlotNow(u32, u32) {
    NotYet("AvCharSetSlotNow");
}

void AvCharSetStatus(u32, u32, u32) {
    NotYet("AvCharSetStatus");
}

void AvCharSetColourIndex(u32, u32) {
    NotYet("AvCharSetColourIndex");
}

void AvCharSetPose(u32, u32) {
    NotYet("AvCharSetPose");
}

void AvCharSetState(u32, u32) {
    NotYet("AvCharSetState");
}

void AvCharChangeState(u32, u32) {
    NotYet("AvCharChangeState");
}

void AvCharRefreshParty(u32) {
    NotYet("AvCharRefreshParty");
}

void AvCharRefreshPartyAll() {
    NotYet("AvCharRefreshPartyAll");
}

void AvCharDamage(u32, u32, float, u32, u32) {
    NotYet("AvCharDamage");
}

void AvCharSetMeterShown(u32, u32, float) {
    NotYet("AvCharSetMeterShown");
}

void AvCharSetMeterMax(u32, u32, u32) {
    NotYet("AvCharSetMeterMax");
}

void AvCharSetMeterRate(u32, u32, float) {
    NotYet("AvCharSetMeterRate");
}

void AvCharAddHealth(u32, u32, float) {
    NotYet("AvCharAddHealth");
}

void AvCharMarkProjectileNext(u32) {
    NotYet("AvCharMarkProjectileNext");
}

void AvCharAction0(u32) {
    NotYet("AvCharAction0");
}

void AvCharAction1(u32) {
    NotYet("AvCharAction1");
}

void AvCharAction2(u32) {
    NotYet("AvCharAction2");
}

void AvCharAction3(u32, u32, u32) {
    NotYet("AvCharAction3");
}

void AvCharAction5(u32, u32, u32, u32) {
    NotYet("AvCharAction5");
}

void AvCharAction6(u32, u32, u32) {
    NotYet("AvCharAction6");
}

void AvCharAction7(u32, u32, u32) {
    NotYet("AvCharAction7");
}

void AvCharAction8(u32, u32, u32) {
    NotYet("AvCharAction8");
}

void AvCharAction9(u32, u32, u32) {
    NotYet("AvCharAction9");
}

void AvCharAction11(u32, const MapPos*, u32, float, u32) {
    NotYet("AvCharAction11");
}

void AvCharAction12(u32, u32, u32) {
    NotYet("AvCharAction12");
}

void AvCharAction13(u32, u32) {
    NotYet("AvCharAction13");
}

void AvCharAction15(u32) {
    NotYet("AvCharAction15");
}

void AvCharAction17(u32) {
    NotYet("AvCharAction17");
}

void AvCharAction18(u32) {
    NotYet("AvCharAction18");
}

void AvCharAction19(u32) {
    NotYet("AvCharAction19");
}

void AvCharAction21(u32, u32, u32) {
    NotYet("AvCharAction21");
}

void AvCharAction22(u32) {
    NotYet("AvCharAction22");
}

void AvCharAction23(u32) {
    NotYet("AvCharAction23");
}

void AvCharAction24(u32, float) {
    NotYet("AvCharAction24");
}

void AvCharAction25(u32, u32, u32) {
    NotYet("AvCharAction25");
}

void AvCharAction27(u32, u32) {
    NotYet("AvCharAction27");
}

void AvQueueCallback(int (*)()) {
    NotYet("AvQueueCallback");
}

void AvCharEventNone(u32) {
    NotYet("AvCharEventNone");
}

void AvCharEvent0(u32, u32, u32) {
    NotYet("AvCharEvent0");
}

void AvCharEvent1(u32, u32, u32) {
    NotYet("AvCharEvent1");
}

void AvCharEvent3(u32, u32) {
    NotYet("AvCharEvent3");
}

void AvCharEvent4(u32, u32) {
    NotYet("AvCharEvent4");
}

void AvCharEvent5(u32, u32, u32) {
    NotYet("AvCharEvent5");
}

void AvCharEvent7(u32, u32, u32, u32, u32) {
    NotYet("AvCharEvent7");
}

void AvCharEvent8(u32, u32) {
    NotYet("AvCharEvent8");
}

void AvCharEvent9(u32, u32, u32) {
    NotYet("AvCharEvent9");
}

void AvCharEvent10(const MapPos*, u32, u32, u32, u32) {
    NotYet("AvCharEvent10");
}

void AvCharEvent11(u32, u32, u32, float, u32, u32) {
    NotYet("AvCharEvent11");
}

void AvCharEvent12(u32, u32, float, float) {
    NotYet("AvCharEvent12");
}

void AvCharEvent13(u32, u32, u32) {
    NotYet("AvCharEvent13");
}

void AvCharEvent19(u32, float) {
    NotYet("AvCharEvent19");
}
