#pragma once
// What each system's browser_*.cpp gives browser.cpp.
#include <string>
#include <vector>

namespace velto {

// The Chromium-family browsers installed here, most wanted first.
std::vector<std::string> browserExecutables();
// Opens the address with the system's default handler.
void openWithSystem(const std::string& url);

}  // namespace velto
