/*
 * Runs the files.clear command through the command router on real temporary folders and compares
 * both its answer and what is left on disk. Each test builds a tree with touch, calls clear with
 * JSON parameters and then looks at the tree through files_under or fs::exists. Since the command
 * deletes its input, the table tests put the files back before every row.
 */
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "commands/command_router.hpp"
#include "test_support.hpp"
#include "thelib/base/debug_text.hpp"

using qm::Json;
using qmtest::TempDir;
namespace fs = std::filesystem;

namespace {

// Missing parent folders are created and an existing file is overwritten. The temporary stream
// closes at the end of its statement, so the file is complete on return.
void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}

// Every entry under `root` (folder links not entered), relative and sorted.
std::vector<std::string> files_under(const fs::path& root) {
    std::vector<std::string> out;
    // By default this iterator reports a link to a folder without descending into it, so a link
    // back to the root cannot make the loop endless.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        out.push_back(it->path().lexically_relative(root).string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

qm::Result<qm::CommandResult> clear(const Json& params) { return qm::command_router::route("files.clear", params); }

}  // namespace

// Patterns are searched for anywhere in the text unless anchored: "tmp$" removes a.tmp and
// sub/c.tmp, while "tmp" also takes notes-tmp-1.txt. A file goes if either list matches. Folders
// stay even when emptied. Without includes, or with a text in place of a pattern array, nothing is
// removed.
TEST(FilesClear, NameAndPathPatterns) {
    struct Case {
        const char* name;
        Json includes;
        std::vector<std::string> kept;
        uint64_t removed;
    } cases[] = {
        {"name tmp$", {{"name_patterns", {"tmp$"}}}, {"cache", "cache/keep.txt", "notes-tmp-1.txt", "report.pdf", "sub", "sub/b.txt"}, 2},
        {"name search", {{"name_patterns", {"tmp"}}}, {"cache", "cache/keep.txt", "report.pdf", "sub", "sub/b.txt"}, 3},
        {"path /cache/", {{"path_patterns", {"/cache/"}}},
         {"a.tmp", "cache", "notes-tmp-1.txt", "report.pdf", "sub", "sub/b.txt", "sub/c.tmp"}, 1},
        {"either list", {{"name_patterns", {"^report[.]pdf$"}}, {"path_patterns", {"sub/"}}},
         {"a.tmp", "cache", "cache/keep.txt", "notes-tmp-1.txt", "sub"}, 3},
        {"includes absent", nullptr, {"a.tmp", "cache", "cache/keep.txt", "notes-tmp-1.txt", "report.pdf", "sub", "sub/b.txt", "sub/c.tmp"}, 0},
        {"name patterns a text", {{"name_patterns", "tmp"}},
         {"a.tmp", "cache", "cache/keep.txt", "notes-tmp-1.txt", "report.pdf", "sub", "sub/b.txt", "sub/c.tmp"}, 0},
        {"case-sensitive", {{"name_patterns", {"TMP"}}},
         {"a.tmp", "cache", "cache/keep.txt", "notes-tmp-1.txt", "report.pdf", "sub", "sub/b.txt", "sub/c.tmp"}, 0},
    };
    for (const auto& c : cases) {
        TempDir dir;
        fs::path root = dir / "root";
        for (const char* f : {"a.tmp", "sub/b.txt", "sub/c.tmp", "notes-tmp-1.txt", "report.pdf", "cache/keep.txt"}) touch(root / f);
        Json params = {{"input_paths", {root.string()}}};
        if (!c.includes.is_null()) params["includes"] = c.includes;
        auto r = clear(params);
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
        EXPECT_EQ(r->message, std::to_string(c.removed)) << c.name;
        EXPECT_EQ(r->content, c.removed) << c.name;
        EXPECT_EQ(files_under(root), c.kept) << c.name;
    }
}

// A non-empty input_paths array wins even when its entries are unusable: an empty text or a number
// in it removes nothing, although another parameter names the file or its folder. The other
// parameters count when it is empty or absent. A text in place of the input_paths or paths array
// is an error, whereas a number for input_dir matches nothing.
TEST(FilesClear, ChoosingThePathList) {
    TempDir dir;
    fs::path file = dir / "report.pdf";
    Json includes = {{"name_patterns", {"^report[.]pdf$"}}};
    struct Case {
        const char* name;
        Json params;
        std::string answer;  // the message, or "error: ..."
    } cases[] = {
        {"a listed file", {{"input_paths", {file.string()}}, {"includes", includes}}, "1"},
        {"paths when input_paths is empty", {{"input_paths", Json::array()}, {"paths", {file.string()}}, {"includes", includes}}, "1"},
        {"input_dir", {{"input_paths", Json::array()}, {"input_dir", dir.path().string()}, {"includes", includes}}, "1"},
        {"input_file", {{"input_file", file.string()}, {"includes", includes}}, "1"},
        {"input_paths of an empty text", {{"input_paths", {""}}, {"input_dir", dir.path().string()}, {"includes", includes}}, "0"},
        {"input_paths of a number", {{"input_paths", {5}}, {"paths", {file.string()}}, {"includes", includes}}, "0"},
        {"input_dir a number", {{"input_dir", 5}, {"includes", includes}}, "0"},
        {"a missing path", {{"input_paths", {(dir / "none").string()}}, {"includes", includes}}, "0"},
        {"nothing given", {{"input_paths", Json::array()}}, "error: Missing parameter `input_paths`"},
        {"input_paths a text", {{"input_paths", file.string()}, {"paths", {file.string()}}}, "error: input_paths must be an array"},
        {"paths a text", {{"paths", file.string()}}, "error: paths must be an array"},
        {"an empty pattern", {{"input_paths", {file.string()}}, {"includes", {{"name_patterns", {""}}}}},
         "error: Invalid include name patterns:String(\"\")"},
        {"a number pattern", {{"input_paths", {file.string()}}, {"includes", {{"path_patterns", {5}}}}},
         "error: Invalid include path patterns:Number(5)"},
        {"a null pattern", {{"input_paths", {file.string()}}, {"includes", {{"name_patterns", {"a", nullptr}}}}},
         "error: Invalid include name patterns:Null"},
        {"a NUL in a path", {{"input_paths", {file.string() + std::string(1, '\0') + ".old"}}, {"includes", includes}},
         "error: `input_paths` holds a NUL character: \"" + file.string() + "\\u{0}.old\""},
    };
    for (const auto& c : cases) {
        // A row that answers "1" has deleted the file, so it is put back for the next one.
        touch(file);
        auto r = clear(c.params);
        std::string got = r.ok() ? r->message : "error: " + r.error();
        EXPECT_EQ(got, c.answer) << c.name;
    }
    // A pattern that does not compile names the element and the fault, and nothing is removed.
    touch(file);
    // The first pattern is valid and matches the file by itself. That the file survives shows that
    // the bad one stops the command before any removal.
    auto r = clear({{"input_paths", {file.string()}}, {"includes", {{"name_patterns", {"report", "("}}}}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind("Invalid include name patterns:String(\"(\"),error:", 0), 0u) << r.error();
    EXPECT_TRUE(fs::exists(file));
}

TEST(FilesClear, LinksInsideTheWalkNeverLeadOutside) {
    TempDir dir;
    fs::path root = dir / "root", outside = dir / "outside";
    touch(root / "a.log");
    touch(outside / "precious.log");
    touch(outside / "target.log");
    fs::create_directory_symlink(outside, root / "to-outside");
    fs::create_directory_symlink(root, root / "loop");     // a link to its own folder
    fs::create_symlink(outside / "target.log", root / "file-link.log");
    // This name matches the pattern, yet the entry stays: a link without a target is not taken for
    // a file.
    fs::create_symlink(dir / "nowhere", root / "dangling.log");
    auto r = clear({{"input_paths", {root.string()}}, {"includes", {{"name_patterns", {"[.]log$"}}}}});
    ASSERT_TRUE(r.ok()) << r.error();
    // a.log and the link to a file (the link itself) are removed; nothing outside.
    EXPECT_EQ(r->content, 2);
    EXPECT_EQ(files_under(root), (std::vector<std::string>{"dangling.log", "loop", "to-outside"}));
    // target.log must still be here, which proves that removing file-link.log took the link and
    // not the file it points to.
    EXPECT_EQ(files_under(outside), (std::vector<std::string>{"precious.log", "target.log"}));
    // A listed path that is itself a link to a folder is entered.
    auto listed = clear({{"input_paths", {(root / "to-outside").string()}}, {"includes", {{"name_patterns", {"^precious"}}}}});
    ASSERT_TRUE(listed.ok()) << listed.error();
    EXPECT_EQ(listed->content, 1);
    EXPECT_EQ(files_under(outside), (std::vector<std::string>{"target.log"}));
}

// Makes removing `file` fail: an immutable file for root (who may remove
// files from a read-only folder), a read-only folder for anyone else.
class Unremovable {
public:
    // The file must exist already. For an ordinary user, mode 0555 takes away the folder's write
    // permission, which removing an entry needs, but leaves reading and searching, so the walk
    // still finds the file.
    explicit Unremovable(const fs::path& file) : file_(file) {
        if (geteuid() == 0) {
            set_immutable(true);
        } else {
            ::chmod(file_.parent_path().c_str(), 0555);
        }
    }
    // Undoes the lock so that the temporary folder can be deleted. The object must be declared
    // after the TempDir, because locals are destroyed in reverse order.
    ~Unremovable() {
        if (geteuid() == 0) set_immutable(false);
        else ::chmod(file_.parent_path().c_str(), 0755);
    }
    bool ok() const { return ok_; }
    // Unlinking an immutable file fails with EPERM, unlinking from a folder without write
    // permission with EACCES, so this must follow the same user check as the constructor.
    int expected_errno() const { return geteuid() == 0 ? EPERM : EACCES; }

private:
    void set_immutable(bool on) {
        // Read-only access is enough for the flag calls, and clearing depends on it, as an
        // immutable file cannot be opened for writing.
        int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
        int flags = 0;
        if (fd < 0 || ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
            ok_ = false;
        } else {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            // Root can be refused here too, for example in a container without the
            // CAP_LINUX_IMMUTABLE capability; the test then skips.
            ok_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (fd >= 0) ::close(fd);
    }
    fs::path file_;
    bool ok_ = true;
};

TEST(FilesClear, AFailedRemovalEndsTheCommand) {
    TempDir dir;
    touch(dir / "a" / "1.tmp");
    touch(dir / "locked" / "2.tmp");
    touch(dir / "z" / "3.tmp");
    Unremovable locked(dir / "locked" / "2.tmp");
    if (!locked.ok()) GTEST_SKIP() << "this file system keeps no immutable flag";
    // The paths are worked through in the order given, which puts the locked file between one that
    // goes and one that must not be reached.
    auto r = clear({{"input_paths", {(dir / "a").string(), (dir / "locked").string(), (dir / "z").string()}},
                    {"includes", {{"name_patterns", {"tmp"}}}}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), qm::os_error_text(locked.expected_errno()));
    // What was removed before stays removed; nothing after the failure is touched.
    EXPECT_FALSE(fs::exists(dir / "a" / "1.tmp"));
    EXPECT_TRUE(fs::exists(dir / "locked" / "2.tmp"));
    EXPECT_TRUE(fs::exists(dir / "z" / "3.tmp"));
}
