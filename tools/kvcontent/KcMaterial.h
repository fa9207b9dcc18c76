#pragma once
// Material files of the test content set (AMAT, version 4), written with the
// program's material writer from a description, one statement a line ('#'
// starts a comment):
//
//   textures N                 textures the material takes (1 to 8)
//   sort N                     the sort code (0 when absent)
//   layer OP FLAGS [slot S]    a texture layer of the fixed stages, as stored
//                              (op code and layer flags); it reads coordinate
//                              set 0 without a transform
//   sampler TEXTURE ADDRESS FILTER
//                              a sampler set: ADDRESS is clamp or wrap,
//                              FILTER point or linear
//   technique NAME VS PS       a technique with its minimum program versions
//                              ("1.1")
//   pass PIXEL [blend alpha]   a pass of the technique above: the named pixel
//                              program over every sampler set, with a vertex
//                              program generated from one coordinate step per
//                              sampler; "blend alpha" blends by source alpha
//
// Pixel programs by name: "modulate" (texture 0 times the vertex colour).
// The written file must read back through the program's own material and
// effect parsers.

#include "base/rtl/Types.h"

#include <string>
#include <vector>

bool MaterialMake(const std::string& text, std::vector<u8>* out, std::string* error);
