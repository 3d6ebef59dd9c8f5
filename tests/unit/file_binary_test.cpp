/*
 * Splits files into numbered parts with file.binary.split and puts them together again with
 * file.binary.join, both reached through the command router on real files in a temporary folder.
 * Split is expected to write parts named after the input with .001, .002 and so on; join is given
 * the .001 part and follows the numbers upwards until one is missing. The tests compare the
 * returned paths, the bytes on disk and the exact error texts. Several steps within a test build
 * on files left by the step before, so their order matters.
 */
#include "commands/command_router.hpp"
#include "test_support.hpp"

using qm::Json;
using qmtest::TempDir;
namespace fs = std::filesystem;

namespace {

// The parent folders come first because an ofstream does not create them. The stream is a
// temporary that closes at the end of its statement, so the bytes are written out before the next
// command runs.
void write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string, with no error.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Multiplying by 131 alone would repeat every 256 bytes; adding i / 251 breaks that cycle. Index 0
// gives 0, while index 256 gives (33536 + 1) & 0xFF = 1. Neighbouring bytes always differ, so
// swapped one-byte chunks show up.
std::string pattern_bytes(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return s;
}

qm::Result<qm::CommandResult> run(const char* command, const Json& params) {
    return qm::command_router::route(command, params);
}

// Sorted because directory_iterator promises no order, and callers compare against a fixed list.
// Subfolders are listed by name but not entered.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

// With no chunk_size, 2,500,000 bytes give two chunks of 1,048,576 and a rest of 402,848. An exact
// multiple leaves no empty chunk at the end: 20,000 / 1000 is exactly 20. The 10^12 case does not
// fit in 32 bits, so a narrowed size would be noticed.
TEST(FileSplit, ChunkSizesAndNames) {
    struct Case {
        const char* name;
        size_t input_size;
        Json chunk_size;  // null: the key is absent
        std::vector<size_t> chunks;
    } cases[] = {
        {"default size", 2'500'000, nullptr, {1048576, 1048576, 402848}},
        {"exact multiple", 20'000, 1000, std::vector<size_t>(20, 1000)},
        {"one chunk larger than the file", 10, 1'000'000'000'000ull, {10}},
        {"empty input", 0, 4, {}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::string bytes = pattern_bytes(c.input_size);
        write(dir / "data.bin", bytes);
        Json params = {{"input_file", (dir / "data.bin").string()}, {"output_dir", (dir / "out").string()}};
        // Null only marks the absent key in this table. Sending a real null is an error, which the
        // next test covers.
        if (!c.chunk_size.is_null()) params["chunk_size"] = c.chunk_size;
        auto r = run("file.binary.split", params);
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
        EXPECT_TRUE(r->content.is_null());
        // Must stop the test on a mismatch, since the loop below indexes output_paths by the
        // expected count.
        ASSERT_EQ(r->output_paths.size(), c.chunks.size()) << c.name;
        std::string joined;
        for (size_t i = 0; i < c.chunks.size(); ++i) {
            char expected[32];
            // The width of 3 is a minimum, and numbering starts at 1, so index 0 is data.bin.001.
            snprintf(expected, sizeof expected, "data.bin.%03zu", i + 1);
            EXPECT_EQ(r->output_paths[i], (dir / "out" / expected).string()) << c.name;
            std::string part = read(r->output_paths[i]);
            EXPECT_EQ(part.size(), c.chunks[i]) << c.name << " chunk " << i + 1;
            joined += part;
        }
        EXPECT_EQ(joined, bytes) << c.name;
        // Matters most for empty input: there are no chunks, yet the output folder must still be
        // made.
        EXPECT_TRUE(fs::is_directory(dir / "out")) << c.name;
    }
}

TEST(FileSplit, RefusedParameters) {
    TempDir dir;
    write(dir / "data.bin", "abc");
    std::string input = (dir / "data.bin").string(), out = (dir / "out").string();
    struct Case {
        Json params;
        std::string error;
    } cases[] = {
        {{{"input_file", input}, {"output_dir", out}, {"chunk_size", 0}}, "chunk_size must be greater than 0"},
        {{{"input_file", input}, {"output_dir", out}, {"chunk_size", -1}}, "chunk_size must be an integer"},
        {{{"input_file", input}, {"output_dir", out}, {"chunk_size", 1.5}}, "chunk_size must be an integer"},
        {{{"input_file", input}, {"output_dir", out}, {"chunk_size", "10"}}, "chunk_size must be an integer"},
        {{{"input_file", input}, {"output_dir", out}, {"chunk_size", nullptr}}, "chunk_size must be an integer"},
        {{{"input_file", input}}, "Missing parameter: output_dir"},
        {{{"input_file", dir.path().string()}, {"output_dir", out}}, "Not a file"},
        {{{"input_file", (dir / "none").string()}, {"output_dir", out}}, "Not a file"},
        {{{"input_file", input + std::string(1, '\0') + "x"}, {"output_dir", out}},
         "`input_file` holds a NUL character: \"" + input + "\\u{0}x\""},
        {{{"input_file", input}, {"output_dir", out + std::string(1, '\0')}},
         "`output_dir` holds a NUL character: \"" + out + "\\u{0}\""},
    };
    for (const auto& c : cases) {
        auto r = run("file.binary.split", c.params);
        ASSERT_FALSE(r.ok()) << c.params.dump();
        EXPECT_EQ(r.error(), c.error) << c.params.dump();
    }
    EXPECT_FALSE(fs::exists(out));  // nothing was made by a refused call
}

TEST(FileSplit, LeavesNoStalePartAndWritesThroughNoLink) {
    TempDir dir;
    fs::path out = dir / "out";
    write(dir / "data.bin", "abcdef");
    auto first = run("file.binary.split", {{"input_file", (dir / "data.bin").string()}, {"output_dir", out.string()}, {"chunk_size", 1}});
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_EQ(first->output_paths.size(), 6u);
    // An earlier chunk name that is now a link to a file of the user's.
    write(dir / "precious.txt", "keep me");
    // create_symlink fails on a name that exists, so the real part has to go first.
    fs::remove(out / "data.bin.001");
    fs::create_symlink(dir / "precious.txt", out / "data.bin.001");
    // Two bytes at chunk size 1 need two parts where the first run made six, which leaves 003 to
    // 006 stale unless split removes them.
    write(dir / "data.bin", "xy");
    auto second = run("file.binary.split", {{"input_file", (dir / "data.bin").string()}, {"output_dir", out.string()}, {"chunk_size", 1}});
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_EQ(names_in(out), (std::vector<std::string>{"data.bin.001", "data.bin.002"}));
    EXPECT_FALSE(fs::is_symlink(out / "data.bin.001"));
    EXPECT_EQ(read(dir / "precious.txt"), "keep me");
    // Without output_file the result goes beside the parts, under the name without .001. Had the
    // stale parts stayed, join would have gone on through them and produced "xycdef".
    auto joined = run("file.binary.join", {{"input_file", (out / "data.bin.001").string()}});
    ASSERT_TRUE(joined.ok()) << joined.error();
    EXPECT_EQ(read(out / "data.bin"), "xy");
}

TEST(FileJoin, PartsOutputAndFailures) {
    TempDir dir;
    // Writes contents[0] as name.001, contents[1] as name.002 and so on, straight to disk, so join
    // is tested without relying on split.
    auto parts = [&](const std::string& name, std::vector<std::string> contents) {
        for (size_t i = 0; i < contents.size(); ++i) {
            char suffix[32];
            snprintf(suffix, sizeof suffix, ".%03zu", i + 1);
            write(dir / (name + suffix), contents[i]);
        }
    };
    parts("data.bin", {"ab", "cd", "ef"});
    // Longer than the joined "abcdef", so a tail left by writing over it in place would show.
    write(dir / "data.bin", "old content");
    std::string first = (dir / "data.bin.001").string();

    // Join does not take output_path: the result still goes to the default name. For the input,
    // input_path does work, as the "report." case shows.
    auto r = run("file.binary.join", {{"input_file", first}, {"output_path", (dir / "ignored").string()}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->output_paths, std::vector<std::string>{(dir / "data.bin").string()});
    EXPECT_EQ(read(dir / "data.bin"), "abcdef");
    EXPECT_FALSE(fs::exists(dir / "ignored"));

    // A gap ends the set: 004 is not taken in once 003 is missing.
    fs::rename(dir / "data.bin.003", dir / "data.bin.004");
    r = run("file.binary.join", {{"input_file", first}, {"output_file", (dir / "sub" / "two.bin").string()}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(read(dir / "sub" / "two.bin"), "abcd");

    // The first part is named "report..001". Only the final .001 is taken off, so the output keeps
    // its own trailing dot.
    parts("report.", {"r1", "r2"});
    r = run("file.binary.join", {{"input_path", (dir / "report..001").string()}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(read(dir / "report."), "r1r2");

    // An input is refused when its name does not end in .001, even if it exists, and when it ends
    // in .001 but is missing. Naming a part as the output is refused too, since writing it would
    // destroy input still to be read.
    struct Case {
        Json params;
        std::string error;
    } refused[] = {
        {{{"input_file", (dir / "data.bin.002").string()}}, "Not found .001 file"},
        {{{"input_file", (dir / "data.bin").string()}}, "Not found .001 file"},
        {{{"input_file", (dir / "other.bin.001").string()}}, "Not found .001 file"},
        {{{"input_file", first}, {"output_file", 5}}, "Invalid parameter `output_file`"},
        {{{"input_file", first}, {"output_file", (dir / "data.bin.002").string()}},
         "The output file is one of the parts: " + (dir / "data.bin.002").string()},
        {{{"input_file", first}, {"output_file", (dir / "data.bin") .string() + std::string(1, '\0')}},
         "`output_file` holds a NUL character: \"" + (dir / "data.bin").string() + "\\u{0}\""},
    };
    // The first join left "abcdef" here, so the old text is put back to show that no refused call
    // touches it.
    write(dir / "data.bin", "old content");
    for (const auto& c : refused) {
        auto f = run("file.binary.join", c.params);
        ASSERT_FALSE(f.ok()) << c.params.dump();
        EXPECT_EQ(f.error(), c.error) << c.params.dump();
    }
    EXPECT_EQ(read(dir / "data.bin"), "old content");
    EXPECT_EQ(read(dir / "data.bin.002"), "cd");

    // A part that cannot be read fails the join: the old output stays whole
    // and no partial or temporary file is left.
    fs::remove(dir / "data.bin.002");
    // A folder under a part's name is still found, so it does not count as a gap, but its bytes
    // cannot be read. Unlike removed read permission, this also fails for the superuser.
    fs::create_directory(dir / "data.bin.002");
    auto broken = run("file.binary.join", {{"input_file", first}});
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(read(dir / "data.bin"), "old content");
    for (const auto& name : names_in(dir.path())) EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
}

// Past 999 the suffix grows to four digits, so sorting by name no longer gives the order: 1000 and
// 1001 would come right after 100. Join has to go by number for the bytes to match.
TEST(FileSplit, AThousandChunksAndBackInOrder) {
    TempDir dir;
    std::string bytes = pattern_bytes(1001);
    write(dir / "data.bin", bytes);
    auto r = run("file.binary.split", {{"input_file", (dir / "data.bin").string()}, {"output_dir", (dir / "out").string()}, {"chunk_size", 1}});
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->output_paths.size(), 1001u);
    EXPECT_EQ(fs::path(r->output_paths[998]).filename(), "data.bin.999");
    EXPECT_EQ(fs::path(r->output_paths[999]).filename(), "data.bin.1000");
    auto j = run("file.binary.join", {{"input_file", (dir / "out" / "data.bin.001").string()}, {"output_file", (dir / "back.bin").string()}});
    ASSERT_TRUE(j.ok()) << j.error();
    EXPECT_EQ(read(dir / "back.bin"), bytes);
}
