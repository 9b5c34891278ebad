#pragma once
#include <string>
#include <vector>

namespace velto {

// The application-mode command lines to try, in order, for the page address.
std::vector<std::vector<std::string>> browserCandidates(const std::string& url);

// Opens the page in an application window of the first browser that starts,
// else with the system's opener. Reports nothing.
void openURL(const std::string& url);

}  // namespace velto
