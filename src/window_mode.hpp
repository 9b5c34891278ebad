#pragma once
// Window mode and server mode: the local service with the page.
#include "cli/options.hpp"

namespace velto {

// Serves the page until the window is closed (or, in server mode, forever);
// the process's exit status when it returns.
int runWindowMode(const Options& options);

}  // namespace velto
