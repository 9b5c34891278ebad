#pragma once
// Where each client's installer puts its application or program on this
// system, apart from the search path: the application bundles under
// /Applications on macOS; on Windows the program folders under
// %LOCALAPPDATA%, the packaged apps' containers, and the installers' own
// folders below the home, which may not be on the search path yet.
#include <string>
#include <string_view>
#include <vector>

namespace velto {

// The places to look for the client with this ID (not checked for
// existence), in order; none for a client without a row.
std::vector<std::string> installedAppPlaces(std::string_view clientID, const std::string& home);

}  // namespace velto
