#pragma once
// The mission channel: the mission client's senders and the registration of
// its tables and context slot.

#include "base/rtl/Types.h"

void MsCliMsgRegister();

void MsCliSendManifestDone();
void MsCliSendHelloPlain();
void MsCliSendCharacterCreateAck();
// The name is cut to 19 characters.
void MsCliSendCharacterRequest(const char16_t* name, const u8 record[8]);
void MsCliSendMapLoadFailed();
void MsCliSendFeaturedRequest(u32 listKind, u32 listPage);
void MsCliSendObserve(u32 gameKey);
void MsCliSendObserveRefresh();
void MsCliSendMapLoaded();
void MsCliSendHello(u32 textLanguage, u32 secondLanguage);
void MsCliSendManifestBits(u32 count, const u8* bits);
void MsCliSendManifestRequest(u32 mapId);
void MsCliSendTextLanguage(u32 language);
void MsCliSendSecondLanguage(u32 language);
void MsCliSendTournamentRoundRequest(u32 tournament, u32 round, u32 stale);
