/*
 * Filters log events by level and module, formats each one twice and writes it to a size-limited
 * file and to standard error. setup_logger opens the file, then hands the log library two
 * callbacks: one formats and writes, the other asks LevelSpec::allows. RotatingFile changes its
 * descriptor, path and byte count under one mutex; start_file replaces all three when a file is
 * first opened or has outgrown its limit, and then prunes older files.
 */
#include "app/logger.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "app/resource.hpp"
#include "thelib/base/debug_text.hpp"
#include "thelib/fs/atomic_write.hpp"

namespace qm::logger {

namespace fs = std::filesystem;

namespace {

// Case does not matter. For a bare word, nullopt makes parse_level_spec try it as a module name.
std::optional<log::Level> parse_level(std::string_view t) {
    std::string s(t);
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    if (s == "off") return log::Level::Off;
    if (s == "error") return log::Level::Error;
    if (s == "warn") return log::Level::Warn;
    if (s == "info") return log::Level::Info;
    if (s == "debug") return log::Level::Debug;
    if (s == "trace") return log::Level::Trace;
    return std::nullopt;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

bool valid_module(std::string_view m) {
    if (m.empty()) return false;
    for (char c : m) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':')) return false;
    }
    return true;
}

}  // namespace

// The longest module that equals the target, or is its parent at a "::" border, decides; without
// one the fallback does. With "info,project=warn,project::app=trace", project::app::actions gets
// trace, project::config gets warn and projector stays at info.
bool LevelSpec::allows(log::Level level, std::string_view target) const {
    log::Level limit = fallback;
    size_t best = 0;
    for (const auto& [module, lvl] : modules) {
        bool match = target == module ||
                     (target.size() > module.size() && target.substr(0, module.size()) == module &&
                      target.substr(module.size(), 2) == "::");
        // With >=, the later of two entries for the same module wins.
        if (match && module.size() >= best) {
            best = module.size();
            limit = lvl;
        }
    }
    return level != log::Level::Off && static_cast<int>(level) <= static_cast<int>(limit);
}

// A bare level sets the fallback, a bare module name means trace for that module, and one bad part
// rejects the whole text. Empty parts are skipped, so "info,,a=debug" is accepted, but a text with
// nothing else in it gives nullopt.
std::optional<LevelSpec> parse_level_spec(std::string_view text) {
    LevelSpec spec;
    bool any = false;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t comma = text.find(',', pos);
        std::string_view part = trim(text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
        // One past the end stops the loop; after a trailing comma pos equals the size, and one
        // last empty part is read.
        pos = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
        if (part.empty()) continue;
        size_t eq = part.find('=');
        if (eq == std::string_view::npos) {
            if (auto lvl = parse_level(part)) {
                spec.fallback = *lvl;
            } else if (valid_module(part)) {
                spec.modules.emplace_back(std::string(part), log::Level::Trace);
            } else {
                return std::nullopt;
            }
        } else {
            std::string_view module = trim(part.substr(0, eq));
            auto lvl = parse_level(trim(part.substr(eq + 1)));
            if (!lvl || !valid_module(module)) return std::nullopt;
            spec.modules.emplace_back(std::string(module), *lvl);
        }
        any = true;
    }
    if (!any) return std::nullopt;
    return spec;
}

std::string format_file_line(std::chrono::system_clock::time_point when, log::Level level,
                             std::string_view target, std::string_view message) {
    using namespace std::chrono;
    auto secs = time_point_cast<seconds>(when);
    // The cast rounds toward zero, so a time before 1970 can land after `when`. Stepping back a
    // second keeps nanos from going negative: for -0.25 s, secs goes from 0 to -1 and nanos is
    // 750000000.
    if (secs > when) secs -= seconds(1);
    auto nanos = duration_cast<nanoseconds>(when - secs).count();
    std::time_t t = system_clock::to_time_t(secs);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    std::string out = buf;
    // Writes 3, 6 or 9 digits, the shortest that loses nothing: 120000000 gives .120, 123456000
    // gives .123456, and a whole second gets no fraction.
    if (nanos != 0) {
        if (nanos % 1000000 == 0) out += fmt::format(".{:03}", nanos / 1000000);
        else if (nanos % 1000 == 0) out += fmt::format(".{:06}", nanos / 1000);
        else out += fmt::format(".{:09}", nanos);
    }
    long off = tm.tm_gmtoff;
    char sign = off < 0 ? '-' : '+';
    // The sign is split off first, so -12600 seconds prints as -03:30 and not with a minus in both
    // fields.
    off = off < 0 ? -off : off;
    out += fmt::format(" {}{:02}:{:02} {} {}: {}", sign, off / 3600, (off % 3600) / 60, log::level_name(level),
                       target, escape_control_chars(message));
    return out;
}

std::string format_stderr_line(log::Level level, std::string_view target, std::string_view message,
                               bool colour) {
    std::string_view name = log::level_name(level);
    std::string lvl(name);
    if (colour) {
        const char* code = level == log::Level::Error  ? "31"
                           : level == log::Level::Warn ? "33"
                           : level == log::Level::Info ? "32"
                           : level == log::Level::Debug ? "34"
                                                        : "35";
        lvl = fmt::format("\x1b[{}m{}\x1b[0m", code, name);
    }
    return fmt::format("{} [{}] {}", lvl, target.empty() ? std::string_view("<unnamed>") : target,
                       escape_control_chars(message));
}

RotatingFile::RotatingFile(fs::path dir, uint64_t limit, Clock clock)
    : dir_(std::move(dir)), limit_(limit), clock_(clock ? std::move(clock) : [] {
          return std::chrono::system_clock::now();
      }) {}

fs::path RotatingFile::current_path() const { return path_; }

Status RotatingFile::open() {
    std::lock_guard lk(mutex_);
    return start_file();
}

// Callers hold mutex_. The members change only once the new file is open, so a failure leaves the
// old descriptor and path in place.
Status RotatingFile::start_file() {
    std::time_t t = std::chrono::system_clock::to_time_t(clock_());
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &tm);
    fs::path candidate = dir_ / fmt::format("app_r{}.log", stamp);
    std::error_code ec;
    // A second file within the same second gets .restart-0001, the next .restart-0002. Comparing
    // with path_ keeps the current name from being taken again even if that file was deleted.
    for (int n = 1; fs::exists(candidate, ec) || candidate == path_; ++n) {
        candidate = dir_ / fmt::format("app_r{}.restart-{:04}.log", stamp, n);
    }
    int next = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (next < 0) return fail(os_error_text(errno));
    out_.reset(next);
    path_ = candidate;
    written_ = 0;
    // Comes after path_ is set, because prune spares the file that path_ names.
    prune();
    return {};
}

void RotatingFile::prune() {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.rfind("app_r", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".log" &&
            it->path() != path_) {
            files.push_back(it->path());
        }
    }
    if (files.size() <= kKeptOlderFiles) return;
    // The stamp runs from year to second and ".log" sorts before ".restart-0001.log", so the
    // oldest names come first while the local clock does not step back. Of 8 older files, indexes
    // 0 to 2 are removed and 5 stay.
    std::sort(files.begin(), files.end());
    for (size_t i = 0; i + kKeptOlderFiles < files.size(); ++i) fs::remove(files[i], ec);
}

void RotatingFile::write_line(const std::string& line) {
    std::lock_guard lk(mutex_);
    // Tested before the write, so a file can pass the limit by its last line. If no new file
    // opens, this line is dropped and, with written_ unchanged, the next call tries again.
    if (written_ > limit_) {
        if (!start_file().ok()) return;
    }
    if (out_.get() < 0) return;
    // One write per line; a failed write (a full disk) loses the line only.
    (void)write_all(out_.get(), line + '\n');
    written_ += line.size() + 1;
}

Status setup_logger() {
    QM_TRY(fs::path data, resource::get_app_data_dir());
    fs::path dir = data / "logs";
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail(os_error_text(ec));

    const char* env = std::getenv(kFilterVariable);
    LevelSpec spec;
    if (env) {
        // A value that is not a valid specification falls back to "info".
        spec = parse_level_spec(env).value_or(LevelSpec{});
    }
    // The write callback holds a copy of this pointer, which keeps the file open after
    // setup_logger returns.
    auto file = std::make_shared<RotatingFile>(dir);
    QM_CHECK(file->open());
    const bool colour = isatty(STDERR_FILENO);
    log::install(
        [file, colour](log::Level level, std::string_view target, std::string_view message) {
            file->write_line(format_file_line(std::chrono::system_clock::now(), level, target, message));
            std::string err = format_stderr_line(level, target, message, colour);
            err += '\n';
            // One write per line, so lines of different threads never interleave.
            [[maybe_unused]] auto n = ::write(STDERR_FILENO, err.data(), err.size());
        },
        [spec](log::Level level, std::string_view target) { return spec.allows(level, target); });
    return {};
}

}  // namespace qm::logger
