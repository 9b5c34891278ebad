// A request's clients written one after another while the Builds of the
// clients after them run on other threads.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "clients/locate.hpp"
#include "store/store.hpp"

namespace velto {

namespace {

// The prepared writes by position, filled by the workers in any order and
// taken by the writer in order.
class PreparedSlots {
 public:
  explicit PreparedSlots(size_t count) : slots_(count), errors_(count) {}

  void put(size_t i, PreparedWrite prepared) {
    {
      std::lock_guard guard(mutex_);
      slots_[i] = std::move(prepared);
    }
    ready_.notify_all();
  }

  void fail(size_t i, std::exception_ptr error) {
    {
      std::lock_guard guard(mutex_);
      errors_[i] = error;
    }
    ready_.notify_all();
  }

  // Waits for slot i; an exception thrown while preparing it is thrown here,
  // on the writer's thread, as it would have been without the workers.
  PreparedWrite take(size_t i) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return slots_[i].has_value() || errors_[i]; });
    return takeLocked(i);
  }

  // Slot i when it is ready, without waiting.
  std::optional<PreparedWrite> takeIfReady(size_t i) {
    std::lock_guard lock(mutex_);
    if (!slots_[i] && !errors_[i]) return std::nullopt;
    return takeLocked(i);
  }

 private:
  PreparedWrite takeLocked(size_t i) {
    if (!slots_[i]) std::rethrow_exception(errors_[i]);
    PreparedWrite prepared = std::move(*slots_[i]);
    slots_[i].reset();
    return prepared;
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<std::optional<PreparedWrite>> slots_;
  std::vector<std::exception_ptr> errors_;
};

size_t workerCount(size_t jobs) {
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::min(jobs, cores);
}

}  // namespace

std::vector<WriteOutcome> writeClients(const std::vector<WriteJob>& jobs) {
  const std::string home = homeDir();
  std::vector<WriteOutcome> outcomes(jobs.size(), WriteOutcome{std::unexpected(Error{}), {}, {}});
  PreparedSlots slots(jobs.size());
  std::atomic<size_t> next{0};
  auto prepareAhead = [&] {
    for (size_t i; (i = next++) < jobs.size();) {
      try {
        slots.put(i, prepareWrite(*jobs[i].client, *jobs[i].params, home));
      } catch (...) {
        slots.fail(i, std::current_exception());
      }
    }
  };
  std::vector<std::jthread> workers;
  try {
    for (size_t n = jobs.size() < 2 ? 0 : workerCount(jobs.size()); n > 0; --n) workers.emplace_back(prepareAhead);
  } catch (const std::system_error&) {
    // Fewer workers then; with none, each client is prepared here in turn.
  }
  auto prepared = [&](size_t i) {
    return workers.empty() ? prepareWrite(*jobs[i].client, *jobs[i].params, home) : slots.take(i);
  };
  // No Build is waited for under the lock: it is let go when the next
  // client's Build is not ready yet.
  auto readyAhead = [&](size_t i) {
    return workers.empty() || i == jobs.size() ? std::nullopt : slots.takeIfReady(i);
  };
  for (size_t i = 0; i < jobs.size();) {
    std::optional<PreparedWrite> job = prepared(i);
    auto lock = lockWrites();
    if (!lock) {
      for (; i < jobs.size(); ++i) outcomes[i].applied = std::unexpected(lock.error());
      break;
    }
    AppliedStates records;
    std::vector<size_t> recorded;
    for (; job; job = readyAhead(++i)) {
      WriteOutcome& o = outcomes[i];
      o.applied = commitWrite(*jobs[i].client, *jobs[i].params, home, std::move(*job), &o.madePrivate, *lock);
      if (!o.applied) continue;
      records[jobs[i].client->ID] = *o.applied;
      recorded.push_back(i);
    }
    if (records.empty()) continue;
    if (auto st = recordApplied(records, *lock); !st)
      for (size_t r : recorded) outcomes[r].warning = "文件已写入，但写入记录没能保存：" + st.error().message;
    for (const auto& [id, record] : records) pruneBackups(id, *lock);
  }
  return outcomes;
}

}  // namespace velto
