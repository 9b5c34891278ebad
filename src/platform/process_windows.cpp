#include "platform/process.hpp"

#include <algorithm>
#include <thread>

#include "platform/win32.hpp"

namespace velto {

namespace {

// One argument as the C runtime's parser reads it back: quoted when it has
// spaces or quotes, with the backslashes before a quote doubled.
std::wstring quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out.push_back(c);
  }
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

std::wstring commandLine(const std::vector<std::string>& argv) {
  std::wstring line;
  for (const auto& arg : argv) {
    if (!line.empty()) line.push_back(L' ');
    line += quoted(widen(arg));
  }
  return line;
}

std::unexpected<Error> startFailure(const std::string& program, DWORD code) {
  return fail("无法启动 " + program + "：" +
              (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? std::string("找不到这个程序")
                                                                             : windowsReason(code)));
}

// Starts argv with exactly the given handles inherited (none when empty).
Result<OwnedHandle> start(const std::vector<std::string>& argv, std::vector<HANDLE> inherited, STARTUPINFOW base) {
  std::wstring line = commandLine(argv);
  STARTUPINFOEXW info{};
  info.StartupInfo = base;
  info.StartupInfo.cb = inherited.empty() ? sizeof(STARTUPINFOW) : sizeof info;
  std::vector<unsigned char> attributes;
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW;
  if (!inherited.empty()) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    attributes.resize(size);
    info.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    if (!::InitializeProcThreadAttributeList(info.lpAttributeList, 1, 0, &size) ||
        !::UpdateProcThreadAttribute(info.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                     inherited.size() * sizeof(HANDLE), nullptr, nullptr))
      return startFailure(argv[0], ::GetLastError());
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }
  PROCESS_INFORMATION process{};
  const BOOL ok = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, inherited.empty() ? FALSE : TRUE, flags,
                                   nullptr, nullptr, &info.StartupInfo, &process);
  const DWORD code = ::GetLastError();
  if (info.lpAttributeList) ::DeleteProcThreadAttributeList(info.lpAttributeList);
  if (!ok) return startFailure(argv[0], code);
  ::CloseHandle(process.hThread);
  return OwnedHandle(process.hProcess);
}

// A pipe whose ends are inheritable only where the child needs them.
bool makePipe(OwnedHandle& read, OwnedHandle& write) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE r = nullptr, w = nullptr;
  if (!::CreatePipe(&r, &w, &inheritable, 0)) return false;
  read = OwnedHandle(r);
  write = OwnedHandle(w);
  return true;
}

}  // namespace

Status startDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) return fail("没有要启动的程序");
  STARTUPINFOW base{};
  auto process = start(argv, {}, base);
  if (!process) return std::unexpected(process.error());
  return {};
}

Result<std::string> runProgram(const std::vector<std::string>& argv, const std::string& input) {
  if (argv.empty()) return fail("没有要启动的程序");
  OwnedHandle inRead, inWrite, outRead, outWrite;
  if (!makePipe(inRead, inWrite) || !makePipe(outRead, outWrite)) return startFailure(argv[0], ::GetLastError());
  ::SetHandleInformation(inWrite.get(), HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(outRead.get(), HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW base{};
  base.dwFlags = STARTF_USESTDHANDLES;
  base.hStdInput = inRead.get();
  base.hStdOutput = outWrite.get();
  base.hStdError = nullptr;  // only the pipes cross to the child
  std::vector<HANDLE> inherited{inRead.get(), outWrite.get()};
  auto process = start(argv, inherited, base);
  inRead.reset();
  outWrite.reset();
  if (!process) return std::unexpected(process.error());
  // Feed stdin from a second thread so a program that writes before it reads cannot deadlock us.
  std::thread feeder([pipe = std::move(inWrite), &input]() mutable {
    size_t done = 0;
    while (done < input.size()) {
      DWORD n = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(input.size() - done, 1u << 20));
      if (!::WriteFile(pipe.get(), input.data() + done, chunk, &n, nullptr) || n == 0) break;
      done += n;
    }
  });
  std::string output;
  char buf[65536];
  DWORD n = 0;
  while (::ReadFile(outRead.get(), buf, sizeof buf, &n, nullptr) && n > 0) output.append(buf, n);
  feeder.join();
  ::WaitForSingleObject(process->get(), INFINITE);
  DWORD status = 0;
  ::GetExitCodeProcess(process->get(), &status);
  if (status != 0) return fail(argv[0] + " 以状态 " + std::to_string(status) + " 退出");
  return output;
}

}  // namespace velto
