#pragma once
// A file with CRLF line ends keeps them after every edit: the texts the
// clients build break lines with "\n" alone, and each takes the line ends of
// the file it replaces.
#include <string>
#include <string_view>

#include "clients/client.hpp"

namespace velto {

// text with every bare "\n" made "\r\n" when the current file breaks its
// first line with "\r\n"; text as it is otherwise.
std::string inLineEndsOf(std::string_view current, std::string text);

// The client with its Build and its Detach giving each file the line ends of
// the one on disk.
Client keepingLineEnds(Client client);

}  // namespace velto
