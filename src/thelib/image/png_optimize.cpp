#include "thelib/image/png_optimize.hpp"

#include <libdeflate.h>
#include <sys/stat.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "thelib/base/read_file.hpp"
#include "thelib/fs/atomic_write.hpp"
#include "thelib/image/png_chunks.hpp"
#include "thelib/image/png_decode.hpp"
#include "thelib/image/png_filters.hpp"
#include "thelib/image/png_reduce.hpp"
#include "thelib/image/png_write.hpp"

namespace qm::png_optimize {

namespace {

constexpr int kFinalLevel = 11;
constexpr int kTrialLevel = 4;  // fast evaluation: ranks the trials only
constexpr size_t kExactTrialBytes = 64 << 10;  // trials this small are ranked at the final level

struct CompressorFree {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

using Compressor = std::unique_ptr<libdeflate_compressor, CompressorFree>;

Compressor compressor(int level) {
    Compressor c(libdeflate_alloc_compressor(level));
    if (!c) throw std::bad_alloc();
    return c;
}

std::string zlib_compress(const uint8_t* data, size_t size, int level) {
    Compressor c = compressor(level);
    Bytes out(libdeflate_zlib_compress_bound(c.get(), size));
    size_t n = libdeflate_zlib_compress(c.get(), data, size, out.data.get(), out.size);
    return std::string(reinterpret_cast<const char*>(out.data.get()), n);
}

std::string zlib_compress(const Bytes& data, int level) { return zlib_compress(data.data.get(), data.size, level); }

size_t overhead(const Format& f) {
    if (f.colour != kPalette) return f.key ? 12 + (f.colour == kGrey ? 2 : 6) : 0;
    size_t trns = 0;
    for (size_t i = 0; i < f.palette.size(); ++i) {
        if ((f.palette[i] >> 24) != 255) trns = i + 1;
    }
    return 12 + f.palette.size() * 3 + (trns ? 12 + trns : 0);
}

// What one worker thread reuses from one segment of the trials to the next.
struct TrialScratch {
    Compressor fast = compressor(kTrialLevel);
    Bytes filtered{kSegmentBytes + (64 << 10)}, deflated{kSegmentBytes + (64 << 10)};
};

// One segment of rows of one form with one strategy, and its fast size.
struct Task {
    size_t format;
    uint32_t segment;
    Strategy strategy;
    size_t size = 0;
};

// Every task's size on the worker pool; the threads' buffers are given back
// on return, before the final compression.
template <class Size>
void measure(std::vector<Task>& tasks, const Size& size_of) {
    tbb::enumerable_thread_specific<TrialScratch> scratch;
    tbb::parallel_for(size_t(0), tasks.size(), [&](size_t i) { tasks[i].size = size_of(tasks[i], scratch.local()); });
}

template <class P>
Result<std::string> optimise(const Parsed& in, Pixels<P> img) {
    const Extras extras = read_extras<P>(in, palette_of<P>(in));
    std::vector<Format> formats = candidates(in, img, extras);
    std::vector<std::vector<uint8_t>> packed(formats.size());
    tbb::parallel_for(size_t(0), formats.size(), [&](size_t i) { packed[i] = pack(img, formats[i]); });
    const uint32_t width = img.width, height = img.height;
    img.px = std::vector<P>();  // the packed forms are all that is needed from here on
    auto stride_of = [&](size_t f) { return row_bytes(width, channels_of(formats[f].colour), formats[f].depth); };
    auto bpp_of = [&](size_t f) { return filter_bpp(channels_of(formats[f].colour), formats[f].depth); };
    auto filtered = [&](size_t f, const std::vector<Strategy>& plan) {
        return filter_image(packed[f], stride_of(f), height, bpp_of(f), plan);
    };
    constexpr size_t kCount = std::size(kStrategies);
    // Small images are ranked by their final compression itself, which then
    // needs no second run.
    const bool exact = [&] {
        for (const auto& p : packed) {
            if (p.size() + height > kExactTrialBytes) return false;
        }
        return true;
    }();
    if (exact) {
        std::vector<std::string> compressed(formats.size() * kCount);
        tbb::parallel_for(size_t(0), compressed.size(), [&](size_t i) {
            compressed[i] = zlib_compress(filtered(i / kCount, {kStrategies[i % kCount]}), kFinalLevel);
        });
        size_t best = 0;
        for (size_t i = 1; i < compressed.size(); ++i) {
            if (compressed[i].size() + overhead(formats[i / kCount]) <
                compressed[best].size() + overhead(formats[best / kCount])) {
                best = i;
            }
        }
        return assemble(in, formats[best / kCount], extras, compressed[best], width, height);
    }
    // Larger images are ranked by a fast compression of each segment of rows
    // with each strategy, every pair a task of its own (no trial is held
    // whole). Each segment then keeps the strategy that did best on it, and
    // each form is worth the sum of its segments' best sizes; the winning
    // form's plan is filtered again and compressed at the final level.
    std::vector<Task> tasks;
    for (size_t f = 0; f < formats.size(); ++f) {
        const uint32_t step = rows_per_segment(stride_of(f));
        for (uint32_t k = 0; k * step < height; ++k) {
            for (Strategy s : kStrategies) tasks.push_back({f, k, s});
        }
    }
    measure(tasks, [&](const Task& task, TrialScratch& s) {
        const size_t stride = stride_of(task.format);
        const uint32_t step = rows_per_segment(stride);
        const uint32_t y0 = task.segment * step, y1 = std::min(height, y0 + step);
        const size_t size = size_t(y1 - y0) * (stride + 1);
        if (s.filtered.size < size) s.filtered = Bytes(size);
        const size_t bound = libdeflate_deflate_compress_bound(s.fast.get(), size);
        if (s.deflated.size < bound) s.deflated = Bytes(bound);
        filter_rows(packed[task.format].data(), stride, y0, y1, bpp_of(task.format), task.strategy, s.filtered.data.get());
        return libdeflate_deflate_compress(s.fast.get(), s.filtered.data.get(), size, s.deflated.data.get(), s.deflated.size);
    });
    std::vector<std::vector<Strategy>> plans(formats.size());
    std::vector<size_t> sizes(formats.size());
    for (size_t i = 0; i < tasks.size(); i += kCount) {  // the strategies of one segment
        const Task* best = std::min_element(&tasks[i], &tasks[i] + kCount,
                                            [](const Task& a, const Task& b) { return a.size < b.size; });
        plans[best->format].push_back(best->strategy);
        sizes[best->format] += best->size;
    }
    size_t best = 0;
    for (size_t f = 1; f < formats.size(); ++f) {
        if (sizes[f] + overhead(formats[f]) < sizes[best] + overhead(formats[best])) best = f;
    }
    return assemble(in, formats[best], extras, zlib_compress(filtered(best, plans[best]), kFinalLevel), width, height);
}

template <class P>
Result<std::string> run(Parsed& in) {
    QM_TRY(Pixels<P> img, decode<P>(in));
    // An animated file keeps its own form (its frames are stored in it): its
    // chunks are written back as they are, the default image decoded only to
    // check it.
    if (in.find("acTL")) {
        if (in.header.interlace) return fail("Interlaced animated PNG files are not supported");
        return assemble_unchanged(in);
    }
    in.idat = std::string();  // decoded: the pixels are all that is needed from here on
    if constexpr (sizeof(P) == 8) {
        const Extras probe = read_extras<P>(in, {});
        if (reducible_to_8(img, probe)) {
            Pixels<uint32_t> narrow = to_8(img);
            img.px = std::vector<P>();
            return optimise(in, std::move(narrow));
        }
    }
    return optimise(in, std::move(img));
}

}  // namespace

Result<std::string> optimize_bytes(std::span<const uint8_t> png) {
    try {
        QM_TRY(Parsed in, parse(png));
        return in.header.depth == 16 ? run<uint64_t>(in) : run<uint32_t>(in);
    } catch (const std::bad_alloc&) {
        return fail("Out of memory while optimising the PNG file");
    }
}

Status optimize_file(const std::string& input, const std::string& output) {
    QM_TRY(OpenedFile file, open_regular_file(input, kImageFile));
    // The times as they were before this read touched the access time.
    const struct stat st = file.st;
    const FileTimes times{st.st_atim, st.st_mtim};
    QM_TRY(std::string bytes, read_opened_file(file, input, kImageFile));
    QM_TRY(std::string optimised, optimize_bytes({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}));
    // Never larger than the input: when no form is smaller, its bytes stay.
    const bool kept = optimised.size() >= bytes.size();
    struct stat out {};
    if (kept && ::stat(output.c_str(), &out) == 0 && out.st_dev == st.st_dev && out.st_ino == st.st_ino) {
        const struct timespec both[2] = {st.st_atim, st.st_mtim};
        ::futimens(file.fd.get(), both);  // best effort: only the reading touched it
        return {};
    }
    return replace_file_atomic(
        output, st.st_mode & 07777, [&](int fd) { return write_all(fd, kept ? bytes : optimised); }, times);
}

}  // namespace qm::png_optimize
