#include "kelu/platform/worker_pool.hpp"

#include <sched.h>

#include <algorithm>
#include <system_error>
#include <utility>

namespace kelu {

std::size_t processor_count() {
    // The processors this process may run on: a process held to a few of the
    // machine's (by taskset or a container's cpuset) that made a thread for
    // each of them would only share its own among more threads.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        const int count = CPU_COUNT(&allowed);
        if (count > 0) return static_cast<std::size_t>(count);
    }
    return std::max<std::size_t>(std::thread::hardware_concurrency(), 1);
}

WorkerPool::WorkerPool(std::size_t workers, std::size_t capacity)
    : capacity_(std::max<std::size_t>(capacity, 1)),
      most_threads_(std::max<std::size_t>(workers, 1)) {
    threads_.reserve(most_threads_);
}

// Called with the lock held; the new thread waits for it to be let go.
bool WorkerPool::start_thread() {
    if (threads_.size() == most_threads_) return false;
    try {
        threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        return false;  // the threads started so far do the work
    }
    ++idle_;
    return true;
}

std::size_t WorkerPool::start_threads(std::size_t count) {
    const std::lock_guard lock(mutex_);
    while (threads_.size() < std::min(count, most_threads_) && start_thread()) {
    }
    return threads_.size();
}

std::size_t WorkerPool::threads() const {
    const std::lock_guard lock(mutex_);
    return threads_.size();
}

WorkerPool::~WorkerPool() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    task_ready_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void WorkerPool::run(std::function<void()>& task) {
    try {
        task();
    } catch (...) {
        const std::lock_guard lock(mutex_);
        if (!failure_) failure_ = std::current_exception();
    }
}

void WorkerPool::submit(std::function<void()> task) {
    {
        std::unique_lock lock(mutex_);
        if (threads_.empty() && !start_thread()) {
            lock.unlock();
            run(task);
            return;
        }
        room_or_idle_.wait(lock, [this] { return tasks_.size() < capacity_; });
        tasks_.push_back(std::move(task));
        if (tasks_.size() > idle_) start_thread();
    }
    task_ready_.notify_one();
}

void WorkerPool::wait() {
    std::unique_lock lock(mutex_);
    room_or_idle_.wait(lock, [this] { return tasks_.empty() && running_ == 0; });
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void WorkerPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        task_ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        if (tasks_.empty()) return;  // stopping, and nothing is left
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        --idle_;
        ++running_;
        lock.unlock();
        room_or_idle_.notify_all();
        run(task);
        task = nullptr;  // what the task held goes before it counts as done
        lock.lock();
        --running_;
        ++idle_;
        if (tasks_.empty() && running_ == 0) room_or_idle_.notify_all();
    }
}

}  // namespace kelu
