#pragma once
// Independent pieces of one request's work spread over the machine's cores.
#include <cstddef>
#include <functional>

namespace velto {

// Calls each(i) once for every i below count, on as many threads as there are
// cores, the calling thread among them; in turn on the calling thread when no
// thread can be started. An exception thrown by a call is thrown here after
// all threads have finished.
void forEachInParallel(size_t count, const std::function<void(size_t)>& each);

}  // namespace velto
