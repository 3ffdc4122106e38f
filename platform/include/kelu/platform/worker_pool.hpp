// A fixed set of threads that run tasks handed to them, with a bound on the
// tasks waiting, so that whoever hands them over never runs far ahead.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kelu {

// The processor threads the system offers, at least 1.
std::size_t processor_count();

class WorkerPool {
public:
    // Starts `workers` threads (at least 1); submit waits while `capacity`
    // tasks (at least 1) are waiting. When no thread can be started, tasks
    // run in submit itself.
    WorkerPool(std::size_t workers, std::size_t capacity);
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    // Lets every submitted task finish, then ends the threads.
    ~WorkerPool();

    // Hands the task to a thread; tasks start in the order submitted, and may
    // run at the same time as each other.
    void submit(std::function<void()> task);
    // Returns once every task submitted so far has finished; the first
    // exception that escaped a task is thrown again here (once).
    void wait();
    // The threads started: 0 when none could be, and tasks run in submit.
    std::size_t threads() const { return threads_.size(); }

private:
    void work();
    void run(std::function<void()>& task);

    std::mutex mutex_;
    std::condition_variable task_ready_;    // workers wait for a task or the end
    std::condition_variable room_or_idle_;  // submit waits for room, wait() for idleness
    std::deque<std::function<void()>> tasks_;
    std::size_t capacity_;
    std::size_t running_ = 0;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::vector<std::thread> threads_;
};

}  // namespace kelu
