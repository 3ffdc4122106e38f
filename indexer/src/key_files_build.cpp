#include "kelu/indexer/key_files_build.hpp"

#include <charconv>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "kelu/indexer/fst_builder.hpp"
#include "kelu/indexer/index_files.hpp"
#include "kelu/platform/worker_pool.hpp"

namespace kelu::indexer {
namespace {

// The pool sorts shards ahead of the key map builder while those it has taken
// on, and not yet handed to the builder, hold at most this share of all
// records, and always at least the next shard: a large shard takes longer to
// sort than to build, so it must be started well before the builder needs it.
constexpr std::uint64_t records_ahead_share = 4;  // a quarter

char* put_decimal(char* p, std::uint64_t value) {
    return std::to_chars(p, p + 20, value).ptr;
}

}  // namespace

std::string postings_lines(const SortedKeyShard& shard, std::uint64_t first_id) {
    // Each line at most: a 20-digit id and LF; each ordinal a TAB and 10 digits.
    const std::size_t most = shard.size() * 21 + shard.ordinals.size() * 11;
    std::string out;
    out.resize_and_overwrite(most, [&](char* data, std::size_t) {
        char* p = data;
        for (std::size_t i = 0; i < shard.size(); ++i) {
            p = put_decimal(p, first_id + i);
            for (const std::uint32_t ordinal : shard.ordinals_of(i)) {
                *p++ = '\t';
                p = put_decimal(p, ordinal);
            }
            *p++ = '\n';
        }
        return static_cast<std::size_t>(p - data);
    });
    return out;
}

// What the threads share. Only the shards that hold records take part, in
// shard order; the p-th of them goes: sorted on the pool (`sorted`), taken by
// the map builder, which numbers its keys and hands the shard to the pool
// again for its postings lines (`lines`), which the writer takes in order.
// The builder asks for more sorts as it takes each shard, so the records of
// the shards sorted ahead stay within a bounded share of the whole.
struct KeyFilesBuild::State {
    struct Shard {
        std::shared_ptr<const SortedKeyShard> sorted;
        std::string lines;
        bool lines_ready = false;
    };

    explicit State(KeyMap map) : keys(std::move(map)) {
        for (std::size_t s = 0; s < key_shard_count; ++s) {
            if (keys.records(s) == 0) continue;
            used.push_back(s);
            records.push_back(keys.records(s));
            total_records += records.back();
        }
        shards.resize(used.size());
        records_ahead_limit = total_records / records_ahead_share;
        // Half the processors sort and make lines: the key map builder, which
        // all else waits for, the writer and its line makers take the rest, and
        // more sorters would only take the builder's turn and its cache.
        const std::size_t sorters = std::max<std::size_t>(processor_count() / 2, 1);
        pool.emplace(std::min(key_sort_threads(total_records), sorters), 4 * used.size() + 1);
    }

    // Runs a task on the pool; what escapes it stops the whole build.
    template <class Task>
    void submit(Task task) {
        pool->submit([this, task = std::move(task)]() mutable {
            try {
                task();
            } catch (...) {
                stop(std::current_exception());
            }
        });
    }

    void stop(std::exception_ptr failure) {
        {
            const std::lock_guard lock(mutex);
            if (!this->failure) this->failure = failure;
            stopping = true;
        }
        changed.notify_all();
    }

    // Hands the next shards to the pool for sorting, as far as the limit allows.
    void sort_ahead() {
        std::vector<std::size_t> due;
        {
            const std::lock_guard lock(mutex);
            while (next_sort < used.size() &&
                   (next_sort == next_built ||
                    records_ahead + records[next_sort] <= records_ahead_limit)) {
                records_ahead += records[next_sort];
                due.push_back(next_sort++);
            }
        }
        for (const std::size_t p : due) sort_shard(p);
    }

    void sort_shard(std::size_t p) {
        submit([this, p] {
            auto sorted = std::make_shared<const SortedKeyShard>(keys.take_sorted_shard(used[p]));
            bool last = false;
            {
                const std::lock_guard lock(mutex);
                shards[p].sorted = std::move(sorted);
                last = ++sorted_shards == used.size();
            }
            changed.notify_all();
            // Every shard has been taken: the records go, beside the builder.
            if (last) keys = KeyMap();
        });
    }

    void make_lines(std::size_t p, std::shared_ptr<const SortedKeyShard> sorted,
                    std::uint64_t first_id) {
        submit([this, p, sorted = std::move(sorted), first_id]() mutable {
            std::string lines = postings_lines(*sorted, first_id);
            sorted.reset();
            {
                const std::lock_guard lock(mutex);
                shards[p].lines = std::move(lines);
                shards[p].lines_ready = true;
            }
            changed.notify_all();
        });
    }

    // The p-th sorted shard, once there; nothing when the build stops.
    std::shared_ptr<const SortedKeyShard> wait_sorted(std::size_t p) {
        std::unique_lock lock(mutex);
        records_ahead -= records[p];
        next_built = p + 1;
        changed.wait(lock, [&] { return stopping || shards[p].sorted != nullptr; });
        if (stopping) return nullptr;
        return std::move(shards[p].sorted);
    }

    // The key map builder: every shard in order, its keys numbered from 0 on.
    Result<GrowableBytes> build_key_map() {
        FstBuilder builder;
        std::uint64_t id = 0;
        for (std::size_t p = 0; p < used.size(); ++p) {
            std::shared_ptr<const SortedKeyShard> shard = wait_sorted(p);
            if (!shard) return fail("the key map build was stopped");
            sort_ahead();
            make_lines(p, shard, id);
            for (std::size_t i = 0; i < shard->size(); ++i)
                KELU_TRY(builder.insert(shard->key(i), id++));
        }
        key_count = id;
        return std::move(builder).finish();
    }

    KeyMap keys;
    std::vector<std::size_t> used;       // the shards that hold records, in order
    std::vector<std::uint64_t> records;  // of each of them
    std::vector<Shard> shards;           // by position in used
    std::uint64_t total_records = 0;
    std::uint64_t key_count = 0;
    std::uint64_t records_ahead_limit = 0;
    std::size_t next_sort = 0;        // the next of them to hand to the pool
    std::size_t sorted_shards = 0;    // of them sorted so far
    std::size_t next_built = 0;       // the next of them the builder takes
    std::uint64_t records_ahead = 0;  // of the shards handed on and not yet taken
    std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    std::exception_ptr failure;
    Result<GrowableBytes> map = fail("the key map was not built");
    // Last, so that their threads end before what they use goes.
    std::optional<WorkerPool> pool;
    WorkerPool builder{1, 1};
};

KeyFilesBuild::KeyFilesBuild(KeyMap keys) : state_(std::make_unique<State>(std::move(keys))) {
    State& state = *state_;
    state.sort_ahead();
    state.builder.submit([&state] {
        try {
            state.map = state.build_key_map();
            if (!state.map) state.stop(nullptr);
        } catch (...) {
            state.stop(std::current_exception());
        }
    });
}

KeyFilesBuild::~KeyFilesBuild() {
    state_->stop(nullptr);
}

Status KeyFilesBuild::write_postings(BufferedFileWriter& writer) {
    State& state = *state_;
    for (std::size_t p = 0; p < state.used.size(); ++p) {
        std::string lines;
        {
            std::unique_lock lock(state.mutex);
            state.changed.wait(lock, [&] { return state.stopping || state.shards[p].lines_ready; });
            if (state.stopping) break;
            lines = std::move(state.shards[p].lines);
        }
        if (const Status written = writer.write(lines); !written) {
            state.stop(nullptr);
            return written;
        }
    }
    bool stopped = false;
    {
        const std::lock_guard lock(state.mutex);
        stopped = state.stopping;
    }
    // Stopped early: the builder's own failure says why.
    if (stopped) {
        KELU_TRY(finish());
        return fail("the key map build was stopped");
    }
    return writer.flush();
}

Result<KeyMapFile> KeyFilesBuild::finish() {
    State& state = *state_;
    state.builder.wait();
    {
        const std::lock_guard lock(state.mutex);
        if (state.failure) std::rethrow_exception(state.failure);
    }
    KELU_TRY_ASSIGN(GrowableBytes bytes, std::move(state.map));
    return KeyMapFile{state.key_count, std::move(bytes)};
}

Result<KeyFilesWritten> write_postings_and_key_map(const std::string& postings_path,
                                                   const std::string& key_map_path, KeyMap keys) {
    KeyFilesBuild build(std::move(keys));
    KELU_TRY_ASSIGN(BufferedFileWriter writer,
                    BufferedFileWriter::create(postings_path, line_buffer_size));
    KELU_TRY(build.write_postings(writer));
    KELU_TRY_ASSIGN(const KeyMapFile map, build.finish());
    KELU_TRY(write_file(key_map_path, map.bytes.view()));
    return KeyFilesWritten{map.keys, map.bytes.size()};
}

}  // namespace kelu::indexer
