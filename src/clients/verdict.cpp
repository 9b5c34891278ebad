#include "clients/verdict.hpp"

#include <algorithm>
#include <set>

#include "clients/managed_cache.hpp"
#include "platform/files.hpp"
#include "platform/session_env.hpp"

namespace velto {
namespace {

// Where the client reads, against where we wrote.
struct placeFacts {
  std::vector<std::string> read;            // the files it reads, main file first
  const foundOverride* decisive = nullptr;  // the setting of the location variable that decides where it reads
  bool moved = false;                       // it reads none of the files we wrote
  std::set<std::string> followed;           // location variables that our writes followed
  std::set<std::string> sessionWide;        // of those, the ones a session store sets alike
};

std::vector<std::string> readPathsOf(const Client& c, const std::string& home) {
  return c.ReadPaths ? c.ReadPaths(home) : c.Paths(home);
}

// The variables that this process has from a session store, so that programs
// started without a shell have them too.
std::set<std::string> sessionWide(const std::vector<foundOverride>& found) {
  std::set<std::string> names;
  for (const auto& s : found)
    if (fromSessionStore(s) && std::ranges::any_of(found, [&](const foundOverride& e) {
          return e.Source == kEnvironmentSource && e.Name == s.Name && e.Value == s.Value;
        }))
      names.insert(s.Name);
  return names;
}

// Asked while the client's environment is in effect; `written` and
// `followed` were worked out by this process's own variables.
placeFacts placeOf(const Client& c, const std::string& home, const std::vector<foundOverride>& found,
                   const clientEnvironment& env, const std::vector<std::string>& written, std::set<std::string> followed) {
  placeFacts p{readPathsOf(c, home), nullptr, false, std::move(followed)};
  for (const auto& o : c.Overrides)
    if (o.MovesConfig)
      if ((p.decisive = settingInEffect(found, env, o.Name))) break;
  p.sessionWide = sessionWide(found);
  p.moved = p.decisive && std::ranges::none_of(p.read, [&](const std::string& path) {
              return std::ranges::any_of(written, [&](const std::string& w) {
                return comparablePath(w) == comparablePath(path);
              });
            });
  return p;
}

std::string readsAt(const Client& c, const placeFacts& p) { return c.Name + " 会读 " + p.read.front(); }

// What a location variable does, for the one setting of it given.
remark locationRemark(const Client& c, const foundOverride& f, const placeFacts& p, bool readsOurs) {
  if (p.decisive && p.decisive->Name != f.Name)
    return {c.Name + " 读哪里由 " + p.decisive->Name + " 决定，这个变量不起作用", false};
  if (p.moved)
    return readsOurs ? remark{readsAt(c, p) + "，那里也有中转站的设置", false}
                     : remark{readsAt(c, p) + "，那里没有中转站的设置", true};
  if (f.Source == kEnvironmentSource && p.followed.contains(f.Name) && !p.sessionWide.contains(f.Name))
    return {"这里已按它写入 " + c.Name + " 的配置；不带这个变量启动的 " + c.Name + "（例如" + desktopStartExample() +
                "）仍会读默认位置的配置",
            true};
  return {c.Name + " 读的仍是这里写入的文件", false};
}

remark findingRemark(const Client& c, const std::string& home, const foundOverride& f, const placeFacts& p,
                     bool readsOurs) {
  const envOverride* o = overrideNamed(c, f.Name);
  remark r;
  if (!f.Value || !o) r = {c.Name + (f.MovesConfig ? " 会读那里的配置，而不是这里写入的文件" : " 会先用它，而不是这里写入的设置")};
  else if (o->MovesConfig) r = locationRemark(c, f, p, readsOurs);
  else if (o->Judge) r = o->Judge(home, *f.Value);
  else r = {c.Name + " 会先用它，而不是这里写入的设置"};
  r.Text = overrideSetting(f) + "：" + r.Text;
  return r;
}

std::set<std::string> followedLocations(const Client& c, const std::string& home) {
  std::set<std::string> names;
  for (const auto& o : c.Overrides)
    if (o.MovesConfig && pathsFollow(c, home, o.Name)) names.insert(o.Name);
  return names;
}

Result<clientConnection> connectionOf(const Client& c, const std::string& home) {
  if (!c.Connection) return fail(c.Name + " 不能测试");
  return c.Connection(home);
}

// The verdict with the connection asked only when `withConnection` is set or
// the client reads elsewhere (whether it finds the relay there decides what to say).
clientVerdict judge(const Client& c, const std::string& home, const std::vector<foundOverride>& found,
                    bool withConnection) {
  const clientEnvironment env = environmentOf(c, home, found);
  const std::vector<std::string> written = c.Paths(home);
  std::set<std::string> followed = followedLocations(c, home);
  ScopedClientEnvironment scope(env);
  const placeFacts place = placeOf(c, home, found, env, written, std::move(followed));
  clientVerdict v{fail("")};
  if (withConnection || place.moved) v.Connection = connectionOf(c, home);
  if (place.moved && !v.Connection)
    v.Connection = fail(readsAt(c, place) + "（来自 " + place.decisive->Name + "，" + overridePlace(*place.decisive) +
                        "），那里没有中转站的设置");
  for (const auto& f : found) v.Remarks.add(findingRemark(c, home, f, place, v.Connection.has_value()));
  clientRemarks own = remarksCached(c, home, env, place.read);
  for (auto& w : own.Warnings) v.Remarks.Warnings.push_back(std::move(w));
  for (auto& n : own.Notes) v.Remarks.Notes.push_back(std::move(n));
  return v;
}

}  // namespace

clientVerdict verdictOf(const Client& c, const std::string& home) { return judge(c, home, findOverrides(c, home), true); }

clientRemarks remarksOf(const Client& c, const std::string& home, const std::vector<foundOverride>& found) {
  return judge(c, home, found, false).Remarks;
}

clientFindings findingsOf(const Client& c, const std::string& home) {
  clientFindings f{findOverrides(c, home), {}};
  f.Remarks = remarksOf(c, home, f.Overrides);
  return f;
}

}  // namespace velto
