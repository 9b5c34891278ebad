// A request's clients written one after another while the Build of the
// client after them runs on another thread.
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "clients/locate.hpp"
#include "platform/memory.hpp"
#include "store/store.hpp"

namespace velto {

namespace {

// One client is built ahead of the write in progress: its Build overlaps the
// durable writes before it, and besides the write in progress only its file
// map and the trees of its Build are in memory. A Build of a large catalogue
// can take tens of megabytes, so two at once would double the peak.
constexpr size_t kBuildsAhead = 1;

// A client's write made ready: its file map and the Params it was built
// with, held until the write is done.
struct Prepared {
  PreparedWrite write;
  std::shared_ptr<const Params> params;
};

// The job's own Params, or one made for it now.
std::shared_ptr<const Params> paramsFor(const WriteJob& job) {
  if (job.params) return std::shared_ptr<const Params>(std::shared_ptr<const Params>(), job.params);
  return job.makeParams();
}

Prepared prepare(const WriteJob& job, const std::string& home) {
  auto params = paramsFor(job);
  return {prepareWrite(*job.client, *params, home), std::move(params)};
}

// The prepared writes by position, filled ahead by a worker and taken by the
// writer in order. The worker stays at most `ahead` writes in front of the
// writer: a file map can be as large as the catalogue many times over.
class PreparedSlots {
 public:
  PreparedSlots(size_t count, size_t ahead) : slots_(count), errors_(count), ahead_(ahead) {}

  // Waits until slot i is within reach of the writer; false once the writer
  // has finished, so that nothing is prepared for nobody.
  bool awaitTurn(size_t i) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return finished_ || i < taken_ + ahead_; });
    return !finished_;
  }

  // The writer is done, or gone with an exception.
  void finish() {
    {
      std::lock_guard guard(mutex_);
      finished_ = true;
    }
    room_.notify_all();
  }

  void put(size_t i, Prepared prepared) {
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
  // on the writer's thread, as it would have been without the worker.
  Prepared take(size_t i) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return slots_[i].has_value() || errors_[i]; });
    return takeLocked(i);
  }

  // Slot i when it is ready, without waiting.
  std::optional<Prepared> takeIfReady(size_t i) {
    std::lock_guard lock(mutex_);
    if (!slots_[i] && !errors_[i]) return std::nullopt;
    return takeLocked(i);
  }

 private:
  Prepared takeLocked(size_t i) {
    if (!slots_[i]) std::rethrow_exception(errors_[i]);
    Prepared prepared = std::move(*slots_[i]);
    slots_[i].reset();
    taken_ = i + 1;
    room_.notify_all();
    return prepared;
  }

  std::mutex mutex_;
  std::condition_variable ready_, room_;
  std::vector<std::optional<Prepared>> slots_;
  std::vector<std::exception_ptr> errors_;
  const size_t ahead_;
  size_t taken_ = 0;
  bool finished_ = false;
};

}  // namespace

std::vector<WriteOutcome> writeClients(const std::vector<WriteJob>& jobs) {
  const std::string home = homeDir();
  std::vector<WriteOutcome> outcomes(jobs.size(), WriteOutcome{std::unexpected(Error{}), {}, {}});
  PreparedSlots slots(jobs.size(), kBuildsAhead);
  std::atomic<size_t> next{0};
  auto prepareAhead = [&] {
    for (size_t i; (i = next++) < jobs.size() && slots.awaitTurn(i);) {
      try {
        slots.put(i, prepare(jobs[i], home));
      } catch (...) {
        slots.fail(i, std::current_exception());
      }
    }
  };
  std::jthread worker;
  try {
    if (jobs.size() > 1) worker = std::jthread(prepareAhead);
  } catch (const std::system_error&) {
    // Without it, each client is prepared here in turn.
  }
  // Ends before the worker is joined, whichever way the writer leaves.
  struct Finish {
    PreparedSlots& slots;
    ~Finish() { slots.finish(); }
  } finish{slots};
  auto prepared = [&](size_t i) { return worker.joinable() ? slots.take(i) : prepare(jobs[i], home); };
  // No Build is waited for under the lock: it is let go when the next
  // client's Build is not ready yet.
  auto readyAhead = [&](size_t i) {
    return !worker.joinable() || i == jobs.size() ? std::nullopt : slots.takeIfReady(i);
  };
  for (size_t i = 0; i < jobs.size();) {
    std::optional<Prepared> job = prepared(i);
    auto lock = lockWrites();
    if (!lock) {
      for (; i < jobs.size(); ++i) outcomes[i].applied = std::unexpected(lock.error());
      break;
    }
    AppliedStates records;
    std::vector<size_t> recorded;
    for (; job; job = readyAhead(++i)) {
      WriteOutcome& o = outcomes[i];
      o.applied = commitWrite(*jobs[i].client, *job->params, home, std::move(job->write), &o.madePrivate, *lock);
      // The client's texts and trees go back to the system before the next
      // Build grows into new pages beside them.
      job.reset();
      giveBackFreeMemory();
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
