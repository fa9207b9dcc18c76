#pragma once
// The program's built-in data, made by hand with `kvcontent builtin` and
// committed as sources: the built-in font block (characters 33 to 126 of a
// face, glyph records in a line of fixed height) and the downloader's splash
// pictures (BC1 blocks, compressed).

#include <string>

namespace kvcontent {

// Writes the font block as a C++ source (src/graphics/GrFontBuiltIn.cpp).
bool BuiltinFontWrite(const std::string& fontPath, unsigned pixelSize, unsigned lineHeight, const std::string& out,
                      std::string* error);
// Writes the splash pictures as a C++ source (src/net/DnPictures.cpp).
bool BuiltinSplashWrite(const std::string& out, std::string* error);

}  // namespace kvcontent
