// The file commands through the command router, in temporary folders.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "commands/command_router.hpp"
#include "test_support.hpp"

using qm::Json;
namespace fs = std::filesystem;

namespace {

qm::Result<qm::CommandResult> route(const std::string& command, const Json& params) {
    return qm::command_router::route(command, params);
}

// Uses the input_file and output_file spelling. Tests of the input_path and output_path spelling
// build their parameters by hand.
Json paths(const fs::path& in, const fs::path& out) {
    return {{"input_file", in.string()}, {"output_file", out.string()}};
}

// GoogleTest builds a new fixture for each test, so every test gets its own FreshHome and files
// from one are not seen by another.
class FileCommands : public ::testing::Test {
protected:
    qmtest::FreshHome home;
    fs::path dir() const { return home.dir.path(); }
};

}  // namespace

// Three kinds of fault have their own text: an absent key, an empty string and a value of the
// wrong type. A null input_file counts as absent, so the lookup moves on to input_path, and it is
// input_path that the error then names. When neither key is given, the message names input_file or
// output_file.
TEST_F(FileCommands, PathParametersOfEveryCommand) {
    struct Case {
        const char* command;
        const char* params;
        const char* error;
    } cases[] = {
        {"file.rename", R"({"output_file":"x"})", "Missing parameter: input_file"},
        {"path.rename", R"({"input_file":"","output_file":"x"})", "Missing value for parameter: input_file"},
        {"file.copy", R"({"input_file":null,"input_path":3,"output_file":"x"})", "Invalid parameter: input_path"},
        {"file.copy", R"({"input_file":"a"})", "Missing parameter: output_file"},
        {"file.get_name", R"({})", "Missing parameter: input_file"},
        {"file.get_extension", R"({"input_path":[]})", "Invalid parameter: input_path"},
        {"file.read", R"({"input_file":""})", "Missing value for parameter: input_file"},
        {"file.write", R"({"content":"x"})", "Missing parameter: output_file"},
    };
    for (const auto& c : cases) {
        auto r = route(c.command, Json::parse(c.params));
        ASSERT_FALSE(r.ok()) << c.command << " " << c.params;
        EXPECT_EQ(r.error(), c.error) << c.command << " " << c.params;
    }
}

TEST_F(FileCommands, RenameAndCopyAnswerTheOutputAndCreateItsFolders) {
    for (const char* command : {"file.rename", "path.rename", "file.copy"}) {
        // Each command writes below a folder of its own name, so new/dir does not exist yet and
        // the command has to create it.
        fs::path in = dir() / "in.txt", out = dir() / command / "new" / "dir" / "out.txt";
        qmtest::write_file(in, "data");
        auto r = route(command, {{"input_path", in.string()}, {"output_path", out.string()}});
        ASSERT_TRUE(r.ok()) << command << ": " << r.error();
        // Both sides are compared as JSON values, so key order does not matter. The path is pasted
        // into the JSON text unescaped, which works as long as it holds no quotes or backslashes.
        EXPECT_EQ(r->to_json(), Json::parse(R"({"content":true,"message":"","output_paths":[")" + out.string() +
                                             R"("],"status":"ok"})"));
        EXPECT_EQ(qmtest::read_file(out), "data");
        // Only the copy leaves its input in place; both renames must remove it.
        EXPECT_EQ(fs::exists(in), std::string(command) == "file.copy") << command;
        // Clears the input that the copy keeps. After a rename there is nothing to remove, and
        // fs::remove then just returns false.
        fs::remove(in);
    }
}

TEST_F(FileCommands, RenameReplacesAnExistingOutput) {
    qmtest::write_file(dir() / "a", "new");
    qmtest::write_file(dir() / "b", "old");
    ASSERT_TRUE(route("file.rename", paths(dir() / "a", dir() / "b")).ok());
    EXPECT_EQ(qmtest::read_file(dir() / "b"), "new");
    EXPECT_FALSE(fs::exists(dir() / "a"));
}

TEST_F(FileCommands, RenameFailureOnTheSameFileSystemIsNotHiddenByACopy) {
    // Renaming a folder into itself fails (EINVAL); a copy fallback would
    // instead report the copy's "not a regular file" text.
    fs::create_directories(dir() / "folder");
    // The numbers in these texts are the Linux errno values: 22 is EINVAL and 2 is ENOENT. Passing
    // them on unchanged shows that the failure of the rename itself is reported.
    auto r = route("file.rename", paths(dir() / "folder", dir() / "folder" / "inner"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Invalid argument (os error 22)");
    auto missing = route("file.rename", paths(dir() / "missing", dir() / "out"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

// rename(2) cannot cross file systems and fails with EXDEV, so the command has to copy the file
// and then remove the source. This is the only test here that reaches that path on purpose.
TEST_F(FileCommands, RenameAcrossFileSystemsCopiesThenRemoves) {
    struct stat a {}, b {};
    // With the same device number on both sides a plain rename would succeed and the copy would
    // never run, so the test is skipped.
    if (::stat(dir().c_str(), &a) != 0 || ::stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    // The process id keeps test processes running at the same time out of each other's folder.
    fs::path shm = fs::path("/dev/shm") / ("qmtest-" + std::to_string(::getpid()));
    fs::create_directories(shm);
    qmtest::write_file(dir() / "moved.bin", "payload");
    // A mode that a newly created file would not normally get: under the common umask of 022 it
    // would be 0644. Finding 0640 on the other side shows that the copy carried the mode over.
    fs::permissions(dir() / "moved.bin", fs::perms(0640));
    auto r = route("file.rename", paths(dir() / "moved.bin", shm / "moved.bin"));
    EXPECT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(qmtest::read_file(shm / "moved.bin"), "payload");
    EXPECT_EQ(fs::status(shm / "moved.bin").permissions(), fs::perms(0640));
    EXPECT_FALSE(fs::exists(dir() / "moved.bin"));

    fs::create_directories(dir() / "folder");
    ASSERT_EQ(::mkfifo((dir() / "fifo").c_str(), 0666), 0);
    // Within one file system a rename could move both of these, but the copy takes only regular
    // files. The source must survive the refusal, otherwise it would be lost without having
    // arrived.
    for (const char* source : {"folder", "fifo"}) {
        auto r = route("file.rename", paths(dir() / source, shm / source));
        ASSERT_FALSE(r.ok()) << source;
        EXPECT_EQ(r.error(), "the source path is neither a regular file nor a symlink to a regular file") << source;
        EXPECT_TRUE(fs::exists(dir() / source)) << source;
    }
    // This folder lies outside the fixture's temporary folder, so the test has to remove it
    // itself.
    fs::remove_all(shm);
}

// Opening the output for writing would empty the file before it was read, so the command must
// notice that both paths lead to the same file.
TEST_F(FileCommands, CopyOntoItselfIsRefusedAndKeepsTheFile) {
    fs::path file = dir() / "same.txt";
    qmtest::write_file(file, "precious");
    fs::create_hard_link(file, dir() / "hard.txt");
    fs::create_symlink(file, dir() / "soft.txt");
    // Apart from the first, these outputs differ from the source as text: a hard link is a second
    // name for the same file, a soft link resolves to it, and the last path has an extra "." in
    // it. Comparing path strings would miss all three.
    for (const fs::path& out : {file, dir() / "hard.txt", dir() / "soft.txt", dir() / "." / "same.txt"}) {
        auto r = route("file.copy", paths(file, out));
        ASSERT_FALSE(r.ok()) << out;
        EXPECT_EQ(r.error(), "the source and destination are the same file");
        EXPECT_EQ(qmtest::read_file(file), "precious") << out;
    }
}

TEST_F(FileCommands, CopyKeepsPermissionsReplacesOutputAndRefusesFoldersAndFifos) {
    qmtest::write_file(dir() / "src", "abc");
    // An unusual mode with execute bits, so that it cannot be mistaken for the default of a new
    // file. The existing dst must take it on as well.
    fs::permissions(dir() / "src", fs::perms(0751));
    // Longer than "abc", so that old bytes left behind the new ones would be seen.
    qmtest::write_file(dir() / "dst", "old and longer");
    ASSERT_TRUE(route("file.copy", paths(dir() / "src", dir() / "dst")).ok());
    EXPECT_EQ(qmtest::read_file(dir() / "dst"), "abc");
    EXPECT_EQ(fs::status(dir() / "dst").permissions(), fs::perms(0751));

    // A FIFO with no writer would block its reader for ever.
    fs::create_directories(dir() / "folder");
    ASSERT_EQ(::mkfifo((dir() / "fifo").c_str(), 0666), 0);
    // The target is relative and so resolves from the link's own folder. Copy must judge what the
    // link leads to, not the link itself.
    fs::create_symlink("fifo", dir() / "to-fifo");
    for (const char* source : {"folder", "fifo", "to-fifo"}) {
        auto r = route("file.copy", paths(dir() / source, dir() / "out"));
        ASSERT_FALSE(r.ok()) << source;
        EXPECT_EQ(r.error(), "the source path is neither a regular file nor a symlink to a regular file") << source;
        EXPECT_FALSE(fs::exists(dir() / "out")) << source;
    }
}

// Here a link given as output is kept and its target is rewritten, unlike in file.binary.split,
// which replaces a link found under a chunk's name.
TEST_F(FileCommands, WriteAndCopyFollowALinkAndRefuseOutputsThatAreNotFiles) {
    qmtest::write_file(dir() / "src", "new");
    ASSERT_EQ(::mkfifo((dir() / "fifo").c_str(), 0666), 0);
    for (const char* command : {"file.write", "file.copy"}) {
        // One set of parameters serves both commands: write takes its data from content, copy from
        // input_file, and either way the target should end up as "new".
        Json params = {{"input_file", (dir() / "src").string()}, {"content", "new"}};
        qmtest::write_file(dir() / "target", "old");
        fs::create_symlink("target", dir() / "link");
        params["output_file"] = (dir() / "link").string();
        auto r = route(command, params);
        ASSERT_TRUE(r.ok()) << command << ": " << r.error();
        EXPECT_TRUE(fs::is_symlink(dir() / "link")) << command;
        EXPECT_EQ(qmtest::read_file(dir() / "target"), "new") << command;
        // The second round creates the link again, which would fail if the name were still taken.
        fs::remove(dir() / "link");

        // Opening a FIFO for writing normally blocks until a reader comes, so the command has to
        // refuse it before opening. The check that it is still a FIFO rules out replacing it with
        // a regular file.
        params["output_file"] = (dir() / "fifo").string();
        auto refused = route(command, params);
        ASSERT_FALSE(refused.ok()) << command;
        EXPECT_EQ(refused.error(), "the output path is neither a regular file nor a symlink to a regular file");
        EXPECT_TRUE(fs::is_fifo(dir() / "fifo")) << command;
    }
}

// Works on the path text alone, so no file has to exist. A trailing slash or "/." is dropped,
// which makes "a/b/." answer "b", while "/", "." and "a/.." have no last name to give. The
// extension is what follows the last dot, with its case kept; a dot that starts the name, as in
// .profile, does not begin one.
TEST(FileNames, NameAndExtension) {
    struct Case {
        const char* path;
        const char* name;  // nullptr: "Invalid file name"
        const char* ext;
    } cases[] = {
        {"a/b/", "b", ""},           {"a/b/.", "b", ""},
        {"/x/report.final.pdf", "report.final.pdf", "pdf"},
        {"Photo.JPG", "Photo.JPG", "JPG"},
        {"README", "README", ""},    {"/home/u/.profile", ".profile", ""},
        {"/", nullptr, ""},          {".", nullptr, ""},
        {"a/..", nullptr, ""},
    };
    for (const auto& c : cases) {
        auto name = route("file.get_name", {{"input_file", c.path}});
        if (c.name) {
            ASSERT_TRUE(name.ok()) << c.path << ": " << name.error();
            EXPECT_EQ(name->content, c.name) << c.path;
        } else {
            ASSERT_FALSE(name.ok()) << c.path;
            EXPECT_EQ(name.error(), "Invalid file name") << c.path;
        }
        // For rows without a name the ext column is not checked.
        if (c.name) {
            auto ext = route("file.get_extension", {{"input_file", c.path}});
            ASSERT_TRUE(ext.ok()) << c.path;
            EXPECT_EQ(ext->content, c.ext) << c.path;
        }
    }
}

TEST_F(FileCommands, ReadInEachFormat) {
    qmtest::write_file(dir() / "empty", "");
    // Not valid UTF-8, so reading it as text must fail. As base64 the 16 bits split into 63, 63
    // and 56 with two zero bits added, which gives "//4" and one "=".
    qmtest::write_file(dir() / "ffe", "\xFF\xFE");
    // Holds a two-byte UTF-8 character and a CR LF pair; the text format must return both
    // unchanged, with no line-end conversion.
    qmtest::write_file(dir() / "text", "h\xC3\xA9\r\n");
    fs::create_directories(dir() / "folder");
    const std::string missing = (dir() / "missing").string(), folder = (dir() / "folder").string();
    // The path is checked before the format: a folder with a nonsense format is reported as not
    // found. Format names are case-sensitive, so "TEXT" is refused.
    struct Case {
        std::string file;
        Json format;  // discarded: absent
        std::string expect;  // JSON of the content, or the error text
        bool ok;
    } cases[] = {
        {"empty", Json(Json::value_t::discarded), R"("")", true},
        {"empty", "base64", R"("")", true},
        {"empty", "bytes", "[]", true},
        {"text", "text", "\"h\xC3\xA9\\r\\n\"", true},
        {"ffe", "base64", R"("//4=")", true},
        {"ffe", "bytes", "[255,254]", true},
        {"ffe", "text", "stream did not contain valid UTF-8", false},
        {"text", nullptr, "format must be a string", false},
        {"text", "TEXT", "Invalid format: 'TEXT'. Must be 'text', 'base64' or 'bytes'", false},
        {"missing", "text", "File not found: '" + missing + "'", false},
        {"folder", "nonsense", "File not found: '" + folder + "'", false},
    };
    for (const auto& c : cases) {
        Json params = {{"input_file", (dir() / c.file).string()}};
        // An absent key and an explicit null differ: the first is accepted, the second fails with
        // "format must be a string".
        if (!c.format.is_discarded()) params["format"] = c.format;
        auto r = route("file.read", params);
        ASSERT_EQ(r.ok(), c.ok) << c.file << " " << c.format;
        // Compared as written JSON text, because the bytes format does not hold its content as a
        // JSON array.
        if (c.ok) EXPECT_EQ(qm::to_compact(r->content), c.expect) << c.file << " " << c.format;
        else EXPECT_EQ(r.error(), c.expect) << c.file << " " << c.format;
    }
}

TEST_F(FileCommands, ReadRefusesFilesAboveTheLimitBeforeReading) {
    // Sparse: takes no room on disk. Reading it as bytes once took gigabytes.
    fs::path big = dir() / "big.bin";
    { std::ofstream(big).put('x'); }
    // 268,435,457 bytes, one more than the limit, so the refusal is tested right at its edge.
    fs::resize_file(big, (uint64_t(256) << 20) + 1);
    for (const char* format : {"text", "bytes", "base64"}) {
        auto r = route("file.read", {{"input_file", big.string()}, {"format", format}});
        ASSERT_FALSE(r.ok()) << format;
        EXPECT_EQ(r.error(), "File too large: " + big.string() + " is larger than 256 MiB, the limit for files read whole");
    }
    // The bytes are held as one block and written as numbers, every value as itself.
    std::string all;
    // The counter is an int because an unsigned char could never reach 256, and the loop would not
    // end.
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    qmtest::write_file(dir() / "all", all);
    auto r = route("file.read", {{"input_file", (dir() / "all").string()}, {"format", "bytes"}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r->content.is_binary());
    // Writing the answer out and parsing it again turns the binary block into a plain array of
    // numbers. Values from 128 up must come back as themselves and not as negative numbers.
    Json answer = Json::parse(qm::to_compact(r->to_json()));
    ASSERT_EQ(answer["content"].size(), 256u);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(answer["content"][i], i);
}

TEST_F(FileCommands, WriteInEachFormat) {
    // In the bytes row, integers from 0 up keep their low eight bits: 256 becomes 0 and 300
    // becomes 300 - 256 = 44, a comma. Everything else becomes 0, including -1, 1.5, "7", true and
    // 1e2, which JSON parses as a floating-point number. Twelve elements give twelve bytes; the
    // length is passed because the literal holds NULs.
    struct Case {
        Json format;
        Json content;
        std::string bytes;
    } cases[] = {
        {"text", "h\xC3\xA9\n", "h\xC3\xA9\n"},
        {Json(Json::value_t::discarded), "plain", "plain"},
        {"bytes", Json::parse(R"([65, 256, 300, -1, 1.5, "7", null, true, [1], {"a":1}, 1e2, 255])"),
         std::string("A\0,\0\0\0\0\0\0\0\0\xFF", 12)},
        {"base64", "QUJD", "ABC"},
        {"base64", "//4=", "\xFF\xFE"},
        {"base64", "", ""},
    };
    for (const auto& c : cases) {
        // The first row creates the folder w and the later ones write over the same file. The last
        // row must therefore cut it down to nothing, as empty base64 is valid and means an empty
        // file.
        fs::path out = dir() / "w" / "out.bin";
        Json params = {{"output_path", out.string()}, {"content", c.content}};
        if (!c.format.is_discarded()) params["format"] = c.format;
        auto r = route("file.write", params);
        ASSERT_TRUE(r.ok()) << c.format << " " << c.content << ": " << r.error();
        EXPECT_EQ(r->to_json()["output_paths"], Json::array({out.string()}));
        EXPECT_EQ(r->content, true);
        EXPECT_EQ(qmtest::read_file(out), c.bytes) << c.format << " " << c.content;
    }
}

TEST_F(FileCommands, RefusedWritesLeaveTheOldFileWhole) {
    fs::path out = dir() / "keep.txt";
    // Symbols in the base64 errors are character codes and offsets start at 0: a newline is 10,
    // "=" is 61, "Q" is 81. "QUJDR" leaves one symbol over, whose six bits cannot make a byte. In
    // "QR==" the R has the value 17, binary 010001, and its last four bits should be zero because
    // they belong to no byte.
    struct Case {
        const char* params;
        const char* error;
    } cases[] = {
        {R"({"format":"base64","content":"QUJD\n"})", "Invalid symbol 10, offset 4."},
        {R"({"format":"base64","content":"QQ"})", "Invalid padding"},
        {R"({"format":"base64","content":"QUJDR"})", "Invalid input length."},
        {R"({"format":"base64","content":"QR=="})", "Invalid last symbol 82, offset 1."},
        {R"({"format":"base64","content":"Q==="})", "Invalid symbol 61, offset 1."},
        {R"({"format":"base64","content":"QQ==QUJD"})", "Invalid symbol 81, offset 4."},
        {R"({"format":"bytes","content":{"0":1,"1":2}})", "content must be an array"},
        {R"({"format":"text","content":null})", "content must be a string"},
        {R"({"format":"base64","content":[1]})", "content must be a string"},
        {R"({"format":null,"content":"x"})", "format must be a string"},
        {R"({"format":"text"})", "content is required"},
        {R"({"format":"Bytes","content":[]})", "Invalid format: 'Bytes'. Must be 'text', 'base64' or 'bytes'"},
    };
    for (const auto& c : cases) {
        qmtest::write_file(out, "old content");
        Json params = Json::parse(c.params);
        // Added after parsing, so the path needs no JSON escaping in the table.
        params["output_file"] = out.string();
        auto r = route("file.write", params);
        ASSERT_FALSE(r.ok()) << c.params;
        EXPECT_EQ(r.error(), c.error) << c.params;
        EXPECT_EQ(qmtest::read_file(out), "old content") << c.params;
    }
    // The folders come before the format is examined.
    auto r = route("file.write", {{"output_file", (dir() / "made" / "x.txt").string()}, {"format", "TEXT"}, {"content", ""}});
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(fs::is_directory(dir() / "made"));
}

TEST_F(FileCommands, AWriteThatFailsHalfwayLeavesTheOldFileWhole) {
    // A file size limit makes the write fail after the first bytes.
    fs::path out = dir() / "big.txt";
    qmtest::write_file(out, "the old file");
    struct sigaction ignore {}, old_action {};
    // By default SIGXFSZ ends the process. When it is ignored, the write fails with EFBIG instead,
    // which is error 27 below.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &old_action);
    rlimit old_limit {};
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit small = old_limit;
    // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be set
    // again without special rights.
    small.rlim_cur = 4096;
    ::setrlimit(RLIMIT_FSIZE, &small);
    // The 100,000 bytes cannot fit under the 4096-byte limit. The limit and the signal action are
    // put back before the first ASSERT, which could leave the function early and keep them in
    // force for later tests.
    auto r = route("file.write", {{"output_file", out.string()}, {"content", std::string(100000, 'x')}});
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    ::sigaction(SIGXFSZ, &old_action, nullptr);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "File too large (os error 27)");
    EXPECT_EQ(qmtest::read_file(out), "the old file");
    // Counts whatever is in the folder besides the output and the home entry, so a temporary file
    // left by the failed write would be found.
    int leftovers = 0;
    for (const auto& e : fs::directory_iterator(dir())) leftovers += e.path().filename() != "big.txt" &&
                                                                      e.path().filename() != "home";
    EXPECT_EQ(leftovers, 0);
}
