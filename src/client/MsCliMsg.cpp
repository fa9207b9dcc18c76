#include "client/MsCliMsg.h"

void MsCliMsgRegister() {}
void MsCliSendManifestDone() {}
void MsCliSendHelloPlain() {}
void MsCliSendCharacterCreateAck() {}
void MsCliSendCharacterRequest(const char16_t*, const u8*) {}
void MsCliSendMapLoadFailed() {}
void MsCliSendFeaturedRequest(u32, u32) {}
void MsCliSendObserve(u32) {}
void MsCliSendObserveRefresh() {}
void MsCliSendMapLoaded() {}
void MsCliSendHello(u32, u32) {}
void MsCliSendManifestBits(u32, const u8*) {}
void MsCliSendManifestRequest(u32) {}
void MsCliSendTextLanguage(u32) {}
void MsCliSendSecondLanguage(u32) {}
void MsCliSendTournamentRoundRequest(u32, u32, u32) {}
