#pragma once
// The command line's own help: -help (--help, -h, /?) asks for the option list.

#include <cstdio>

// Whether the last parse stopped at -help: the option list is what was asked
// for, not a refusal.
bool ParamAskedForHelp();
// The option list, one option a line.
void ParamPrintUsage(std::FILE* out);
