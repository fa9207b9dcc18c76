#include "client/CharMsg.h"

void CharMsgRegister() {}
void CharMsgSend68(const MapPos*, const float*, u32) {}
void CharMsgSend69(const MapPos*) {}
void CharMsgSend71(float, float) {}
void CharMsgSend78(const MapPos*) {}
