#pragma once
// Sounds of the set, synthesised by sox and encoded to MP3 by lame at build
// time. A source is one or more sox effect chains separated by " ; ", each
// making a piece of 16-bit mono at 44100 Hz from nothing; the pieces play one
// after the other. The MP3 data goes out behind an "AMP" header that names
// the encoder's padding, so that a looped sound joins without a gap, and is
// decoded back by the program's own decoder.

#include "base/rtl/Types.h"

#include <string>
#include <vector>

namespace kvcontent {

constexpr u32 kSoundRate = 44100;

// workDir holds the intermediate files (removed again).
bool SoundMake(const std::string& source, const std::string& workDir, std::vector<u8>* out, std::string* error);

// A sound script of the set (the program runs it when the sound is played by
// name), from a one-line source:
//   loop ID                   plays sound file ID looped for as long as the
//                             sound lives (a map's ambient sound)
//   music ID pause SECONDS    plays file ID as music, waits for its end and
//                             the pause, and plays it again (a map's music)
bool SoundScriptMake(const std::string& source, std::vector<u8>* out, std::string* error);

// The samples the program's decoder gives for a made sound, after the
// header's skips; false when the data does not decode.
bool SoundDecode(const std::vector<u8>& file, std::vector<s16>* samples, u32* rate);

}  // namespace kvcontent
