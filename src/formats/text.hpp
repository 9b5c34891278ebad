#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace velto {

// Leading and trailing white space removed, Unicode spaces (U+00A0, U+3000, ...) included.
std::string trimSpace(std::string_view text);
// The same, as a view into the text: for large texts that need no copy.
std::string_view trimSpaceView(std::string_view text);
// A base address as the program stores it: trimmed, every trailing "/"
// removed, then a last path segment "/v1" with the "/" before it.
std::string trimBase(std::string_view base);
// Every trailing "/" removed, nothing else: the models endpoint's base.
std::string withoutTrailingSlashes(std::string_view base);
std::string asciiLower(std::string_view text);

// The lines of a text split on "\n" alone: a "\r" stays at the end of its
// line, and a text that ends in "\n" has an empty last line.
std::vector<std::string_view> linesOf(std::string_view text);
// The lines joined with "\n" between them.
std::string joinLines(const std::vector<std::string>& lines);

}  // namespace velto
