#pragma once
// What a scalar's text allows: which styles can hold it, and its quoted forms.
#include <string>
#include <string_view>

namespace velto::yaml {

// Where a scalar stands: inside a flow collection, as a mapping key.
struct Ctx {
  bool flow = false;
  bool key = false;
};

bool printable(char32_t c);
bool allPrintable(std::string_view v, bool allowBreaks, bool allowTabs);
bool plainOK(std::string_view v, Ctx ctx);
bool singleOK(std::string_view v);
bool blockOK(std::string_view v);
bool foldedOK(std::string_view v);
std::string tagText(const std::string& tag);
std::string singleQuoted(std::string_view v);
std::string doubleQuoted(std::string_view v);

}  // namespace velto::yaml
