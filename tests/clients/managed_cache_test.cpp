#include "clients/managed_cache.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>

#include "support/temp_home.hpp"

using namespace velto;
using velto::testing::slurp;
using velto::testing::TempHome;

namespace {

// A client whose files say "yes" when it is managed, counting how often Managed reads them.
struct CountingClient {
  std::vector<std::string> paths;
  int reads = 0;

  Client client() {
    return {"cache-test", "Test", "CLI", [this](const std::string&) { return paths; },
            [](const std::string&) { return std::vector<std::string>{}; },
            [this](const std::string&) {
              ++reads;
              return slurp(paths.back()) == "yes";
            },
            [](const std::string&, const Params&) -> Result<FileMap> { return FileMap{}; }};
  }
  bool managed(const std::string& home) { return managedCached(client(), home, paths); }
};

// A client warning while its file says "warn", counting how often Remarks reads it.
struct WarningClient {
  std::string file;
  int reads = 0;

  std::vector<std::string> warnings(const std::string& home, const clientEnvironment& env = {}) {
    Client c{"warning-test", "Test", "CLI", [this](const std::string&) { return std::vector<std::string>{file}; },
             [](const std::string&) { return std::vector<std::string>{}; },
             [](const std::string&) { return false; },
             [](const std::string&, const Params&) -> Result<FileMap> { return FileMap{}; }};
    c.Remarks = [this](const std::string&) {
      ++reads;
      clientRemarks out;
      if (slurp(file) == "warn" || clientVariable("WARN_TEST") == "1") out.add({"警告"});
      return out;
    };
    return remarksCached(c, home, env, {file}).Warnings;
  }
};

timespec mtimeOf(const std::string& path) {
  struct stat st;
  ::stat(path.c_str(), &st);
  return st.st_mtim;
}

// Gives the file the modification time `t` but a different nanosecond.
void setMtimeNanos(const std::string& path, timespec t, long nanos) {
  t.tv_nsec = nanos;
  const timespec times[2] = {t, t};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

}  // namespace

TEST(ManagedCache, AnUnchangedFileIsReadOnceAndAnyChangeIsSeen) {
  TempHome t;
  const std::string file = t.write("c/config", "no!");
  CountingClient c{{t.path("c/other"), file}};
  EXPECT_FALSE(c.managed(t.home()));
  EXPECT_FALSE(c.managed(t.home()));
  EXPECT_EQ(c.reads, 1);

  // Rewritten in place, same size, same second: only the nanoseconds differ.
  const timespec before = mtimeOf(file);
  t.write("c/config", "yes");
  setMtimeNanos(file, before, (before.tv_nsec + 1) % 1'000'000'000);
  EXPECT_TRUE(c.managed(t.home()));
  EXPECT_EQ(c.reads, 2);

  // Replaced by rename with the same size and the very same times: another inode.
  const timespec now = mtimeOf(file);
  const std::string replacement = t.write("c/config.new", "no!");
  setMtimeNanos(replacement, now, now.tv_nsec);
  ASSERT_EQ(std::rename(replacement.c_str(), file.c_str()), 0);
  EXPECT_FALSE(c.managed(t.home()));
  EXPECT_EQ(c.reads, 3);

  // A file that appears among the paths, and another home.
  t.write("c/other", "");
  EXPECT_FALSE(c.managed(t.home()));
  EXPECT_EQ(c.reads, 4);
  EXPECT_FALSE(c.managed(t.home() + "/elsewhere"));
  EXPECT_EQ(c.reads, 5);
  EXPECT_FALSE(c.managed(t.home() + "/elsewhere"));
  EXPECT_EQ(c.reads, 5);
}

TEST(ManagedCache, WarningsAreReadOnceAndAChangeOfTheSameSizeIsSeen) {
  TempHome t;
  const std::string file = t.write("w/settings", "warn");
  WarningClient c{file};
  EXPECT_EQ(c.warnings(t.home()).size(), 1u);
  EXPECT_EQ(c.warnings(t.home()).size(), 1u);
  EXPECT_EQ(c.reads, 1);

  // Rewritten in place, same size, same second: only the nanoseconds differ.
  const timespec before = mtimeOf(file);
  t.write("w/settings", "calm");
  setMtimeNanos(file, before, (before.tv_nsec + 1) % 1'000'000'000);
  EXPECT_TRUE(c.warnings(t.home()).empty());
  EXPECT_TRUE(c.warnings(t.home()).empty());
  EXPECT_EQ(c.reads, 2);

  // Other variables where the client starts: asked again, with them in effect.
  EXPECT_EQ(c.warnings(t.home(), {{"WARN_TEST", "1"}}).size(), 1u);
  EXPECT_EQ(c.reads, 3);
  EXPECT_EQ(c.warnings(t.home(), {{"WARN_TEST", "1"}}).size(), 1u);
  EXPECT_EQ(c.reads, 3);
}
