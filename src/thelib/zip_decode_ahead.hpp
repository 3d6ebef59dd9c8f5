// ZIP entries decoded into memory on helper threads while earlier entries are
// being written. Only small entries of the slow methods (bzip2, LZMA,
// Deflate64) are worth it; the rest are streamed when their turn comes.
//
// An entry is read in the pieces the writer's copy reads it (`piece_bytes`),
// so what reading gave before a failure is exactly what copying would have
// written. Memory: the entries queued (each at most kMaxEntryBytes) and one
// arena per helper; the helpers wait blocked, never spinning.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "thelib/decompress_arena.hpp"
#include "thelib/zip_reader.hpp"

namespace qm::zip {

// Opening's refusal, or the content read before the entry's end or failure.
struct DecodedEntry {
    std::optional<ZipError> open_error;
    std::unique_ptr<uint8_t[]> content;
    size_t content_bytes = 0;
    std::optional<ZipError> read_error;
    bool gave_up = false;  // memory ran out: the entry is to be streamed instead
};

class DecodeAhead {
public:
    static constexpr uint64_t kMaxEntryBytes = uint64_t(1) << 20;

    struct Job;

    DecodeAhead(const ZipReader& reader, size_t piece_bytes);
    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;
    // Drops the work not begun and waits for the helpers.
    ~DecodeAhead();

    // Whether `entry` is decoded ahead (never while switched off for tests).
    static bool wanted(const ZipEntry& entry);
    static void switch_off_for_tests();

    // Queues the entry for a helper (started on first use; without one, the
    // entry is decoded by finish()).
    std::shared_ptr<Job> start(const ZipEntry& entry);
    // The entry decoded: waits for its helper, or decodes it on this thread
    // when no helper has begun it.
    DecodedEntry& finish(Job& job);

private:
    void start_helpers();
    void help();
    void decode(Job& job, decompress::Arena& arena) const;
    void read_whole(Job& job, decompress::Arena& arena) const;

    const ZipReader& reader_;
    size_t piece_bytes_;
    decompress::Arena own_arena_;  // for the entries finish() decodes itself
    std::mutex mutex_;
    std::condition_variable work_;  // a job queued, or stopping
    std::condition_variable done_;  // a job finished
    std::deque<std::shared_ptr<Job>> queue_;
    bool stopping_ = false;
    bool helpers_started_ = false;
    std::vector<std::thread> helpers_;
};

}  // namespace qm::zip
