#pragma once
// The game channel: the character client's server messages and the client
// messages of the player's commands. Only the rows of the map entry and of
// steering are tabled so far; an id without a row cannot be framed.

#include "base/rtl/Types.h"
#include "engine/map/MapPath.h"

void CharMsgRegister();

void CharMsgSend68(const MapPos* position, const float vector[2], u32 direction);
void CharMsgSend69(const MapPos* position);
void CharMsgSend71(float heading, float rate);
void CharMsgSend78(const MapPos* position);
