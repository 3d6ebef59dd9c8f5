/*
 * Turns two requests into calls on the chunk file helpers: one cuts a file into numbered parts,
 * the other rebuilds a file from them. A join is given only the first part; the others are found
 * by counting up on disk, and the output name falls back to the input without its suffix. The
 * parts are listed before anything is written, because the output must first be compared with each
 * of them.
 */
#include "commands/file_binary_cmd.hpp"

#include <sys/stat.h>

#include "commands/utils.hpp"
#include "thelib/fs/file_binary.hpp"

namespace qm::file_binary_cmd {

namespace {

constexpr uint64_t kDefaultChunkSize = 1048576;
constexpr std::string_view kFirstPartSuffix = ".001";

Result<std::string> read_input(const Json& params) {
    return get_string_val_from_params({"input_file", "input_path"}, params);
}

Result<uint64_t> read_chunk_size(const Json& params) {
    const Json* v = param(params, "chunk_size");
    if (!v) return kDefaultChunkSize;
    // A non-negative number can be held as unsigned or as signed, depending on how the JSON value
    // was made, so both forms are accepted. A negative number, a fraction or a text is refused;
    // zero is passed on to the splitter.
    if (v->is_number_unsigned()) return v->get<uint64_t>();
    if (v->is_number_integer() && v->get<int64_t>() >= 0) return static_cast<uint64_t>(v->get<int64_t>());
    return fail("chunk_size must be an integer");
}

// The parts of the set whose first part is `first`: 001, 002, ... up to the
// first number that has no file.
std::vector<std::string> parts_of(const std::string& first) {
    // The slash stays with the folder, so no separator is added later: "/a/b.zip.001" gives the
    // folder "/a/" and the base "b.zip". The caller must have checked the suffix, or the length
    // subtraction below could wrap.
    size_t slash = first.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : first.substr(0, slash + 1);
    std::string name = first.substr(dir.size());
    std::string base = name.substr(0, name.size() - kFirstPartSuffix.size());
    std::vector<std::string> parts;
    for (uint64_t n = 1;; ++n) {
        std::string path = dir + file_binary::part_name(base, n);
        struct stat st {};
        // A gap ends the set: with 001, 002 and 004 on disk, only the first two are returned.
        if (::stat(path.c_str(), &st) != 0) return parts;
        parts.push_back(std::move(path));
    }
}

// Writing the output over one of the parts would lose that part's bytes.
Status refuse_output_among_parts(const std::string& output, const std::vector<std::string>& parts) {
    struct stat out {};
    // An output that does not exist yet cannot be one of the parts.
    if (::stat(output.c_str(), &out) != 0) return {};
    for (const auto& part : parts) {
        struct stat st {};
        // Device and inode together identify a file, so a part reached through a link or another
        // spelling of its path is caught too.
        if (::stat(part.c_str(), &st) == 0 && st.st_dev == out.st_dev && st.st_ino == out.st_ino) {
            return fail("The output file is one of the parts: " + output);
        }
    }
    return {};
}

}  // namespace

Result<CommandResult> split_file_in_bytes(const Json& params) {
    QM_TRY(std::string input, read_input(params));
    QM_TRY(uint64_t chunk_size, read_chunk_size(params));
    QM_TRY(std::string output_dir, get_string_val_from_params({"output_dir"}, params));
    QM_TRY(std::vector<std::string> chunks, file_binary::split_in_bytes(input, chunk_size, output_dir));
    CommandResult result;
    result.output_paths = std::move(chunks);
    return result;
}

Result<CommandResult> join_files_in_bytes(const Json& params) {
    QM_TRY(std::string input, read_input(params));
    if (!input.ends_with(kFirstPartSuffix)) return fail("Not found .001 file");
    std::string output = input.substr(0, input.size() - kFirstPartSuffix.size());
    if (const Json* v = param(params, "output_file")) {
        if (!v->is_string()) return fail("Invalid parameter `output_file`");
        if (!v->get_ref<const std::string&>().empty()) output = v->get<std::string>();
    }
    // `output_file` was not read through the shared text helper, and a NUL byte would cut the path
    // short in the C calls that follow.
    QM_CHECK(check_no_nul(output, "output_file"));
    std::vector<std::string> parts = parts_of(input);
    if (parts.empty()) return fail("Not found .001 file");
    QM_CHECK(refuse_output_among_parts(output, parts));
    QM_TRY(std::string joined, file_binary::join_in_bytes(parts, output));
    CommandResult result;
    result.add_output_path(joined);
    return result;
}

void register_commands(command_router::HandlerTable& table) {
    table["file.binary.split"] = split_file_in_bytes;
    table["file.binary.join"] = join_files_in_bytes;
}

}  // namespace qm::file_binary_cmd
