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

// The processors this process may run on (the threads the system offers when
// it cannot say), at least 1.
std::size_t processor_count();

class WorkerPool {
public:
    // Up to `workers` threads (at least 1), started as tasks arrive: a task
    // that no idle thread is left to take starts another, so a little work
    // costs few threads. submit waits while `capacity` tasks (at least 1) are
    // waiting. When no thread can be started at all, tasks run in submit itself.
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
    // Starts threads now until `count` of them (at most `workers`) have
    // started, for tasks that each keep a thread for long; returns how many
    // have started: 0 when none could be, and tasks would run in submit.
    std::size_t start_threads(std::size_t count);
    // The threads started so far.
    std::size_t threads() const;

private:
    bool start_thread();
    void work();
    void run(std::function<void()>& task);

    mutable std::mutex mutex_;
    std::condition_variable task_ready_;    // workers wait for a task or the end
    std::condition_variable room_or_idle_;  // submit waits for room, wait() for idleness
    std::deque<std::function<void()>> tasks_;
    std::size_t capacity_;
    std::size_t most_threads_;
    std::size_t idle_ = 0;  // started threads not running a task
    std::size_t running_ = 0;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::vector<std::thread> threads_;
};

}  // namespace kelu
