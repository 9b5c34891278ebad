#include "platform/files.hpp"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <random>
#include <thread>

#include "platform/files_shared.hpp"
#include "platform/reasons.hpp"
#include "platform/win32.hpp"
// After windows.h, which they need.
#include <aclapi.h>

namespace velto {

const char* const kPathSeparators = "/\\";

namespace {

// How long a write waits for a client that holds its target open.
constexpr std::chrono::milliseconds kBusyWait{2000};
constexpr std::chrono::milliseconds kBusyPause{50};

DWORD attributesOf(const std::string& path) { return ::GetFileAttributesW(widen(path).c_str()); }

bool isReparsePoint(const std::string& path) {
  const DWORD a = attributesOf(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

Result<std::string> readOpen(const std::string& path, bool noFollow) {
  const DWORD flags = noFollow ? FILE_FLAG_OPEN_REPARSE_POINT : FILE_ATTRIBUTE_NORMAL;
  OwnedHandle file(::CreateFileW(widen(path).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 flags, nullptr));
  if (!file.valid()) return windowsFileFailure(FileAction::Read, path, ::GetLastError());
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileInformationByHandle(file.get(), &info)) {
    if (noFollow && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return fileFailure(FileAction::Read, path, ELOOP);
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return fileFailure(FileAction::Read, path, EISDIR);
  }
  std::string out;
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(file.get(), buf, sizeof buf, &n, nullptr))
      return windowsFileFailure(FileAction::Read, path, ::GetLastError());
    if (n == 0) break;
    out.append(buf, n);
  }
  return out;
}

// The account running the program, as a security identifier.
std::vector<unsigned char> currentUserSid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  OwnedHandle owned(token);
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return {};
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
  const DWORD length = ::GetLengthSid(user->User.Sid);
  std::vector<unsigned char> sid(length);
  ::CopySid(length, sid.data(), user->User.Sid);
  return sid;
}

// Only the account running the program may open the file: one entry for it,
// nothing inherited from the folder. What 0600 is on Linux.
DWORD makeOwnerOnly(const std::string& path) {
  auto sid = currentUserSid();
  if (sid.empty()) return ERROR_ACCESS_DENIED;
  EXPLICIT_ACCESSW access{};
  access.grfAccessPermissions = GENERIC_ALL;
  access.grfAccessMode = SET_ACCESS;
  access.grfInheritance = NO_INHERITANCE;
  access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  access.Trustee.TrusteeType = TRUSTEE_IS_USER;
  access.Trustee.ptstrName = reinterpret_cast<LPWSTR>(sid.data());
  PACL acl = nullptr;
  if (DWORD rc = ::SetEntriesInAclW(1, &access, nullptr, &acl); rc != ERROR_SUCCESS) return rc;
  std::wstring wide = widen(path);
  const DWORD rc = ::SetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT,
                                           DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                           nullptr, nullptr, acl, nullptr);
  ::LocalFree(acl);
  return rc;
}

// Whether the file's access list is protected from its folder's and names no
// one but the account running the program.
bool isOwnerOnly(const std::string& path) {
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetNamedSecurityInfoW(widen(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &acl, nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  bool ownerOnly = acl && ::GetSecurityDescriptorControl(descriptor, &control, &revision) &&
                   (control & SE_DACL_PROTECTED) != 0;
  const auto sid = currentUserSid();
  for (DWORD i = 0; ownerOnly && i < acl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(acl, i, &ace) || static_cast<ACE_HEADER*>(ace)->AceType != ACCESS_ALLOWED_ACE_TYPE) {
      ownerOnly = false;
      break;
    }
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    ownerOnly = !sid.empty() && ::EqualSid(&allowed->SidStart, const_cast<unsigned char*>(sid.data()));
  }
  ::LocalFree(descriptor);
  return ownerOnly;
}

// The mode bits the file's attributes and access list stand for.
mode_t modeFromFile(const std::string& path, DWORD attributes) {
  const mode_t writable = (attributes & FILE_ATTRIBUTE_READONLY) ? 0 : 0222;
  const mode_t bits = static_cast<mode_t>(0444 | writable);
  return isOwnerOnly(path) ? static_cast<mode_t>(bits & 0700) : bits;
}

DWORD applyMode(const std::string& path, mode_t mode) {
  if ((mode & 0077) == 0)
    if (DWORD rc = makeOwnerOnly(path); rc != ERROR_SUCCESS) return rc;
  const std::wstring wide = widen(path);
  const DWORD a = ::GetFileAttributesW(wide.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return ::GetLastError();
  const DWORD wanted = (mode & 0200) ? (a & ~FILE_ATTRIBUTE_READONLY) : (a | FILE_ATTRIBUTE_READONLY);
  if (wanted != a && !::SetFileAttributesW(wide.c_str(), wanted)) return ::GetLastError();
  return ERROR_SUCCESS;
}

// Whether another program holds path open so that it cannot be replaced now.
bool heldByAnother(const std::string& path) {
  OwnedHandle probe(::CreateFileW(widen(path).c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  return !probe.valid() && ::GetLastError() == ERROR_SHARING_VIOLATION;
}

bool busy(DWORD code, const std::string& target) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION ||
         (code == ERROR_ACCESS_DENIED && heldByAnother(target));
}

// Renames tmp over target, waiting while a running client holds target open.
Status moveOver(const std::string& tmp, const std::string& target, const std::string& shown) {
  const auto deadline = std::chrono::steady_clock::now() + kBusyWait;
  for (;;) {
    if (::MoveFileExW(widen(tmp).c_str(), widen(target).c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return {};
    const DWORD code = ::GetLastError();
    if (!busy(code, target)) return windowsFileFailure(FileAction::Write, shown, code);
    if (std::chrono::steady_clock::now() >= deadline)
      return fail(shown + " 正被其他程序占用，请先退出该客户端再写入");
    std::this_thread::sleep_for(kBusyPause);
  }
}

std::string tempSuffix() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 random(std::random_device{}());
  std::string out(kTempSuffixLength, 'x');
  for (char& c : out) c = kLetters[random() % (sizeof kLetters - 1)];
  return out;
}

// A new temporary file beside target, open for writing; others may only read it,
// so a cleanup cannot remove it while the write holds it.
Result<std::pair<std::string, OwnedHandle>> createTemp(const std::string& target, const std::string& shown) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string tmp = target + std::string(kTempMark) + tempSuffix();
    OwnedHandle file(::CreateFileW(widen(tmp).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.valid()) return std::pair{std::move(tmp), std::move(file)};
    if (::GetLastError() != ERROR_FILE_EXISTS) return windowsFileFailure(FileAction::Write, shown, ::GetLastError());
  }
  return fileFailure(FileAction::Write, shown, EEXIST);
}

Status writeAll(HANDLE file, const std::string& data, const std::string& shown) {
  size_t done = 0;
  while (done < data.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 30));
    DWORD n = 0;
    if (!::WriteFile(file, data.data() + done, chunk, &n, nullptr))
      return windowsFileFailure(FileAction::Write, shown, ::GetLastError());
    done += n;
  }
  return {};
}

void sweep(const std::string& dir, int depth);

Status replaceFile(const std::string& target, const std::string& shown, const std::string& data, mode_t mode,
                   const BeforeRename& check = {}) {
  sweep(parentDir(target), 0);
  auto created = createTemp(target, shown);
  if (!created) return std::unexpected(created.error());
  auto& [tmp, file] = *created;
  auto abandon = [&](Status st) {
    file.reset();
    ::SetFileAttributesW(widen(tmp).c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileW(widen(tmp).c_str());
    return st;
  };
  if (auto st = writeAll(file.get(), data, shown); !st) return abandon(st);
  if (!::FlushFileBuffers(file.get())) return abandon(windowsFileFailure(FileAction::Sync, shown, ::GetLastError()));
  file.reset();  // a file still open cannot be renamed over the target
  if (DWORD rc = applyMode(tmp, mode); rc != ERROR_SUCCESS)
    return abandon(windowsFileFailure(FileAction::Write, shown, rc));
  if (check)
    if (auto st = check(target); !st) return abandon(st);
  if (auto st = moveOver(tmp, target, shown); !st) return abandon(st);
  return {};
}

Result<mode_t> modeFor(const std::string& target, const std::string& shown, mode_t newMode) {
  const DWORD a = attributesOf(target);
  if (a == INVALID_FILE_ATTRIBUTES) return newMode;
  if (a & FILE_ATTRIBUTE_DIRECTORY) return fileFailure(FileAction::Write, shown, EISDIR);
  return modeFromFile(target, a);
}

Result<bool> writeThroughLinks(const std::string& path, const std::string& data, mode_t newMode, bool secret,
                               const BeforeRename& check, bool forceMode = false) {
  const std::string target = finalTarget(path);
  auto mode = forceMode ? Result<mode_t>(newMode) : modeFor(target, path, newMode);
  if (!mode) return std::unexpected(mode.error());
  const bool tighten = secret && (*mode & 0066) != 0;
  if (auto st = replaceFile(target, path, data, tighten ? static_cast<mode_t>(0600) : *mode, check); !st)
    return std::unexpected(st.error());
  return tighten;
}

// Removes dir/name when it is a temporary file that no write holds open.
void removeIfLeftover(const std::string& path, DWORD attributes) {
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return;
  if (attributes & FILE_ATTRIBUTE_READONLY) ::SetFileAttributesW(widen(path).c_str(), FILE_ATTRIBUTE_NORMAL);
  ::DeleteFileW(widen(path).c_str());  // refused while a write has it open
}

// Calls visit(name, attributes) for every entry of dir but "." and "..".
template <class Visit>
void eachEntry(const std::string& dir, Visit visit) {
  WIN32_FIND_DATAW found;
  HANDLE search = ::FindFirstFileW(widen(joinPath(dir, "*")).c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") visit(narrow(name), found.dwFileAttributes);
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
}

void sweep(const std::string& dir, int depth) {
  eachEntry(dir, [&](const std::string& name, DWORD attributes) {
    const std::string path = joinPath(dir, name);
    if (isTempName(name)) {
      removeIfLeftover(path, attributes);
    } else if (depth > 0 && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
               !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      sweep(path, depth - 1);
    }
  });
}

}  // namespace

Result<std::string> readFile(const std::string& path) { return readOpen(path, false); }

Result<std::string> readFileNoFollow(const std::string& path) { return readOpen(path, true); }

bool fileExists(const std::string& path) { return !path.empty() && attributesOf(path) != INVALID_FILE_ATTRIBUTES; }

bool pathMissing(const std::string& path) {
  if (attributesOf(path) != INVALID_FILE_ATTRIBUTES) return false;
  const DWORD code = ::GetLastError();
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

bool isDirectory(const std::string& path) {
  const DWORD a = attributesOf(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

Result<bool> makeNewDir(const std::string& dir, mode_t) {
  if (::CreateDirectoryW(widen(dir).c_str(), nullptr)) return true;
  if (::GetLastError() == ERROR_ALREADY_EXISTS) return false;
  return windowsFileFailure(FileAction::MakeDir, dir, ::GetLastError());
}

EntryKind entryKind(const std::string& path) {
  const DWORD a = attributesOf(path);
  if (a == INVALID_FILE_ATTRIBUTES) return EntryKind::Missing;
  if (a & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::Link;
  return (a & FILE_ATTRIBUTE_DIRECTORY) ? EntryKind::Directory : EntryKind::Other;
}

Status createDirIfMissing(const std::string& dir, mode_t) {
  if (::CreateDirectoryW(widen(dir).c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS) return {};
  return windowsFileFailure(FileAction::MakeDir, dir, ::GetLastError());
}

std::string finalTarget(const std::string& path) {
  if (!isReparsePoint(path)) return path;
  OwnedHandle file(::CreateFileW(widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) return path;
  wchar_t buf[32768];
  const DWORD n = ::GetFinalPathNameByHandleW(file.get(), buf, 32768, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n == 0 || n >= 32768) return path;
  std::wstring full(buf, n);
  if (full.starts_with(L"\\\\?\\")) full.erase(0, 4);
  return forwardSlashes(narrow(full));
}

// Links on Windows need rights that ordinary accounts lack; the files they
// lead to are the user's own.
Status refuseForeignLink(const std::string&) { return {}; }

// MOVEFILE_WRITE_THROUGH makes each rename durable before it returns: there
// is no directory left to sync.
Status DirSyncs::syncAll() {
  dirs_.clear();
  return {};
}

Status writeFileAtomic(const std::string& path, const std::string& data, mode_t newMode, DirSyncs*,
                       const BeforeRename& check) {
  auto written = writeThroughLinks(path, data, newMode, false, check);
  if (!written) return std::unexpected(written.error());
  return {};
}

Status writeFileWithMode(const std::string& path, const std::string& data, mode_t mode, DirSyncs*) {
  if (isDirectory(finalTarget(path))) return fileFailure(FileAction::Write, path, EISDIR);
  auto written = writeThroughLinks(path, data, mode, false, {}, true);
  if (!written) return std::unexpected(written.error());
  return {};
}

Status setFileMode(const std::string& path, mode_t mode) {
  if (DWORD rc = applyMode(finalTarget(path), mode); rc != ERROR_SUCCESS)
    return windowsFileFailure(FileAction::Write, path, rc);
  return {};
}

std::optional<mode_t> fileModeOf(const std::string& path) {
  const std::string target = finalTarget(path);
  const DWORD a = attributesOf(target);
  if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
  return modeFromFile(target, a);
}

Result<bool> writeSecretFile(const std::string& path, const std::string& data, mode_t newMode, DirSyncs*,
                             const BeforeRename& check) {
  return writeThroughLinks(path, data, newMode, true, check);
}

Status writeFileNoFollow(const std::string& path, const std::string& data, mode_t newMode, DirSyncs*) {
  if (isReparsePoint(path)) return fileFailure(FileAction::Write, path, ELOOP);
  auto mode = modeFor(path, path, newMode);
  if (!mode) return std::unexpected(mode.error());
  return replaceFile(path, path, data, *mode);
}

void removeLeftoverTemps(const std::string& dir) { sweep(dir, kSweepDepth); }

bool isAbsolutePath(std::string_view path) {
  auto separator = [](char c) { return c == '/' || c == '\\'; };
  if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && separator(path[2]))
    return true;
  return path.size() >= 2 && separator(path[0]) && separator(path[1]);
}

std::string comparablePath(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    const char c = path[i] == '\\' ? '/' : path[i];
    const bool networkStart = i == 1 && out == "/";  // keeps the "//" of //server/share
    if (c == '/' && out.ends_with('/') && !networkStart) continue;
    out += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  if (out.size() > 3 && out.ends_with('/')) out.pop_back();
  return out;
}

Status removeFile(const std::string& path) {
  if (!::DeleteFileW(widen(path).c_str())) return windowsFileFailure(FileAction::Remove, path, ::GetLastError());
  return {};
}

std::vector<std::string> listDir(const std::string& dir) {
  std::vector<std::string> names;
  eachEntry(dir, [&](const std::string& name, DWORD) { names.push_back(name); });
  return names;
}

}  // namespace velto
