#include "platform/sha256.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#if defined(__APPLE__)
#include <sys/random.h>
#endif

namespace velto {

Result<std::string> randomBytes(size_t count) {
  std::string bytes(count, '\0');
  if (count > 256 || ::getentropy(bytes.data(), count) != 0)
    return fail(std::string("读取系统随机数失败：") + std::strerror(count > 256 ? EINVAL : errno));
  return bytes;
}

}  // namespace velto
