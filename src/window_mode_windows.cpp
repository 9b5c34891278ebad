#include <iostream>

#include "window_mode.hpp"

namespace velto {

// The local service is not built for Windows yet: only the command line is.
int runWindowMode(const Options&) {
  std::cerr << "Windows 版暂时没有网页界面，请使用命令行：velto-onboard help" << std::endl;
  return 1;
}

}  // namespace velto
