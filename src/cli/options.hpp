#pragma once
#include <optional>
#include <string>
#include <vector>

namespace velto {

struct Options {
  bool serve = false;
  long long port = 0;
  bool noBrowser = false;
};

struct OptionsOutcome {
  Options options;
  int exitCode = -1;   // -1: go on and run; otherwise exit with this status
  std::string output;  // usage (help) for stdout, or error + usage for stderr
};

// One option word, "-name", "--name", "-name=value" or "--name=value", taken apart.
struct OptionWord {
  std::string name;
  std::optional<std::string> value;
};
OptionWord splitOption(const std::string& arg);

// An unknown option as a message may name it: as written up to its value
// ("--bogus" of "--bogus=x", "-key" of "-key:sk-…"); nothing when that looks
// like a key. A message shows a value only with its key-like words masked.
std::optional<std::string> shownOption(const std::string& arg);
// The prefix and the option as shownOption gives it, or a notice in its place.
std::string unknownOptionText(const std::string& prefix, const std::string& arg);

std::string usageText();
// A flag's value in "-name=value": 1, t, true, 0, f, false (and their capitals).
std::optional<bool> parseBool(const std::string& v);
// Parses the arguments after the program name: -name, --name, -name=value,
// -port 8080; parsing stops at the first non-option argument or at "--".
OptionsOutcome parseOptions(const std::vector<std::string>& args);

}  // namespace velto
