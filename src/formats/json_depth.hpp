#pragma once
// A nesting limit for the JSON the program reads: the writers and other walks
// over a value tree recurse once per level, and a hostile or broken file or
// request must not exhaust a thread's stack.
#include <string_view>

namespace velto {

constexpr int kMaxJSONDepth = 1000;

// Whether "[" and "{" outside strings nest deeper than limit in a JSON text.
bool jsonNestedDeeper(std::string_view text, int limit);

}  // namespace velto
