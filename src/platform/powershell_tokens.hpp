#pragma once
// The tokens of a PowerShell script, as far as finding its variable settings
// needs them: comments are dropped, strings and variables kept whole.
#include <string>
#include <string_view>
#include <vector>

namespace velto::powershell {

enum class tokenKind {
  word,      // a command, parameter, number or type name as written
  variable,  // $name, $scope:name or ${…}: text is the name, without $ and braces
  single,    // '…' or @'…'@: text is the string's value
  doubled,   // "…" or @"…"@: text as written between the quotes, escapes and $ kept
  group,     // $(…) or @(…): an expression whose value only running can tell
  op,        // = (and +=, -= …), the comma, ( and )
  open,      // { or the @{ of a hash table
  close,     // }
  end,       // the end of a statement: "\n" or ";"
};

struct token {
  tokenKind kind;
  std::string text;
  int line;  // 1-based
};

// A letter, digit or underscore: what a variable's name is made of.
bool isNameChar(char c);

// The script's tokens; a UTF-8 or UTF-16 byte-order mark at the start is
// understood. A backtick at a line end continues the line.
std::vector<token> tokensOf(std::string_view script);

}  // namespace velto::powershell
