#pragma once
// Frame models and image lists.

void FrModelShutdown();
