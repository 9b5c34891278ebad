#include "platform/reasons.hpp"

#include <cerrno>
#include <cstring>

namespace velto {

namespace {

const char* missingReason(FileAction action) {
  switch (action) {
    case FileAction::Read:
    case FileAction::Remove: return "文件不存在";
    default: return "目录不存在";
  }
}

const char* verbOf(FileAction action) {
  switch (action) {
    case FileAction::Read: return "无法读取 ";
    case FileAction::Write: return "无法写入 ";
    case FileAction::Sync: return "无法把写入落到磁盘上 ";
    case FileAction::MakeDir: return "无法创建目录 ";
    case FileAction::Remove: return "无法删除 ";
    case FileAction::List: return "无法列出目录 ";
  }
  return "无法处理 ";
}

}  // namespace

std::string systemReason(int err, FileAction action) {
  switch (err) {
    case ENOENT: return missingReason(action);
    case EACCES:
    case EPERM: return "没有权限";
    case ENOSPC: return "磁盘已满";
#ifdef EDQUOT  // not in Windows' C runtime
    case EDQUOT: return "超出了磁盘配额";
#endif
    case EROFS: return "所在的文件系统是只读的";
    case EISDIR: return "这是一个目录，不是文件";
    case ENOTDIR: return "路径中有一段不是目录";
    case EEXIST: return "已经存在同名的文件";
    case EXDEV: return "不能跨文件系统移动";
    case EIO: return "磁盘读写出错";
    case ELOOP: return "路径里有符号链接，为安全起见不跟随";
    case ENAMETOOLONG: return "路径太长";
    case EMFILE:
    case ENFILE: return "同时打开的文件太多";
    case EBUSY:
    case ETXTBSY: return "文件正被占用";
    case ENOMEM: return "内存不足";
    case EFBIG: return "文件太大";
    case ENOTEMPTY: return "目录不是空的";
    case EINVAL: return "路径无效";
    case EAGAIN: return "系统资源暂时不够";
    case EADDRINUSE: return "端口已被占用";
    case EADDRNOTAVAIL: return "这个地址不可用";
    case ENOEXEC: return "不是可执行的程序";
    default: return "系统错误 " + std::to_string(err) + "（" + std::strerror(err) + "）";
  }
}

std::string fileFailureText(FileAction action, const std::string& path, int err) {
  return fileFailureText(action, path, systemReason(err, action));
}

std::string fileFailureText(FileAction action, const std::string& path, const std::string& reason) {
  return verbOf(action) + path + "：" + reason;
}

std::unexpected<Error> fileFailure(FileAction action, const std::string& path, int err) {
  return fail(fileFailureText(action, path, err));
}

}  // namespace velto
