#include "client/MsCliApi.h"

void* MsCliContextCreate() { return nullptr; }
void MsCliContextDestroy(void*) {}
void MsCliInit() {}
void MsCliShutdown() {}
void MsCliLeaveMap() {}
u32 MsCliGetMapId() { return kMsCliNoMap; }
u32 MsCliGetReturnMapId() { return kMsCliNoMap; }
u32 MsCliGetInstanceType() { return kMsCliInstanceNone; }
s32 MsCliGetDistrict() { return -1; }
u32 MsCliGetDistrictRegion() { return 18; }
u32 MsCliGetPlayerId() { return 0; }
u32 MsCliIsObserving() { return 0; }
u32 MsCliIsInGame() { return 0; }
u32 MsCliHasEntryFlag4() { return 0; }
u32 MsCliHasEntryFlag8() { return 0; }
u32 MsCliGetStateBit0() { return 0; }
u32 MsCliIsBusy() { return 0; }
u32 MsCliGetMapRegion() { return 0; }
u32 MsCliGetMapType() { return 0; }
u32 MsCliGetMapFlags() { return 0; }
u32 MsCliIsMapClass5() { return 0; }
u32 MsCliIsOpenChatMap() { return 0; }
u32 MsCliIsState5Or6() { return 0; }
const char16_t* MsCliGetCharacterName() { return u""; }
const u8* MsCliGetAccessKey() { static const u8 k[16] = {}; return k; }
const char16_t* MsCliGetStartupText() { return u""; }
u32 MsCliGetServerValue() { return 0; }
u32 MsCliGetChapterAccess() { return 0; }
u32 MsCliGetChapterMaskC() { return 0; }
u32 MsCliGetChapterAccessAlt() { return 0; }
u32 MsCliGetServerKind(u32, u32) { return kMsCliNoServerKind; }
void MsCliSetAccessKey(const u8*) {}
void MsCliSetCharacterName(const char16_t*) {}
void MsCliSetStartupText(const char16_t*) {}
void MsCliResetChapterAccess() {}
void MsCliSetTextLanguage(s32) {}
void MsCliSetSecondLanguage(s32) {}
