#include "platform/sha256.hpp"

#include "platform/win32.hpp"
// After windows.h, which it needs.
#include <bcrypt.h>

namespace velto {

Result<std::string> randomBytes(size_t count) {
  std::string bytes(count, '\0');
  if (count > 256) return fail("读取系统随机数失败：" + windowsReason(ERROR_INVALID_PARAMETER));
  const NTSTATUS status = ::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(bytes.data()),
                                            static_cast<ULONG>(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status < 0) return fail("读取系统随机数失败：系统错误 " + std::to_string(static_cast<unsigned long>(status)));
  return bytes;
}

}  // namespace velto
