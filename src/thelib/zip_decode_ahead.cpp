/*
 * Decodes queued entries into memory, each on whichever thread claims it first: a helper taking
 * from the front of the queue, or the caller in finish(). The mutex guards the queue and the
 * claim; decoding itself runs unlocked, since only the claiming thread touches the result until
 * the job is Done. start() and finish() use helpers_started_ and own_arena_ without the lock, so
 * both belong to one calling thread.
 */
#include "thelib/zip_decode_ahead.hpp"

#include <algorithm>
#include <atomic>
#include <new>
#include <span>
#include <system_error>

namespace qm::zip {

namespace {

// At most this many helpers, and one core left for the writer.
constexpr unsigned kMaxHelpers = 7;

std::atomic<bool> g_switched_off = false;

}  // namespace

// Keeps its own copy of the entry, so the caller's may go away while the job waits.
struct DecodeAhead::Job {
    explicit Job(const ZipEntry& e) : entry(e) {}
    enum class State { Queued, Running, Done };
    ZipEntry entry;
    State state = State::Queued;
    DecodedEntry result;
};

DecodeAhead::DecodeAhead(const ZipReader& reader, size_t piece_bytes) : reader_(reader), piece_bytes_(piece_bytes) {}

// A job already being decoded runs to its end before join() returns.
DecodeAhead::~DecodeAhead() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    work_.notify_all();
    for (std::thread& t : helpers_) t.join();
}

bool DecodeAhead::wanted(const ZipEntry& entry) {
    // ZIP method 9 is Deflate64, 12 is bzip2 and 14 is LZMA.
    bool slow_method = entry.method == 9 || entry.method == 12 || entry.method == 14;
    return slow_method && entry.size <= kMaxEntryBytes && !entry.is_dir() && !g_switched_off.load();
}

void DecodeAhead::switch_off_for_tests() { g_switched_off = true; }

std::shared_ptr<DecodeAhead::Job> DecodeAhead::start(const ZipEntry& entry) {
    auto job = std::make_shared<Job>(entry);
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(job);
    }
    if (!helpers_started_) start_helpers();
    work_.notify_one();
    return job;
}

void DecodeAhead::start_helpers() {
    helpers_started_ = true;
    unsigned cores = std::thread::hardware_concurrency();
    // 4 cores give 3 helpers and 16 give 7; one core, or an unknown count reported as 0, gives
    // none and leaves the decoding to finish().
    unsigned count = std::min(cores > 1 ? cores - 1 : 0u, kMaxHelpers);
    for (unsigned i = 0; i < count; ++i) {
        try {
            helpers_.emplace_back([this] { help(); });
        } catch (const std::system_error&) {
            break;  // fewer helpers; finish() decodes what none takes
        }
    }
}

void DecodeAhead::help() {
    decompress::Arena arena;
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        std::shared_ptr<Job> job = std::move(queue_.front());
        queue_.pop_front();
        job->state = Job::State::Running;
        lock.unlock();
        decode(*job, arena);
        lock.lock();
        job->state = Job::State::Done;
        done_.notify_all();
    }
}

// The result lives inside the job, so the caller must hold its shared_ptr for as long as it uses
// the reference.
DecodedEntry& DecodeAhead::finish(Job& job) {
    std::unique_lock lock(mutex_);
    if (job.state == Job::State::Queued) {
        // Its turn has come before a helper's: decoded here, at once.
        std::erase_if(queue_, [&](const std::shared_ptr<Job>& j) { return j.get() == &job; });
        job.state = Job::State::Running;
        lock.unlock();
        decode(job, own_arena_);
        // Needs no lock: the job has left the queue, so no helper can reach it.
        job.state = Job::State::Done;
        return job.result;
    }
    done_.wait(lock, [&] { return job.state == Job::State::Done; });
    return job.result;
}

void DecodeAhead::decode(Job& job, decompress::Arena& arena) const {
    try {
        read_whole(job, arena);
    } catch (const std::bad_alloc&) {
        // Drops what was read before memory ran out, so gave_up comes without content or errors.
        job.result = DecodedEntry{};
        job.result.gave_up = true;
    }
}

void DecodeAhead::read_whole(Job& job, decompress::Arena& arena) const {
    DecodedEntry& out = job.result;
    ZipResult<std::unique_ptr<EntryReader>> opened = reader_.open_entry(job.entry, arena);
    if (!opened.ok()) {
        out.open_error = std::move(opened).take_error();
        return;
    }
    // Reading asks for one byte past the declared size, to see content beyond it.
    size_t capacity = size_t(job.entry.size) + 1;
    out.content.reset(new uint8_t[capacity]);
    for (;;) {
        // With a declared size of 10 and pieces of 4, full reads ask for 4, 4 and 3 bytes, the
        // last including the extra byte.
        size_t want = std::min(piece_bytes_, capacity - out.content_bytes);
        ZipResult<size_t> got = opened.value()->read(std::span<uint8_t>(out.content.get() + out.content_bytes, want));
        if (!got.ok()) {
            out.read_error = std::move(got).take_error();
            return;
        }
        if (got.value() == 0) return;
        out.content_bytes += got.value();
    }
}

}  // namespace qm::zip
