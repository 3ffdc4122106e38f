#include "kelu/platform/mapped_file.hpp"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <mutex>
#include <utility>

#include "kelu/platform/system_error.hpp"

namespace kelu {
namespace {

// The mappings that carry a shrink report, read by the SIGBUS handler. A slot
// is taken by setting `begin` last and given back by clearing it first, so the
// handler, which only loads lock-free atomics, never sees half a slot.
struct GuardedRange {
    std::atomic<const char*> begin{nullptr};
    std::atomic<std::size_t> size{0};
    std::atomic<const std::string*> report{nullptr};
};
constexpr std::size_t max_guarded_ranges = 16;
std::array<GuardedRange, max_guarded_ranges> guarded_ranges;

void on_bus_error(int number, siginfo_t* info, void*) {
    const auto* at = static_cast<const char*>(info->si_addr);
    for (const GuardedRange& range : guarded_ranges) {
        const char* begin = range.begin.load();
        const std::string* report = range.report.load();
        if (begin == nullptr || report == nullptr) continue;
        if (at >= begin && static_cast<std::size_t>(at - begin) < range.size.load()) {
            std::size_t written = 0;
            while (written < report->size()) {
                const ssize_t put = ::write(2, report->data() + written, report->size() - written);
                if (put <= 0) break;
                written += static_cast<std::size_t>(put);
            }
            ::_exit(1);
        }
    }
    // Not one of ours: the default action, once the read is tried again.
    ::signal(number, SIG_DFL);
}

void install_bus_error_handler() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action {};
        action.sa_sigaction = on_bus_error;
        action.sa_flags = SA_SIGINFO;
        ::sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, nullptr);
    });
}

// A free slot, taken for `report`; none when all are taken.
GuardedRange* reserve_range(const std::string* report) {
    for (GuardedRange& range : guarded_ranges) {
        const std::string* none = nullptr;
        if (range.report.compare_exchange_strong(none, report)) return &range;
    }
    return nullptr;
}

void arm_range(GuardedRange& range, const void* data, std::size_t size) {
    range.size.store(size);
    range.begin.store(static_cast<const char*>(data));
}

void release_range(const std::string* report) {
    for (GuardedRange& range : guarded_ranges) {
        if (range.report.load() != report) continue;
        range.begin.store(nullptr);
        range.size.store(0);
        range.report.store(nullptr);
    }
}

}  // namespace

Result<MappedFile> MappedFile::map(const ReadOnlyFile& file, std::string shrink_report) {
    if (file.size() == 0) return MappedFile(nullptr, 0, nullptr);
    if (file.size() > std::numeric_limits<std::size_t>::max())
        return std::unexpected(system_error("read", file.path(), EFBIG));
    const auto size = static_cast<std::size_t>(file.size());
    install_bus_error_handler();
    auto report = std::make_unique<const std::string>(std::move(shrink_report));
    // Every slot taken: the mapping would go unguarded, so it is not made.
    GuardedRange* range = reserve_range(report.get());
    if (range == nullptr) return std::unexpected(system_error("read", file.path(), EMFILE));
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.fd_.get(), 0);
    if (data == MAP_FAILED) {
        const int error = errno;
        release_range(report.get());
        return std::unexpected(system_error("read", file.path(), error));
    }
    arm_range(*range, data, size);
    return MappedFile(data, size, std::move(report));
}

void MappedFile::release() {
    if (report_) release_range(report_.get());
    if (data_ != nullptr) ::munmap(data_, size_);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      report_(std::move(other.report_)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        report_ = std::move(other.report_);
    }
    return *this;
}

MappedFile::~MappedFile() {
    release();
}

}  // namespace kelu
