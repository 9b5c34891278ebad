// toml++'s implementation, compiled once here for the whole program: every
// other file sees only its declarations (TOML_HEADER_ONLY=0), so the parser is
// not rebuilt in each file that reads TOML, and no toml++ library is loaded.
#define TOML_IMPLEMENTATION
#include <toml++/toml.h>
