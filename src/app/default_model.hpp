#pragma once
// The model a client gets when nobody picked one: the page and the command
// line choose the same.
#include <string>
#include <vector>

namespace velto {

// The first catalogue id holding one of the words that suit the client (its
// name and id say which), else the first id, else "".
std::string defaultModel(const std::string& clientName, const std::string& clientID,
                         const std::vector<std::string>& models);

}  // namespace velto
