/*
 * Serves requests to move, copy, name, read, write and count files. A move tries a plain rename
 * and falls back on the copy routine only between file systems, so both commands share that
 * routine's checks. Reading and writing share the formats text, base64 and bytes, with text as the
 * default: reading turns the file's bytes into a JSON value and writing does the reverse. Copies
 * and writes replace the output through the atomic helpers instead of writing into it directly.
 */
#include "commands/file_cmd.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "commands/utils.hpp"
#include "thelib/base/base64.hpp"
#include "thelib/base/debug_text.hpp"
#include "thelib/base/read_file.hpp"
#include "thelib/base/unique_fd.hpp"
#include "thelib/fs/atomic_write.hpp"
#include "thelib/fs/file_count.hpp"
#include "thelib/fs/file_path.hpp"

namespace qm::file_cmd {

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kInputKeys = {"input_file", "input_path"};
const std::vector<std::string> kOutputKeys = {"output_file", "output_path"};

CommandResult output_answer(const std::string& output) {
    CommandResult result;
    result.add_output_path(output);
    result.content = true;
    return result;
}

// Creates the output's parent folder with its ancestors when it is missing.
Status ensure_parent_dir(const std::string& output) {
    fs::path parent = fs::path(output).parent_path();
    // A bare name such as "a.txt" has no parent part and lands in the current folder, so there is
    // nothing to create.
    if (parent.empty()) return {};
    struct stat st {};
    if (::stat(parent.c_str(), &st) == 0) return {};
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return fail(os_error_text(ec));
    return {};
}

constexpr const char* kNotRegularSource = "the source path is neither a regular file nor a symlink to a regular file";

// The content of a regular file (links followed) with its permission bits,
// through the replace helper. Copying a file onto itself is refused: it
// would otherwise end as an empty file.
Status copy_regular_file(const std::string& input, const std::string& output) {
    // The kind is known before opening, and the open never waits: opening a
    // FIFO for reading blocks until a writer comes.
    struct stat in {};
    if (::stat(input.c_str(), &in) != 0) return fail(os_error_text(errno));
    if (!S_ISREG(in.st_mode)) return fail(kNotRegularSource);
    UniqueFd src(::open(input.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (src.get() < 0) return fail(os_error_text(errno));
    // Asked again on the open descriptor, because the path may have come to name something else
    // between the first stat and the open. From here on `in` describes the file that is really
    // read.
    if (::fstat(src.get(), &in) != 0) return fail(os_error_text(errno));
    if (!S_ISREG(in.st_mode)) return fail(kNotRegularSource);
    struct stat out {};
    // Comparing device and inode also catches a hard link or symlink to the source. An output that
    // does not exist yet fails the stat and passes.
    if (::stat(output.c_str(), &out) == 0 && out.st_dev == in.st_dev && out.st_ino == in.st_ino) {
        return fail("the source and destination are the same file");
    }
    // The mask drops the file type and keeps the permission bits together with set-user-ID,
    // set-group-ID and sticky: 0100644 becomes 0644. `src` has to stay open until the callback has
    // copied everything.
    return replace_file_atomic(output, in.st_mode & 07777, [&](int dst) { return copy_all(src.get(), dst); });
}

// `format`: absent means "text"; anything but a text is refused.
Result<std::string> read_format(const Json& params) {
    const Json* format = param(params, "format");
    if (!format) return std::string("text");
    if (!format->is_string()) return fail("format must be a string");
    return format->get<std::string>();
}

Error invalid_format(const std::string& format) {
    return fail("Invalid format: '" + format + "'. Must be 'text', 'base64' or 'bytes'");
}

// One byte per element: a non-negative integer gives its low eight bits,
// anything else 0.
std::string bytes_of(const Json& array) {
    std::string out;
    out.reserve(array.size());
    for (const auto& v : array) {
        // An unusable element still takes its place, so the result has as many bytes as the array
        // has elements: [65, 300, -1, "x"] gives 65, 44, 0, 0.
        unsigned char b = 0;
        if (v.is_number_unsigned()) b = static_cast<unsigned char>(v.get<uint64_t>() & 0xFF);
        else if (v.is_number_integer() && v.get<int64_t>() >= 0) b = static_cast<unsigned char>(v.get<int64_t>() & 0xFF);
        out += static_cast<char>(b);
    }
    return out;
}

}  // namespace

Result<CommandResult> rename_file(const Json& params) {
    QM_TRY(std::string input, get_string_val_from_params(kInputKeys, params));
    QM_TRY(std::string output, get_string_val_from_params(kOutputKeys, params));
    // The folder has to come first, since a rename into a missing folder fails.
    QM_CHECK(ensure_parent_dir(output));
    if (::rename(input.c_str(), output.c_str()) != 0) {
        // Only a move to another file system is done by copying; any other
        // failure (a missing source, no permission) is the answer.
        int e = errno;
        if (e != EXDEV) return fail(os_error_text(e));
        QM_CHECK(copy_regular_file(input, output));
        // The source goes only after the copy has succeeded, so a failed copy leaves it in place.
        // If the unlink fails, both files exist and the caller gets the error.
        if (::unlink(input.c_str()) != 0) return fail(os_error_text(errno));
    }
    return output_answer(output);
}

Result<CommandResult> copy_file(const Json& params) {
    QM_TRY(std::string input, get_string_val_from_params(kInputKeys, params));
    QM_TRY(std::string output, get_string_val_from_params(kOutputKeys, params));
    QM_CHECK(ensure_parent_dir(output));
    QM_CHECK(copy_regular_file(input, output));
    return output_answer(output);
}

Result<CommandResult> get_file_name(const Json& params) {
    QM_TRY(std::string input, get_string_val_from_params(kInputKeys, params));
    std::string last = file_path::file_name_of(input);
    if (last.empty()) return fail("Invalid file name");
    return CommandResult::with_content(last);
}

Result<CommandResult> get_file_extension(const Json& params) {
    QM_TRY(std::string input, get_string_val_from_params(kInputKeys, params));
    return CommandResult::with_content(file_path::split_file_path(input).ext);
}

Result<CommandResult> read_file(const Json& params) {
    QM_TRY(std::string input, get_string_val_from_params(kInputKeys, params));
    std::error_code ec;
    // Links are followed, so a symlink to a regular file passes. With the error code argument a
    // failed lookup does not throw; it gives the same answer as a missing file.
    if (!fs::is_regular_file(input, ec)) return fail("File not found: '" + input + "'");
    QM_TRY(std::string format, read_format(params));
    // Checking the name before the read spares loading a file for a request that cannot be
    // answered, and lets the last branch below stand for base64 alone.
    if (format != "text" && format != "bytes" && format != "base64") return invalid_format(format);
    QM_TRY(std::string data, read_whole_file(input, kFileReadFile));
    CommandResult result;
    if (format == "text") {
        // A JSON text has to be UTF-8, so other content is refused here; the bytes and base64
        // formats can carry it.
        if (!is_valid_utf8(data)) return fail("stream did not contain valid UTF-8");
        result.content = std::move(data);
    } else if (format == "bytes") {
        result.content = byte_array(std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
    } else {
        result.content = base64::encode(data);
    }
    return result;
}

Result<CommandResult> write_file(const Json& params) {
    QM_TRY(std::string output, get_string_val_from_params(kOutputKeys, params));
    QM_TRY(std::string format, read_format(params));
    const Json* content = param(params, "content");
    if (!content) return fail("content is required");
    QM_CHECK(file_path::make_parent_dirs(output));
    std::string decoded;
    // Only a view: for text it points into `params`, otherwise into `decoded`. Both outlive the
    // write, so a large text is not copied, and `decoded` must stay declared outside the branches.
    std::string_view bytes;
    if (format == "text" || format == "base64") {
        if (!content->is_string()) return fail("content must be a string");
        if (format == "text") {
            bytes = content->get_ref<const std::string&>();
        } else {
            QM_TRY(decoded, base64::decode(content->get_ref<const std::string&>()));
            bytes = decoded;
        }
    } else if (format == "bytes") {
        if (!content->is_array()) return fail("content must be an array");
        decoded = bytes_of(*content);
        bytes = decoded;
    } else {
        // read_format checks only that the format is a text, so an unknown name is caught here,
        // before the output is written.
        return invalid_format(format);
    }
    // Replaced as a whole: a failed write leaves any earlier file as it was.
    QM_CHECK(write_file_atomic(output, bytes));
    return output_answer(output);
}

Result<CommandResult> count_files(const Json& params) {
    const Json* list = param(params, "input_paths");
    if (!list) return fail("`input_paths` is required");
    if (!list->is_array()) return fail("`input_paths` must be an array");
    std::vector<std::string> paths;
    for (const auto& item : *list) {
        // Unusable entries are dropped without failing the request, so the counter may be given an
        // empty list. A NUL byte in a path does fail it.
        if (!item.is_string() || item.get_ref<const std::string&>().empty()) continue;
        QM_CHECK(check_no_nul(item.get_ref<const std::string&>(), "input_paths"));
        paths.push_back(item.get<std::string>());
    }
    QM_TRY(Json report, file_count::count_in_paths(paths));
    return CommandResult::with_content(std::move(report));
}

void register_commands(command_router::HandlerTable& table) {
    table["file.rename"] = rename_file;
    table["path.rename"] = rename_file;
    table["file.copy"] = copy_file;
    table["file.get_name"] = get_file_name;
    table["file.get_extension"] = get_file_extension;
    table["file.read"] = read_file;
    table["file.write"] = write_file;
    table["file.count_files"] = count_files;
}

}  // namespace qm::file_cmd
