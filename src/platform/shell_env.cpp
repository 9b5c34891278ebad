// A small reader of shell start-up files: it splits each line into commands and
// words the way the shell would (quotes, escapes, ${...} and $(...) kept whole,
// comments dropped), tracks function bodies, and reports the variables that the
// remaining top-level commands set.
#include "platform/shell_env.hpp"

#include <algorithm>
#include <cctype>
#include <map>

#include "platform/powershell_env.hpp"

namespace velto {
namespace {

using Words = std::vector<std::string>;

// A variable that a command sets, with the text it assigns when the command gives one.
struct assignment {
  std::string name;
  std::optional<std::string> value;
};
using Assignments = std::vector<assignment>;

bool isName(std::string_view s) {
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// The name and value of an assignment word (`X=1`; `X+=1` appends, so its
// value is not known), or an empty name.
assignment assignedIn(std::string_view word) {
  const size_t eq = word.find('=');
  if (eq == std::string_view::npos) return {};
  std::string_view name = word.substr(0, eq);
  const bool appends = name.ends_with('+');
  if (appends) name.remove_suffix(1);
  if (!isName(name)) return {};
  if (appends) return {std::string(name), std::nullopt};
  return {std::string(name), std::string(word.substr(eq + 1))};
}

// Copies a `${...}` or `$(...)` group, with its nesting, from line[i] on.
size_t copyGroup(std::string_view line, size_t i, std::string& word) {
  const char open = line[i + 1], close = open == '{' ? '}' : ')';
  int depth = 0;
  for (; i < line.size(); ++i) {
    word += line[i];
    if (line[i] == open) ++depth;
    else if (line[i] == close && --depth == 0) return i;
  }
  return i;
}

size_t copyQuoted(std::string_view line, size_t i, std::string& word) {
  const char quote = line[i];
  for (++i; i < line.size() && line[i] != quote; ++i) {
    if (quote == '"' && line[i] == '\\' && i + 1 < line.size()) ++i;
    word += line[i];
  }
  return i;
}

// The commands of one line (split at unquoted ; & |), each a list of words.
std::vector<Words> commandsOf(std::string_view line) {
  std::vector<Words> commands(1);
  std::string word;
  bool started = false;
  auto endWord = [&] {
    if (started) commands.back().push_back(word);
    word.clear();
    started = false;
  };
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      endWord();
    } else if (c == '#' && !started) {
      break;
    } else if (c == ';' || c == '&' || c == '|') {
      endWord();
      if (!commands.back().empty()) commands.emplace_back();
    } else if (c == '\'' || c == '"') {
      i = copyQuoted(line, i, word);
      started = true;
    } else if (c == '\\' && i + 1 < line.size()) {
      word += line[++i];
      started = true;
    } else if (c == '$' && i + 1 < line.size() && (line[i + 1] == '{' || line[i + 1] == '(')) {
      i = copyGroup(line, i, word);
      started = true;
    } else if (c == '{' && word.ends_with("()")) {  // f(){
      endWord();
      commands.back().push_back("{");
    } else {
      word += c;
      started = true;
    }
  }
  endWord();
  if (commands.back().empty()) commands.pop_back();
  return commands;
}

void dropLeading(Words& words, std::initializer_list<std::string_view> keywords) {
  while (!words.empty() && std::find(keywords.begin(), keywords.end(), words.front()) != keywords.end())
    words.erase(words.begin());
}

// `export [-opts] NAME[=v]...` or `declare`/`typeset`: the names it sets for
// the session. `export -n`, `-f` and `-p` set none.
Assignments declaredNames(const Words& w, bool exportAlways) {
  bool exported = exportAlways;
  size_t i = 1;
  for (; i < w.size() && (w[i].starts_with('-') || w[i].starts_with('+')); ++i) {
    if (w[i] == "--") { ++i; break; }
    if (w[i].find_first_of("nfFp") != std::string::npos && w[i].starts_with('-')) return {};
    if (w[i].starts_with('-') && w[i].find('x') != std::string::npos) exported = true;
  }
  Assignments names;
  for (; i < w.size(); ++i) {
    if (assignment a = assignedIn(w[i]); !a.name.empty()) names.push_back(std::move(a));
    else if (exported && isName(w[i])) names.push_back({w[i], std::nullopt});
  }
  return names;
}

Assignments posixNames(Words w) {
  dropLeading(w, {"then", "else", "do", "!"});
  if (w.empty()) return {};
  if (w[0] == "export") return declaredNames(w, true);
  if (w[0] == "declare" || w[0] == "typeset" || w[0] == "readonly") return declaredNames(w, false);
  Assignments names;
  for (const auto& word : w) {
    assignment a = assignedIn(word);
    if (a.name.empty()) return {};  // `X=1 cmd` sets X for that one command only
    names.push_back(std::move(a));
  }
  return names;
}

// fish: `set -gx NAME value...` (also -x, -Ux, --export); not -e, -q, -u.
Assignments fishNames(Words w) {
  dropLeading(w, {"and", "or", "not"});
  if (w.empty()) return {};
  if (w[0] == "export") return declaredNames(w, true);
  if (w[0] != "set") return {};
  bool exported = false;
  size_t i = 1;
  for (; i < w.size() && w[i].starts_with('-'); ++i) {
    const std::string& f = w[i];
    if (f == "--export") exported = true;
    else if (f == "--erase" || f == "--query" || f == "--unexport" || f == "--names") return {};
    else if (!f.starts_with("--")) {
      if (f.find_first_of("equn") != std::string::npos) return {};
      if (f.find('x') != std::string::npos) exported = true;
    }
  }
  if (!exported || i >= w.size() || !isName(w[i])) return {};
  std::string value;
  for (size_t v = i + 1; v < w.size(); ++v) value += (v > i + 1 ? " " : "") + w[v];
  return {{w[i], std::move(value)}};
}

bool isFunctionHeader(const Words& w) {
  if (w.size() == 2 && w[0] == "function") return true;
  if (w.size() == 1 && w[0].size() > 2 && w[0].ends_with("()")) return true;
  return w.size() == 2 && w[1] == "()";
}

// Brace blocks of sh: a stack of "is a function body" flags.
struct posixBlocks {
  std::vector<bool> stack;
  bool pendingFunction = false;  // `f()` on its own line, `{` on the next

  bool inFunction() const { return std::find(stack.begin(), stack.end(), true) != stack.end(); }

  // Splits the command at bare braces; gives the part that runs at the level in effect.
  void command(const Words& words, int line, std::vector<shellSetting>& out) {
    Words part;
    for (const auto& word : words) {
      if (word == "{") {
        stack.push_back(pendingFunction || isFunctionHeader(part));
        pendingFunction = false;
        part.clear();
      } else if (word == "}") {
        flush(part, line, out);
        if (!stack.empty()) stack.pop_back();
      } else {
        part.push_back(word);
      }
    }
    flush(part, line, out);
  }

  void flush(Words& part, int line, std::vector<shellSetting>& out) {
    if (part.empty()) return;
    pendingFunction = isFunctionHeader(part);
    if (!inFunction())
      for (auto& a : posixNames(part)) out.push_back({std::move(a.name), line, std::move(a.value)});
    part.clear();
  }
};

// fish blocks all close with `end`; only function bodies hide what they set.
struct fishBlocks {
  std::vector<bool> stack;

  void command(Words words, int line, std::vector<shellSetting>& out) {
    dropLeading(words, {"and", "or"});
    if (words.empty()) return;
    const std::string& head = words[0];
    if (head == "end") {
      if (!stack.empty()) stack.pop_back();
      return;
    }
    const bool opens = head == "function" || head == "if" || head == "while" || head == "for" ||
                       head == "switch" || head == "begin";
    if (opens) stack.push_back(head == "function");
    if (head == "function" || std::find(stack.begin(), stack.end(), true) != stack.end()) return;
    if (head == "if" || head == "while") words.erase(words.begin());  // the condition runs here
    for (auto& a : fishNames(words)) out.push_back({std::move(a.name), line, std::move(a.value)});
  }
};

// `X=1` and, later, `export X`: the export carries the value given before.
void fillExportedValues(std::vector<shellSetting>& settings) {
  std::map<std::string, std::string> given;
  for (auto& s : settings) {
    if (s.Value) given[s.Name] = *s.Value;
    else if (auto it = given.find(s.Name); it != given.end()) s.Value = it->second;
  }
}

}  // namespace

std::vector<shellSetting> shellSettings(std::string_view text, shellDialect dialect) {
  if (dialect == shellDialect::powershell) return powershellSettings(text);
  std::vector<shellSetting> out;
  posixBlocks posix;
  fishBlocks fish;
  int line = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    ++line;
    for (auto& words : commandsOf(text.substr(start, end - start))) {
      if (dialect == shellDialect::fish) fish.command(std::move(words), line, out);
      else posix.command(words, line, out);
    }
    start = end + 1;
  }
  fillExportedValues(out);
  return out;
}

shellDialect shellDialectOf(std::string_view path) {
  if (path.ends_with(".fish")) return shellDialect::fish;
  return path.ends_with(".ps1") ? shellDialect::powershell : shellDialect::posix;
}

}  // namespace velto
