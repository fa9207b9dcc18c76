#pragma once
// The guild channel on the shared game channel.

// Registers the guild channel and context slot 15 (from CliRegisterAll).
void GuCliMsgRegister();
