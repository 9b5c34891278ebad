// Reads a PowerShell profile statement by statement: braces open blocks whose
// bodies run where they stand (if, foreach, try …) or not at all until called
// (functions, script blocks, hash tables); the settings of the statements that
// run are reported with the values known without running anything.
#include "platform/powershell_env.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

#include "platform/powershell_tokens.hpp"
#include "platform/powershell_values.hpp"

namespace velto {
namespace {

using powershell::lower;
using powershell::outcome;
using powershell::token;
using powershell::tokenKind;
using powershell::Tokens;
using powershell::valueReader;

bool isOp(const token& t, std::string_view text) { return t.kind == tokenKind::op && t.text == text; }

// One argument of a command: a single token, or a parenthesised expression
// taken whole. `at` moves past it.
Tokens argumentAt(const Tokens& s, size_t& at) {
  if (at >= s.size()) return {};
  if (!isOp(s[at], "(")) return {s[at++]};
  Tokens group;
  int depth = 0;
  for (; at < s.size(); ++at) {
    group.push_back(s[at]);
    if (isOp(s[at], "(")) ++depth;
    if (isOp(s[at], ")") && --depth == 0) {
      ++at;
      break;
    }
  }
  return group;
}

// "env:X", "env:\X" or "Env:/X" → "X".
std::optional<std::string> envItem(const std::optional<std::string>& path) {
  if (!path || !lower(*path).starts_with("env:")) return std::nullopt;
  std::string name = path->substr(4);
  if (name.starts_with('\\') || name.starts_with('/')) name.erase(0, 1);
  return name;
}

struct setting {
  std::string name;
  outcome value;
};

// $env:X = …, ${env:X} = …, and the compound forms ($env:X += …).
std::optional<setting> assignment(const Tokens& s, const valueReader& values) {
  if (s.size() < 2 || s[0].kind != tokenKind::variable || s[1].kind != tokenKind::op) return std::nullopt;
  const std::string name = s[0].text;
  if (!lower(name).starts_with("env:") || s[1].text == "," || s[1].text == "(" || s[1].text == ")")
    return std::nullopt;
  if (s[1].text != "=") return setting{name.substr(4), {}};
  return setting{name.substr(4), values.of(Tokens(s.begin() + 2, s.end()))};
}

// Set-Item / New-Item with a path in env:, by name or position.
std::optional<setting> setItem(const Tokens& s, const valueReader& values) {
  const std::string command = lower(s[0].text);
  if (s[0].kind != tokenKind::word ||
      (command != "set-item" && command != "si" && command != "new-item" && command != "ni"))
    return std::nullopt;
  std::optional<Tokens> path, value, leaf;
  for (size_t at = 1; at < s.size();) {
    const token& t = s[at];
    if (t.kind == tokenKind::word && t.text.starts_with('|')) break;
    if (t.kind != tokenKind::word || !t.text.starts_with('-') || t.text.size() < 2) {
      Tokens arg = argumentAt(s, at);
      (!path ? path : value) = std::move(arg);
      continue;
    }
    const std::string parameter = lower(t.text.substr(1));
    ++at;
    if (parameter == "whatif") return std::nullopt;
    if (parameter == "path" || parameter == "literalpath") path = argumentAt(s, at);
    else if (parameter == "value") value = argumentAt(s, at);
    else if (parameter == "name") leaf = argumentAt(s, at);
  }
  auto name = envItem(path ? values.text(*path) : std::nullopt);
  if (name && name->empty() && leaf) name = values.text(*leaf);
  if (!name || name->empty()) return std::nullopt;
  return setting{*name, value ? values.of(*value, true) : outcome{outcome::removed, ""}};
}

// [Environment]::SetEnvironmentVariable(name, value[, target]): every
// target counts, as the profile sets the variable again at each start.
std::optional<setting> setEnvironmentVariable(const Tokens& s, const valueReader& values) {
  const std::string head = lower(s[0].text);
  if (s[0].kind != tokenKind::word || s.size() < 2 || !isOp(s[1], "(") ||
      (head != "[environment]::setenvironmentvariable" && head != "[system.environment]::setenvironmentvariable"))
    return std::nullopt;
  std::vector<Tokens> args(1);
  int depth = 0;
  for (size_t at = 2; at < s.size(); ++at) {
    if (isOp(s[at], ")") && depth-- == 0) break;
    if (isOp(s[at], "(")) ++depth;
    if (depth == 0 && isOp(s[at], ",")) args.emplace_back();
    else args.back().push_back(s[at]);
  }
  if (args.size() < 2) return std::nullopt;
  auto name = values.text(args[0]);
  if (!name || name->empty()) return std::nullopt;
  return setting{*name, values.of(args[1])};
}

bool isControlKeyword(std::string_view head) {
  static constexpr std::string_view keywords[] = {"if",  "elseif", "else", "switch", "foreach", "for",
                                                  "while", "do",   "until", "try",   "catch",  "finally"};
  return std::ranges::find(keywords, head) != std::end(keywords);
}

enum class blockKind { runs, hidden, switchBody };

class statementReader {
 public:
  explicit statementReader(const powershellValues& known) : values_(known) {}

  std::vector<shellSetting> run(const Tokens& tokens) {
    for (const auto& t : tokens) feed(t);
    finish();
    return std::move(out_);
  }

 private:
  // An open block, with the statement that it interrupts (`if ($x) {`,
  // `$x = @{`): that statement goes on after the closing brace.
  struct frame {
    blockKind kind;
    Tokens outer;
    int parens;
  };
  valueReader values_;
  std::vector<frame> blocks_;
  Tokens statement_;
  std::string pendingHead_;  // the last statement's first word, for a { on the next line
  int parens_ = 0;
  std::vector<shellSetting> out_;

  void feed(const token& t) {
    switch (t.kind) {
      case tokenKind::end:
        if (parens_ == 0 && !(t.text == "\n" && continues())) finish();
        return;
      case tokenKind::open: return open(t);
      case tokenKind::close: return close(t);
      default:
        if (isOp(t, "(")) ++parens_;
        if (isOp(t, ")") && parens_ > 0) --parens_;
        statement_.push_back(t);
    }
  }

  // A line that ends in an operator or a pipe goes on on the next one; a ; ends the statement anyway.
  bool continues() const {
    if (statement_.empty()) return false;
    const token& last = statement_.back();
    return (last.kind == tokenKind::op && last.text != ")") || (last.kind == tokenKind::word && last.text == "|");
  }

  std::string head() const {
    if (statement_.empty()) return pendingHead_;
    return statement_.front().kind == tokenKind::word ? lower(statement_.front().text) : "";
  }

  // A hash table, a script block inside an expression or given to a command,
  // and a function body run later or never.
  blockKind kindOfBlock(const token& brace) const {
    if (brace.text != "{" || parens_ > 0) return blockKind::hidden;
    if (!blocks_.empty() && blocks_.back().kind == blockKind::switchBody) return blockKind::runs;
    if (!isControlKeyword(head())) return blockKind::hidden;
    return head() == "switch" ? blockKind::switchBody : blockKind::runs;
  }

  void open(const token& t) {
    blocks_.push_back({kindOfBlock(t), std::move(statement_), parens_});
    statement_.clear();
    parens_ = 0;
  }

  // The block stands in the statement it interrupted as one token.
  void close(const token& brace) {
    finish();
    if (blocks_.empty()) return;
    statement_ = std::move(blocks_.back().outer);
    statement_.push_back({tokenKind::group, "{}", brace.line});
    parens_ = blocks_.back().parens;
    blocks_.pop_back();
  }

  bool runsHere() const {
    return std::ranges::none_of(blocks_, [](const frame& f) { return f.kind == blockKind::hidden; });
  }

  void finish() {
    if (statement_.empty()) return;
    pendingHead_ = head();
    if (runsHere()) record();
    statement_.clear();
    parens_ = 0;
  }

  void record() {
    auto found = assignment(statement_, values_);
    if (!found) found = setItem(statement_, values_);
    if (!found) found = setEnvironmentVariable(statement_, values_);
    if (!found) return;
    values_.remember(found->name, found->value);
    if (found->value.kind == outcome::removed) return;
    std::optional<std::string> value;
    if (found->value.kind == outcome::known) value = found->value.value;
    out_.push_back({found->name, statement_.front().line, value});
  }
};

}  // namespace

std::vector<shellSetting> powershellSettings(std::string_view text, const powershellValues& known) {
  return statementReader(known).run(powershell::tokensOf(text));
}

}  // namespace velto
