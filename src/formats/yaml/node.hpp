#pragma once
// The YAML node tree. Comments travel with the nodes they belong to so that a
// file can be read, edited in a few places and written back with the user's
// comments, key order and scalar styles intact.
//
// Nodes are shared through YamlNodePtr, a counted pointer. The reader puts
// all nodes and texts of one file into a single arena that lives as long as
// any of its nodes; nodes made in code live on their own. A tree, like any
// container, is used by one thread at a time.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velto {

struct YamlNode;
class YamlArena;

enum class YamlKind : std::uint8_t { Document, Sequence, Mapping, Scalar, Alias };

enum class YamlStyle : std::uint8_t { Plain, SingleQuoted, DoubleQuoted, Literal, Folded, Flow };

// A node's text in one word: empty, a block of its own, or a block in the
// arena of the node holding it. Copies and moves of an arena text make a
// block of their own, so a text never outlives the memory it points into.
class YamlText {
 public:
  YamlText() = default;
  explicit YamlText(std::string_view text) { assign(text); }
  YamlText(const YamlText& other) { assign(other.view()); }
  YamlText(YamlText&& other) noexcept;
  YamlText& operator=(const YamlText& other);
  YamlText& operator=(YamlText&& other) noexcept;
  YamlText& operator=(std::string_view text);
  YamlText& operator=(const std::string& text) { return *this = std::string_view(text); }
  YamlText& operator=(const char* text) { return *this = std::string_view(text); }
  ~YamlText() { release(); }

  std::size_t size() const { return bits_ ? *reinterpret_cast<const std::uint32_t*>(block()) : 0; }
  bool empty() const { return bits_ == 0; }
  const char* data() const { return bits_ ? block() + sizeof(std::uint32_t) : ""; }
  const char* begin() const { return data(); }
  const char* end() const { return data() + size(); }
  char front() const { return *data(); }
  char back() const { return data()[size() - 1]; }
  std::string_view view() const { return {data(), size()}; }
  std::string str() const { return std::string(view()); }
  operator std::string_view() const { return view(); }
  operator std::string() const { return str(); }
  bool starts_with(std::string_view prefix) const { return view().starts_with(prefix); }
  bool ends_with(std::string_view suffix) const { return view().ends_with(suffix); }
  void clear() {
    release();
    bits_ = 0;
  }

  friend bool operator==(const YamlText& a, const YamlText& b) { return a.view() == b.view(); }
  friend bool operator==(const YamlText& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const YamlText& a, const char* b) { return a.view() == std::string_view(b); }
  friend bool operator==(const YamlText& a, const std::string& b) { return a.view() == std::string_view(b); }

 private:
  friend class YamlArena;
  static constexpr std::uintptr_t arenaBit = 1;
  std::uintptr_t bits_ = 0;

  const char* block() const { return reinterpret_cast<const char*>(bits_ & ~arenaBit); }
  bool ownsBlock() const { return bits_ && !(bits_ & arenaBit); }
  void assign(std::string_view text);
  void release() {
    if (ownsBlock()) ::operator delete(const_cast<char*>(block()));
  }
};

std::string operator+(const std::string& a, const YamlText& b);
std::string operator+(const char* a, const YamlText& b);
std::string operator+(const YamlText& a, const std::string& b);
std::string operator+(const YamlText& a, const char* b);
std::ostream& operator<<(std::ostream& out, const YamlText& text);

// A counted pointer to a node; the node goes when its last pointer does.
class YamlNodePtr {
 public:
  YamlNodePtr() = default;
  YamlNodePtr(std::nullptr_t) {}
  // Takes a node that no pointer holds yet (made with new, or by an arena).
  explicit YamlNodePtr(YamlNode* node);
  YamlNodePtr(const YamlNodePtr& other);
  YamlNodePtr(YamlNodePtr&& other) noexcept : node_(std::exchange(other.node_, nullptr)) {}
  YamlNodePtr& operator=(YamlNodePtr other) noexcept {
    std::swap(node_, other.node_);
    return *this;
  }
  ~YamlNodePtr() {
    if (node_) reset();
  }

  YamlNode* get() const { return node_; }
  YamlNode& operator*() const { return *node_; }
  YamlNode* operator->() const { return node_; }
  explicit operator bool() const { return node_ != nullptr; }
  void reset();

  friend bool operator==(const YamlNodePtr& a, const YamlNodePtr& b) { return a.node_ == b.node_; }
  friend bool operator==(const YamlNodePtr& a, std::nullptr_t) { return a.node_ == nullptr; }

 private:
  YamlNode* node_ = nullptr;
};

std::ostream& operator<<(std::ostream& out, const YamlNodePtr& node);

namespace detail {

// Bookkeeping that belongs to one node in memory and is never copied with it.
struct YamlNodeCount {
  std::atomic<std::uint32_t> refs{0};
  YamlNodeCount() = default;
  YamlNodeCount(const YamlNodeCount&) {}
  YamlNodeCount& operator=(const YamlNodeCount&) { return *this; }
};
struct YamlNodeHome {
  YamlArena* arena = nullptr;
  YamlNodeHome() = default;
  explicit YamlNodeHome(YamlArena* a) : arena(a) {}
  YamlNodeHome(const YamlNodeHome&) {}
  YamlNodeHome& operator=(const YamlNodeHome&) { return *this; }
};

}  // namespace detail

struct YamlNode {
  YamlKind kind = YamlKind::Scalar;
  YamlStyle style = YamlStyle::Plain;  // Flow applies to collections only
  detail::YamlNodeCount count;
  int line = 0;    // 1-based; 0 for nodes made in code
  int column = 0;  // 1-based
  detail::YamlNodeHome home;
  YamlText tag;    // "" when resolved implicitly; "!!str", "!local" or a full tag URI
  YamlText value;  // scalar text; the alias name for aliases
  YamlText anchor;
  YamlNodePtr alias;  // target of an alias node
  std::vector<YamlNodePtr> content;
  // Comment texts. Head and foot comments hold whole lines, each ending in
  // "\n"; an empty line stands for a blank line kept in the file. The line
  // comment is one "# ..." text without a line break.
  YamlText headComment;
  YamlText lineComment;
  YamlText footComment;
};

YamlNodePtr yamlScalar(std::string_view value, std::string_view tag = "", YamlStyle style = YamlStyle::Plain);
YamlNodePtr yamlMapping();
YamlNodePtr yamlSequence();
YamlNodePtr yamlDocument(YamlNodePtr root);

// Deep copy; aliases inside the copy point at the copied anchors.
YamlNodePtr yamlClone(const YamlNodePtr& node);

}  // namespace velto
