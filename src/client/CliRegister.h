#pragma once
// The one registration of the game modules: every channel's tables on the
// shared channel and every module's context slot. The start-up calls it
// before the server connection starts, and again after a restart of it (a
// stop unregisters the whole channel).

void CliRegisterAll();
// Undoes CliRegisterAll where no stop of the server connection follows to
// unregister the channel (a module used without a connection).
void CliUnregisterAll();
