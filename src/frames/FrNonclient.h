#pragma once
// Non-client move and resize, and the non-client titles.

struct FrFrame;

void FrNonclientReleaseFrame(FrFrame* frame);
void FrNonclientRedecodeTitles();
