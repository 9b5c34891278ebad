#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <ostream>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

#include "formats/yaml/arena.hpp"
#include "formats/yaml/yaml.hpp"
#include "platform/memory.hpp"

namespace velto {

// ---- texts ----

void YamlText::assign(std::string_view text) {
  if (text.empty()) {
    bits_ = 0;
    return;
  }
  auto size = static_cast<std::uint32_t>(text.size());
  char* block = static_cast<char*>(::operator new(sizeof size + text.size()));
  std::memcpy(block, &size, sizeof size);
  std::memcpy(block + sizeof size, text.data(), text.size());
  bits_ = reinterpret_cast<std::uintptr_t>(block);
}

YamlText::YamlText(YamlText&& other) noexcept {
  if (other.ownsBlock()) bits_ = std::exchange(other.bits_, 0);
  else assign(other.view());
}

YamlText& YamlText::operator=(const YamlText& other) {
  if (this != &other) *this = other.view();
  return *this;
}

YamlText& YamlText::operator=(YamlText&& other) noexcept {
  if (this == &other) return *this;
  if (!other.ownsBlock()) return *this = other.view();
  release();
  bits_ = std::exchange(other.bits_, 0);
  return *this;
}

YamlText& YamlText::operator=(std::string_view text) {
  // The new text may be a part of the old one.
  std::uintptr_t old = bits_;
  bool owned = ownsBlock();
  assign(text);
  if (owned) ::operator delete(reinterpret_cast<char*>(old));
  return *this;
}

std::string operator+(const std::string& a, const YamlText& b) {
  std::string out = a;
  out += b.view();
  return out;
}
std::string operator+(const char* a, const YamlText& b) {
  std::string out = a;
  out += b.view();
  return out;
}
std::string operator+(const YamlText& a, const std::string& b) { return a.str() + b; }
std::string operator+(const YamlText& a, const char* b) { return a.str() + b; }
std::ostream& operator<<(std::ostream& out, const YamlText& text) { return out << text.view(); }

// ---- pointers ----

YamlNodePtr::YamlNodePtr(YamlNode* node) : node_(node) {
  if (node_) node_->count.refs.fetch_add(1, std::memory_order_relaxed);
}

YamlNodePtr::YamlNodePtr(const YamlNodePtr& other) : node_(other.node_) {
  if (node_) node_->count.refs.fetch_add(1, std::memory_order_relaxed);
}

void YamlNodePtr::reset() {
  YamlNode* node = std::exchange(node_, nullptr);
  if (!node || node->count.refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (YamlArena* arena = node->home.arena) {
    node->~YamlNode();
    arena->drop();
  } else {
    delete node;
  }
}

std::ostream& operator<<(std::ostream& out, const YamlNodePtr& node) { return out << static_cast<const void*>(node.get()); }

// ---- arena ----

YamlNode* YamlArena::node(YamlKind kind) {
  void* memory = allocate(sizeof(YamlNode), alignof(YamlNode));
  auto* n = new (memory) YamlNode();
  n->kind = kind;
  n->home.arena = this;
  ++made_;
  return n;
}

void YamlArena::setText(YamlText& field, std::string_view text) {
  field.clear();
  if (text.empty()) return;
  auto size = static_cast<std::uint32_t>(text.size());
  char* block = static_cast<char*>(allocate(sizeof size + text.size(), alignof(std::uint32_t)));
  std::memcpy(block, &size, sizeof size);
  std::memcpy(block + sizeof size, text.data(), text.size());
  field.bits_ = reinterpret_cast<std::uintptr_t>(block) | YamlText::arenaBit;
}

void* YamlArena::allocate(size_t bytes, size_t align) {
  auto at = reinterpret_cast<std::uintptr_t>(cur_);
  std::uintptr_t aligned = (at + align - 1) & ~(align - 1);
  if (cur_ && aligned + bytes <= reinterpret_cast<std::uintptr_t>(end_)) {
    cur_ = reinterpret_cast<char*>(aligned + bytes);
    return reinterpret_cast<void*>(aligned);
  }
  return grow(bytes, align);
}

// Chunks double up to the size of a huge page; from there on they are
// aligned to it and offered to the system as huge pages, since faulting in
// the memory of a large tree page by page costs as much as reading it.
void* YamlArena::grow(size_t bytes, size_t align) {
  constexpr size_t hugePage = size_t{2} << 20;
  size_t size = std::max(nextSize_, bytes + align + sizeof(Chunk));
  if (nextSize_ < hugePage) nextSize_ *= 2;
  size = (size + 4095) & ~size_t{4095};
  void* memory = alignedAlloc(size >= hugePage ? hugePage : 64, size);
  if (!memory) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  if (size >= hugePage) madvise(memory, size, MADV_HUGEPAGE);
#endif
  auto* chunk = static_cast<Chunk*>(memory);
  chunk->next = chunks_;
  chunks_ = chunk;
  cur_ = reinterpret_cast<char*>(chunk + 1);
  end_ = reinterpret_cast<char*>(chunk) + size;
  return allocate(bytes, align);
}

YamlArena::~YamlArena() {
  while (chunks_) alignedFree(std::exchange(chunks_, chunks_->next));
}

// ---- nodes made in code ----

namespace {

YamlNodePtr make(YamlKind kind) {
  auto* n = new YamlNode();
  n->kind = kind;
  return YamlNodePtr(n);
}

YamlNodePtr cloneInto(const YamlNodePtr& node, std::map<const YamlNode*, YamlNodePtr>& copies) {
  if (!node) return nullptr;
  YamlNodePtr copy(new YamlNode(*node));
  copies[node.get()] = copy;
  for (auto& child : copy->content) child = cloneInto(child, copies);
  if (copy->alias) {
    auto it = copies.find(copy->alias.get());
    if (it != copies.end()) copy->alias = it->second;
  }
  return copy;
}

}  // namespace

YamlNodePtr yamlScalar(std::string_view value, std::string_view tag, YamlStyle style) {
  auto n = make(YamlKind::Scalar);
  n->value = value;
  n->tag = tag;
  n->style = style;
  return n;
}

YamlNodePtr yamlMapping() { return make(YamlKind::Mapping); }
YamlNodePtr yamlSequence() { return make(YamlKind::Sequence); }

YamlNodePtr yamlDocument(YamlNodePtr root) {
  auto n = make(YamlKind::Document);
  if (root) n->content.push_back(std::move(root));
  return n;
}

YamlNodePtr yamlClone(const YamlNodePtr& node) {
  std::map<const YamlNode*, YamlNodePtr> copies;
  return cloneInto(node, copies);
}

YamlNodePtr rootOf(const YamlNodePtr& node) {
  if (node && node->kind == YamlKind::Document && !node->content.empty()) return node->content.front();
  return node;
}

}  // namespace velto
