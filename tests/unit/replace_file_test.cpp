// The replace helper: what is replaced atomically, what is written in place,
// what is refused, and what is kept of the file it replaces.
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <functional>

#include "test_support.hpp"
#include "thelib/atomic_write.hpp"
#include "thelib/unique_fd.hpp"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct stat lstat_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st;
}

// Runs `body` in a child process as the user nobody (the tests run as root,
// who may write anywhere); answers its error text, "" on success.
std::string as_nobody(const std::function<qm::Status()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::string out = "cannot become nobody";
        if (::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0) {
            qm::Status s = body();
            out = s ? "" : s.error();
        }
        (void)!::write(fds[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char buf[256];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    return text;
}

}  // namespace

TEST(ReplaceFile, LinksAreFollowedToTheFileTheyNameAndStay) {
    qmtest::TempDir dir;
    fs::create_directories(dir / "sub");
    qmtest::write_file(dir / "sub" / "file.txt", "old");
    fs::create_symlink("sub/file.txt", dir / "relative");
    fs::create_symlink(dir / "relative", dir / "chain");
    fs::create_symlink("new.txt", dir / "sub" / "dangling");
    struct Case {
        const char* link;
        const char* target;
    } cases[] = {{"relative", "sub/file.txt"}, {"chain", "sub/file.txt"}, {"sub/dangling", "sub/new.txt"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(qm::write_file_atomic(dir / c.link, c.link).ok()) << c.link;
        EXPECT_TRUE(fs::is_symlink(dir / c.link)) << c.link;
        EXPECT_EQ(qmtest::read_file(dir / c.target), c.link) << c.link;
    }
    EXPECT_EQ(names_in(dir / "sub"), (std::vector<std::string>{"dangling", "file.txt", "new.txt"}));

    fs::create_symlink("loop", dir / "loop");
    auto looped = qm::write_file_atomic(dir / "loop", "x");
    ASSERT_FALSE(looped.ok());
    EXPECT_EQ(looped.error(), "Too many levels of symbolic links (os error 40)");
}

TEST(ReplaceFile, HardLinkedFileIsWrittenInPlace) {
    qmtest::TempDir dir;
    qmtest::write_file(dir / "a", "old and longer");
    fs::create_hard_link(dir / "a", dir / "b");
    ino_t inode = lstat_of(dir / "a").st_ino;
    ASSERT_TRUE(qm::write_file_atomic(dir / "b", "new").ok());
    EXPECT_EQ(qmtest::read_file(dir / "a"), "new");
    EXPECT_EQ(lstat_of(dir / "b").st_ino, inode);
    EXPECT_EQ(lstat_of(dir / "b").st_nlink, 2u);
}

TEST(ReplaceFile, OwnerGroupBitsAndExtendedAttributesAreKept) {
    qmtest::TempDir dir;
    fs::path file = dir / "owned";
    qmtest::write_file(file, "old");
    ASSERT_EQ(::chown(file.c_str(), 12345, 23456), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    bool xattrs = ::lsetxattr(file.c_str(), "user.note", "kept", 4, 0) == 0;
    ino_t before = lstat_of(file).st_ino;

    ASSERT_TRUE(qm::write_file_atomic(file, "new").ok());
    struct stat st = lstat_of(file);
    EXPECT_NE(st.st_ino, before);  // replaced, not written in place
    EXPECT_EQ(st.st_uid, 12345u);
    EXPECT_EQ(st.st_gid, 23456u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (xattrs) {
        char value[16] = {};
        EXPECT_EQ(::lgetxattr(file.c_str(), "user.note", value, sizeof value), 4);
        EXPECT_STREQ(value, "kept");
    }
    // Given bits win over the old ones; the owner stays.
    ASSERT_TRUE(qm::replace_file_atomic(file, 0604, [](int fd) { return qm::write_all(fd, "x"); }).ok());
    EXPECT_EQ(lstat_of(file).st_mode & 07777, 0604u);
    EXPECT_EQ(lstat_of(file).st_uid, 12345u);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"owned"});
}

TEST(ReplaceFile, OutputsThatAreNotRegularFilesAreRefusedUntouched) {
    qmtest::TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0666), 0);
    fs::create_symlink("fifo", dir / "to-fifo");
    fs::create_directories(dir / "folder");
    bool device = ::mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string sock_path = (dir / "sock").string();
    ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
    std::copy(sock_path.begin(), sock_path.end(), addr.sun_path);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const auto before = names_in(dir.path());

    std::vector<fs::path> outputs = {dir / "fifo", dir / "to-fifo", dir / "folder", dir / "sock", "/dev/null"};
    if (device) outputs.push_back(dir / "null");
    for (const auto& out : outputs) {
        mode_t kind = lstat_of(out).st_mode & S_IFMT;
        auto r = qm::write_file_atomic(out, "data");
        ASSERT_FALSE(r.ok()) << out;
        EXPECT_EQ(r.error(), qm::kNotRegularOutput) << out;
        EXPECT_EQ(lstat_of(out).st_mode & S_IFMT, kind) << out;
    }
    EXPECT_EQ(names_in(dir.path()), before);  // no temporary file left
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    ::close(sock);
}

TEST(ReplaceFile, AFileThatCannotBeReplacedIsWrittenInPlace) {
    // As nobody: a writable file of root's in a folder nobody may not write
    // (no temporary file can be made there), and one in a folder nobody may
    // write (the temporary file cannot be given root as its owner).
    qmtest::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    for (mode_t folder_bits : {0555, 0777}) {
        fs::path folder = dir / std::to_string(folder_bits);
        fs::create_directories(folder);
        qmtest::write_file(folder / "shared.txt", "old content");
        ASSERT_EQ(::chmod((folder / "shared.txt").c_str(), 0666), 0);
        ASSERT_EQ(::chmod(folder.c_str(), folder_bits), 0);
        ino_t inode = lstat_of(folder / "shared.txt").st_ino;
        EXPECT_EQ(as_nobody([&] { return qm::write_file_atomic(folder / "shared.txt", "new"); }), "") << folder_bits;
        EXPECT_EQ(qmtest::read_file(folder / "shared.txt"), "new") << folder_bits;
        struct stat st = lstat_of(folder / "shared.txt");
        EXPECT_EQ(st.st_ino, inode) << folder_bits;
        EXPECT_EQ(st.st_uid, 0u) << folder_bits;
        EXPECT_EQ(names_in(folder), std::vector<std::string>{"shared.txt"}) << folder_bits;
    }
    // A new file in the folder nobody may not write is not made at all.
    EXPECT_EQ(as_nobody([&] { return qm::write_file_atomic(dir / "365" / "new.txt", "x"); }),
              "Permission denied (os error 13)");
}

TEST(ReplaceFile, AFailedFillLeavesTheOldFileAndNoTemporaryFile) {
    qmtest::TempDir dir;
    qmtest::write_file(dir / "kept", "old");
    auto failing = [](int fd) -> qm::Status {
        (void)qm::write_all(fd, "partial");
        return qm::fail("stopped");
    };
    for (const char* name : {"kept", "new"}) {
        auto r = qm::replace_file_atomic(dir / name, std::nullopt, failing);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "stopped");
    }
    EXPECT_EQ(qmtest::read_file(dir / "kept"), "old");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"kept"});
}

TEST(ReplaceFile, LeftoverTemporariesOfAKilledReplaceAreRemoved) {
    qmtest::TempDir dir;
    for (const char* name : {"ui.json", ".ui.json.tmp-123", ".ui.json.tmp-456", ".ui.json.tmp-7x", ".other.tmp-1",
                             "ui.json.tmp-9"}) {
        qmtest::write_file(dir / name, "x");
    }
    // One still being written (its writer holds the lock) stays.
    qm::UniqueFd busy(::open((dir / ".ui.json.tmp-456").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(busy.get(), LOCK_EX), 0);
    fs::create_symlink("ui.json", dir / "link.json");
    qm::remove_leftover_temporaries(dir / "link.json");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{".other.tmp-1", ".ui.json.tmp-456", ".ui.json.tmp-7x",
                                                              "link.json", "ui.json", "ui.json.tmp-9"}));
}
