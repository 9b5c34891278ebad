#pragma once
// The values that PowerShell statements give, as far as they can be told
// without running anything.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/powershell_env.hpp"
#include "platform/powershell_tokens.hpp"

namespace velto::powershell {

using Tokens = std::vector<token>;

std::string lower(std::string_view s);

// What an assignment leaves the variable with.
struct outcome {
  enum { known, unknown, removed } kind = unknown;
  std::string value;
};

// Values of right-hand sides and arguments, with the variables known: those
// given, and the ones that earlier statements set (remember).
class valueReader {
 public:
  explicit valueReader(const powershellValues& known);

  // The value of a right-hand side or, with asArgument, of a command's
  // argument, where a bare word is a text.
  outcome of(const Tokens& tokens, bool asArgument = false) const;
  // A text argument (a name or a path); nullopt when it is not one.
  std::optional<std::string> text(const Tokens& tokens) const;
  // The environment variable now has that outcome for the statements after.
  void remember(const std::string& name, const outcome& o);

 private:
  std::map<std::string, std::string> values_;  // by lower-case name

  std::optional<std::string> lookup(std::string_view name) const;
  std::optional<std::string> expanded(std::string_view raw) const;
  std::optional<std::string> reference(std::string_view raw, size_t& i) const;
};

}  // namespace velto::powershell
