// The replace helper: what is replaced atomically, what is written in place,
// what is refused, and what is kept of the file it replaces.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <thread>

#include "test_support.hpp"
#include "thelib/base/unique_fd.hpp"
#include "thelib/fs/atomic_write.hpp"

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

bool become_nobody() { return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0; }

// Runs `body` in a child process as the user nobody (the tests run as root,
// who may write anywhere); answers its error text, "" on success.
std::string as_nobody(const std::function<qm::Status()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::string out = "cannot become nobody";
        if (become_nobody()) {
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

// A file rewritten in place, kept by hard links or by a folder the writer
// may not write. The writer runs in a child process: as nobody when the
// tests run as root (root may write any folder), else as the user itself
// with the folder's write bits off. Its backup folder is one it may write.
struct InPlaceCase {
    const char* name;
    bool hard_linked;

    bool as_nobody() const { return ::geteuid() == 0; }

    // Makes "<dir>/<name>/a" (and its second name "b") holding `content`, and
    // "<dir>/<name>-backups"; answers the file.
    fs::path make(const qmtest::TempDir& dir, const std::string& content) const {
        EXPECT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        fs::path folder = dir / name, backups = dir / (std::string(name) + "-backups");
        fs::create_directories(folder);
        fs::create_directories(backups);
        qmtest::write_file(folder / "a", content);
        EXPECT_EQ(::chmod((folder / "a").c_str(), 0666), 0);
        if (hard_linked) fs::create_hard_link(folder / "a", folder / "b");
        if (as_nobody()) {
            EXPECT_EQ(::chown(backups.c_str(), kNobody, kNobody), 0);
            if (hard_linked) {
                EXPECT_EQ(::chmod(folder.c_str(), 0777), 0);
            }
        } else if (!hard_linked) {
            EXPECT_EQ(::chmod(folder.c_str(), 0555), 0);
        }
        return folder / "a";
    }

    std::vector<fs::path> names(const fs::path& file) const {
        if (!hard_linked) return {file};
        return {file, file.parent_path() / "b"};
    }

    fs::path backups(const fs::path& file) const {
        return file.parent_path().parent_path() / (std::string(name) + "-backups");
    }

    // Starts `body` in the writer's child process, which ends when it returns.
    pid_t start(const fs::path& file, const std::function<void()>& body) const {
        pid_t pid = ::fork();
        if (pid == 0) {
            if (as_nobody() && !become_nobody()) ::_exit(2);
            qm::set_backup_folder(backups(file));
            body();
            ::_exit(0);
        }
        return pid;
    }
};

const InPlaceCase kInPlaceCases[] = {{"hard-linked", true}, {"read-only-folder", false}};

// The backup copies of `file` beside it and in its case's backup folder.
std::vector<fs::path> backups_of(const InPlaceCase& c, const fs::path& file) {
    std::vector<fs::path> found;
    for (const fs::path& dir : {file.parent_path(), c.backups(file)}) {
        for (const auto& e : fs::directory_iterator(dir)) {
            if (e.path().filename().string().rfind(file.filename().string() + ".backup-", 0) == 0) {
                found.push_back(e.path());
            }
        }
    }
    return found;
}

// "a.backup-<digits>"
bool is_backup_name(const std::string& name) {
    const std::string prefix = "a.backup-";
    return name.size() > prefix.size() && name.rfind(prefix, 0) == 0 &&
           name.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
}

// Puts `content` back into the case's file through its own inode and removes
// whatever else a killed writer left in its folders.
void reset_in_place_case(const InPlaceCase& c, const fs::path& file, const std::string& content) {
    fs::path folder = file.parent_path();
    bool locked = !c.as_nobody() && !c.hard_linked;  // our own folder without write bits
    if (locked) {
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    }
    for (const fs::path& dir : {folder, c.backups(file)}) {
        for (const auto& e : fs::directory_iterator(dir)) {
            std::string name = e.path().filename().string();
            if (dir != folder || (name != "a" && name != "b")) fs::remove(e.path());
        }
    }
    if (locked) {
        ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    }
    qm::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    ASSERT_GE(fd.get(), 0);
    ASSERT_TRUE(qm::write_all(fd.get(), content).ok());
}

// `size` bytes that differ from one seed to another.
std::string pattern(size_t size, uint32_t seed) {
    std::mt19937 gen(seed);
    std::string bytes(size, '\0');
    for (auto& b : bytes) b = static_cast<char>(gen());
    return bytes;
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
        fs::path backups = dir / ("backups-" + std::to_string(folder_bits));
        fs::create_directories(backups);
        ASSERT_EQ(::chown(backups.c_str(), kNobody, kNobody), 0);
        EXPECT_EQ(as_nobody([&] {
                      qm::set_backup_folder(backups);
                      return qm::write_file_atomic(folder / "shared.txt", "new");
                  }),
                  "")
            << folder_bits;
        EXPECT_EQ(qmtest::read_file(folder / "shared.txt"), "new") << folder_bits;
        struct stat st = lstat_of(folder / "shared.txt");
        EXPECT_EQ(st.st_ino, inode) << folder_bits;
        EXPECT_EQ(st.st_uid, 0u) << folder_bits;
        EXPECT_EQ(names_in(folder), std::vector<std::string>{"shared.txt"}) << folder_bits;
        EXPECT_TRUE(fs::is_empty(backups)) << folder_bits;  // the copy is gone once the file is whole
    }
    // A new file in the folder nobody may not write is not made at all.
    EXPECT_EQ(as_nobody([&] { return qm::write_file_atomic(dir / "365" / "new.txt", "x"); }),
              "Permission denied (os error 13)");
}

TEST(ReplaceFile, AFailedFillLeavesTheOldFileAndNoTemporaryFile) {
    // "linked" is written in place: its old content, bits and times are
    // written back from the backup copy, which then goes.
    qmtest::TempDir dir;
    qmtest::write_file(dir / "kept", "old");
    qmtest::write_file(dir / "linked", "old and linked");
    fs::create_hard_link(dir / "linked", dir / "second");
    ASSERT_EQ(::chmod((dir / "linked").c_str(), 0640), 0);
    const struct timespec old_times[2] = {{1000000000, 5}, {1100000000, 7}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "linked").c_str(), old_times, 0), 0);
    auto failing = [](int fd) -> qm::Status {
        (void)qm::write_all(fd, "partial");
        return qm::fail("stopped");
    };
    for (const char* name : {"kept", "new", "linked"}) {
        auto r = qm::replace_file_atomic(dir / name, 0600, failing, qm::FileTimes{{1, 0}, {2, 0}});
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), "stopped");
    }
    EXPECT_EQ(qmtest::read_file(dir / "kept"), "old");
    EXPECT_EQ(qmtest::read_file(dir / "second"), "old and linked");
    struct stat linked = lstat_of(dir / "linked");
    EXPECT_EQ(linked.st_mode & 07777, 0640u);
    EXPECT_EQ(linked.st_mtim.tv_sec, 1100000000);
    EXPECT_EQ(linked.st_mtim.tv_nsec, 7);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"kept", "linked", "second"}));
}

TEST(ReplaceFile, WhatAnInPlaceRewriteMayBeRefusedIsTriedBeforeAnythingIsWritten) {
    if (::geteuid() != 0) GTEST_SKIP() << "runs the writer as nobody, which needs root";
    // As nobody: root's file that anyone may write, in a folder anyone may
    // write (the new file cannot be given root as its owner, so the file is
    // rewritten in place). Bits and times are its owner's to set; a file
    // nobody may not read cannot be copied first. Each is refused untouched.
    qmtest::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const struct timespec old_times[2] = {{1000000000, 0}, {1100000000, 0}};
    auto write = [](std::optional<mode_t> mode, std::optional<qm::FileTimes> times) {
        return [=](const fs::path& file) {
            return qm::replace_file_atomic(file, mode, [](int fd) { return qm::write_all(fd, "new"); }, times);
        };
    };
    struct Case {
        const char* name;
        mode_t bits;
        std::function<qm::Status(const fs::path&)> replace;
        std::string error;  // after the path
    } cases[] = {
        {"times", 0666, write(std::nullopt, qm::FileTimes{{5, 0}, {6, 0}}),
         "Cannot set the times of %: Operation not permitted (os error 1)"},
        {"bits", 0666, write(0644, std::nullopt),
         "Cannot set the permissions of %: Operation not permitted (os error 1)"},
        {"unreadable", 0222, write(std::nullopt, std::nullopt),
         "Cannot rewrite % in place: no backup copy of it can be made: Permission denied (os error 13)"},
    };
    for (const auto& c : cases) {
        fs::path file = dir / c.name;
        qmtest::write_file(file, "old content");
        ASSERT_EQ(::chmod(file.c_str(), c.bits), 0);
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old_times, 0), 0);
        std::string error = c.error;
        error.replace(error.find('%'), 1, file.string());
        EXPECT_EQ(as_nobody([&] { return c.replace(file); }), error) << c.name;
        EXPECT_EQ(qmtest::read_file(file), "old content") << c.name;
        struct stat st = lstat_of(file);
        EXPECT_EQ(st.st_mode & 07777, c.bits) << c.name;
        EXPECT_EQ(st.st_mtim.tv_sec, 1100000000) << c.name;
    }
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"bits", "times", "unreadable"}));
}

TEST(ReplaceFile, WithoutAPlaceForTheBackupCopyTheRewriteIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "runs the writer as nobody, which needs root";
    // A folder nobody may not write, and no backup folder or one nobody may
    // not write either.
    qmtest::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    fs::create_directories(dir / "folder");
    qmtest::write_file(dir / "folder" / "a", "old content");
    ASSERT_EQ(::chmod((dir / "folder" / "a").c_str(), 0666), 0);
    for (fs::path backups : {fs::path(), dir / "root-only"}) {
        std::string error = as_nobody([&] {
            qm::set_backup_folder(backups);
            return qm::write_file_atomic(dir / "folder" / "a", "new");
        });
        EXPECT_EQ(error, "Cannot rewrite " + (dir / "folder" / "a").string() +
                             " in place: no backup copy of it can be made: Permission denied (os error 13)")
            << backups;
        EXPECT_EQ(qmtest::read_file(dir / "folder" / "a"), "old content");
    }
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"folder"});
}

TEST(ReplaceFile, AWriterKilledInTheMiddleLeavesTheWholeBackupCopy) {
    // The writer is killed after half of the new content: the file is torn,
    // its old content is whole in a backup copy named after it (beside it, or
    // in the backup folder when its folder cannot be written), which the
    // sweep of leftover temporaries leaves alone.
    for (const auto& c : kInPlaceCases) {
        qmtest::TempDir dir;
        fs::path file = c.make(dir, "the old content");
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t pid = c.start(file, [&] {
            (void)qm::replace_file_atomic(file, std::nullopt, [&](int fd) {
                (void)qm::write_all(fd, "the new");
                (void)!::write(ready[1], "x", 1);
                ::pause();
                return qm::Status{};
            });
        });
        ::close(ready[1]);
        char got = 0;
        ASSERT_EQ(::read(ready[0], &got, 1), 1) << c.name;
        ::close(ready[0]);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);

        for (const auto& name : c.names(file)) EXPECT_EQ(qmtest::read_file(name), "the new") << c.name;
        qm::remove_leftover_temporaries(file);
        auto copies = backups_of(c, file);
        ASSERT_EQ(copies.size(), 1u) << c.name;
        EXPECT_EQ(copies[0].parent_path(), c.hard_linked ? file.parent_path() : c.backups(file)) << c.name;
        EXPECT_TRUE(is_backup_name(copies[0].filename().string())) << copies[0];
        EXPECT_EQ(qmtest::read_file(copies[0]), "the old content") << c.name;
        EXPECT_EQ(lstat_of(copies[0]).st_mode & 07777, 0600u) << c.name;
    }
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

TEST(ReplaceFile, KilledInPlaceRewritesLoseNothing) {
    // 25 kills per case at random moments of a rewrite in place: while the
    // backup copy is written, synced and named, the file truncated, written
    // and synced, the copy removed. After each kill every name of the file
    // holds the old bytes or the whole new ones, or else a backup copy holds
    // the old bytes whole ("recoverable"); a name holding anything else with
    // no whole copy is "lost", and a copy holding anything but the old bytes
    // is "torn". None may be lost or torn.
    constexpr int kKills = 25;
    constexpr size_t kPiece = 16 << 10;
    const std::string old_bytes = pattern(512 << 10, 1), new_bytes = pattern(512 << 10, 2);
    auto slow_fill = [&](int fd) -> qm::Status {
        for (size_t at = 0; at < new_bytes.size(); at += kPiece) {
            QM_CHECK(qm::write_all(fd, std::string_view(new_bytes).substr(at, kPiece)));
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return {};
    };
    const unsigned seed = std::random_device{}();
    std::mt19937 gen(seed);
    for (const auto& c : kInPlaceCases) {
        qmtest::TempDir dir;
        fs::path file = c.make(dir, old_bytes);
        auto rewrite = [&] {
            return c.start(file, [&] { (void)qm::replace_file_atomic(file, std::nullopt, slow_fill); });
        };
        // One whole run first: it rewrites the file, and its length is the
        // span the kills fall in (and a little after).
        auto started = std::chrono::steady_clock::now();
        int status = -1;
        ASSERT_EQ(::waitpid(rewrite(), &status, 0) > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << c.name;
        auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
        for (const auto& name : c.names(file)) ASSERT_EQ(qmtest::read_file(name), new_bytes) << c.name;
        ASSERT_TRUE(backups_of(c, file).empty()) << c.name;

        struct {
            int old_bytes = 0, new_bytes = 0, recoverable = 0, lost = 0, torn_copies = 0;
        } count;
        std::uniform_int_distribution<long> moment(0, span.count() * 6 / 5);
        for (int k = 0; k < kKills; ++k) {
            reset_in_place_case(c, file, old_bytes);
            pid_t pid = rewrite();
            std::this_thread::sleep_for(std::chrono::microseconds(moment(gen)));
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            bool whole_copy = false;
            for (const auto& copy : backups_of(c, file)) {
                EXPECT_TRUE(is_backup_name(copy.filename().string())) << copy;
                if (qmtest::read_file(copy) == old_bytes) whole_copy = true;
                else ++count.torn_copies;
            }
            for (const auto& name : c.names(file)) {
                std::string now = qmtest::read_file(name);
                if (now == old_bytes) ++count.old_bytes;
                else if (now == new_bytes) ++count.new_bytes;
                else if (whole_copy) ++count.recoverable;
                else ++count.lost;
            }
        }
        std::printf("%s (seed %u, whole run %ld us): %d kills; names holding the old bytes %d, the new bytes %d, "
                    "recoverable %d, lost %d; torn copies %d\n",
                    c.name, seed, static_cast<long>(span.count()), kKills, count.old_bytes, count.new_bytes,
                    count.recoverable, count.lost, count.torn_copies);
        EXPECT_EQ(count.lost, 0) << c.name << " seed " << seed;
        EXPECT_EQ(count.torn_copies, 0) << c.name << " seed " << seed;
    }
}
