#include "app/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace velto {

void forEachInParallel(size_t count, const std::function<void(size_t)>& each) {
  std::atomic<size_t> next{0};
  std::mutex failed;
  std::exception_ptr first;
  auto work = [&] {
    for (size_t i; (i = next++) < count;) {
      try {
        each(i);
      } catch (...) {
        std::lock_guard guard(failed);
        if (!first) first = std::current_exception();
      }
    }
  };
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  {
    std::vector<std::jthread> workers;
    try {
      for (size_t n = std::min(count, cores); n > 1; --n) workers.emplace_back(work);
    } catch (const std::system_error&) {
      // Fewer threads then; this one works too.
    }
    work();
  }
  if (first) std::rethrow_exception(first);
}

}  // namespace velto
