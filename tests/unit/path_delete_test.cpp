// Deleting paths (for good inside the application data folder, else to the
// Trash) and revealing paths in the file manager.
#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "commands/command_router.hpp"
#include "test_support.hpp"

using qm::Json;
namespace fs = std::filesystem;

namespace {

// GLib reads XDG_DATA_HOME once per process, so every Trash test shares one
// data home; it is emptied before each test and removed at exit.
class TrashTest : public ::testing::Test {
protected:
    // A function-local static is built at the first use and destroyed at exit, so the path stays
    // the same for all tests while SetUp replaces what lies below it.
    static qmtest::TempDir& root() {
        static qmtest::TempDir dir;
        return dir;
    }
    void SetUp() override {
        for (const char* sub : {"data", "files", "home"}) {
            std::error_code ec;
            // An error here is ignored, but create_directories throws when a folder cannot be
            // made, so no test starts without its folders.
            fs::remove_all(root() / sub, ec);
            fs::create_directories(root() / sub);
        }
        // Both variables are set before app_data is created, and an optional is used so that SetUp
        // and TearDown decide when the override begins and ends.
        home_.emplace("HOME", (root() / "home").string());
        data_.emplace("XDG_DATA_HOME", (root() / "data").string());
        fs::create_directories(app_data());
    }
    void TearDown() override {
        data_.reset();
        home_.reset();
    }
    fs::path app_data() const { return root() / "data" / "Quillmarsh"; }
    fs::path files() const { return root() / "files"; }
    // Looks for the plain name only. An entry that got another name because of a clash in the
    // Trash would not be found, so names must be unique within a test or the Trash emptied in
    // between.
    bool in_trash(const std::string& name) const { return fs::exists(root() / "data" / "Trash" / "files" / name); }

    qm::Result<qm::CommandResult> del(const Json& paths) {
        return qm::command_router::route("path.delete", {{"input_paths", paths}});
    }

private:
    std::optional<qmtest::ScopedEnv> home_, data_;
};

}  // namespace

TEST_F(TrashTest, DataFolderEntriesGoForGoodOthersToTheTrash) {
    qmtest::write_file(app_data() / "cache/old.bin", "x");
    qmtest::write_file(app_data() / "settings.json", "{}");
    qmtest::write_file(files() / "desk.txt", "d");
    // This call uses the key paths, where del uses input_paths. The 4 and the empty string are
    // passed over without an error, and the folder cache counts as one entry whatever it holds,
    // which makes 3.
    auto r = qm::command_router::route(
        "path.delete", {{"paths", {(app_data() / "cache").string(), (files() / "desk.txt").string(), 4, "",
                                   (app_data() / "settings.json").string()}}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->content, 3);
    EXPECT_FALSE(fs::exists(app_data() / "cache"));
    EXPECT_FALSE(fs::exists(app_data() / "settings.json"));
    // Being gone from its place is not enough: absence from the Trash is what shows that the entry
    // was removed for good.
    EXPECT_FALSE(in_trash("cache"));
    EXPECT_FALSE(fs::exists(files() / "desk.txt"));
    EXPECT_TRUE(in_trash("desk.txt"));
}

// Each path looks as if it were in the data folder when read as text, yet belongs to a place
// outside it, so it must end in the Trash and not be lost.
TEST_F(TrashTest, InsideIsDecidedOnResolvedComponents) {
    fs::path sibling = root() / "data" / "Quillmarsh2";
    qmtest::write_file(sibling / "keep.txt", "k");
    qmtest::write_file(files() / "up.txt", "u");
    qmtest::write_file(files() / "linked/deep.txt", "l");
    fs::create_directory_symlink(files() / "linked", app_data() / "link");
    struct Case {
        fs::path path;
        std::string trashed_name;
    } cases[] = {
        {sibling / "keep.txt", "keep.txt"},               // a text prefix is not a parent folder
        {app_data() / ".." / ".." / "files" / "up.txt", "up.txt"},  // ".." leaves the folder
        {app_data() / "link" / "deep.txt", "deep.txt"},   // a link leads out of it
    };
    // The Trash is not emptied between these cases, so each one uses a file name of its own.
    for (const auto& c : cases) {
        auto r = del({c.path.string()});
        ASSERT_TRUE(r.ok()) << c.path << ": " << r.error();
        EXPECT_EQ(r->content, 1) << c.path;
        EXPECT_TRUE(in_trash(c.trashed_name)) << c.path;
    }
    // The link itself lies inside: it is removed, its target is not.
    qmtest::write_file(files() / "linked/other.txt", "o");
    auto r = del({(app_data() / "link").string()});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->content, 1);
    // Asking is_symlink looks at the link itself, whereas exists would follow it to the target
    // that is still there.
    EXPECT_FALSE(fs::is_symlink(app_data() / "link"));
    EXPECT_TRUE(fs::exists(files() / "linked/other.txt"));
}

TEST_F(TrashTest, TheDataFolderItselfIsNeverRemovedForGood) {
    qmtest::write_file(app_data() / "logs/app.log", "log");
    // Three spellings of the same folder: plain, with a trailing slash, and by way of a child and
    // back.
    for (const std::string& form : {app_data().string(), app_data().string() + "/", app_data().string() + "/logs/.."}) {
        // The round before moved the folder away, so it is made anew. It is then empty, which
        // means that logs/.. in the last round goes through a folder that no longer exists and
        // still has to be recognised.
        fs::create_directories(app_data());
        std::error_code ec;
        // An older Quillmarsh left in the Trash would satisfy the check below or force another
        // name on the new one.
        fs::remove_all(root() / "data" / "Trash", ec);
        auto r = del({form});
        ASSERT_TRUE(r.ok()) << form << ": " << r.error();
        EXPECT_EQ(r->content, 1) << form;
        EXPECT_TRUE(in_trash("Quillmarsh")) << form;
    }
}

TEST_F(TrashTest, CountsOnlyWhatWasRemoved) {
    // Something already missing inside the data folder is no error, it is just not counted, even
    // when its parent is missing too.
    auto r = del({(app_data() / "missing.txt").string(), (app_data() / "gone/deeper").string()});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->content, 0);

    // A list without one usable path succeeds with 0, unlike a missing list, which is an error.
    auto none = del({1, "", nullptr});
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(none->content, 0);
}

TEST_F(TrashTest, AFailedTrashMoveReportsNoCount) {
    qmtest::write_file(app_data() / "a.tmp", "");
    qmtest::write_file(files() / "first.txt", "");
    // The failing path stands in the middle on purpose. The first file is in the Trash by then,
    // and the entry of the data folder, listed last, must still be removed, so an error does not
    // mean that nothing was done.
    auto r = del({(files() / "first.txt").string(), (files() / "missing.txt").string(), (app_data() / "a.tmp").string()});
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("No such file or directory"), std::string::npos) << r.error();
    EXPECT_TRUE(in_trash("first.txt"));
    EXPECT_FALSE(fs::exists(app_data() / "a.tmp"));
}

namespace {

// An xdg-open that records its arguments, found first among the system's
// programs (the opener is never looked up through PATH).
struct FakeXdgOpen {
    qmtest::TempDir dir;
    std::optional<qmtest::ScopedEnv> bus, runtime;
    // With neither a bus address nor a runtime folder in the environment the session bus is not
    // found that way, which leads the command to its fallback, xdg-open.
    FakeXdgOpen() {
        // Each argument is appended on a line of its own, so the log shows all calls in order and
        // a path with spaces stays one line.
        qmtest::write_file(dir / "bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + (dir / "log").string() + "\"\n");
        fs::permissions(dir / "bin/xdg-open", fs::perms::owner_all);
        qm::shell::set_system_program_folders_for_tests({(dir / "bin").string()});
        bus.emplace("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
        runtime.emplace("XDG_RUNTIME_DIR", std::nullopt);
    }
    // The override ends before the member dir is destroyed, so later tests do not search a folder
    // that is gone.
    ~FakeXdgOpen() { qm::shell::set_system_program_folders_for_tests({}); }
    // When nothing was opened there is no log file, and the tests expect that to read as an empty
    // text.
    std::string calls() const { return qmtest::read_file(dir / "log"); }
};

}  // namespace

TEST(PathLocate, FallsBackToOpeningTheParentFolder) {
    qmtest::FreshHome home;
    FakeXdgOpen xdg;
    fs::path h = home.dir / "home";
    qmtest::write_file(h / "docs/a.txt", "");
    auto r = qm::command_router::route("path.locate",
                                       {{"input_paths", {"~/docs/a.txt", "", 5, "~/docs/missing.txt", (h / "docs").string() + "/"}}});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r->content.is_null());
    // Two lines for five inputs: the empty string and the 5 are passed over, a.txt opens docs,
    // missing.txt adds no second docs, and docs with its trailing slash opens its own parent, the
    // home folder.
    EXPECT_EQ(xdg.calls(), (h / "docs").string() + "\n" + h.string() + "\n");

    // The data folder is shown only once it exists.
    ASSERT_TRUE(qm::command_router::route("path.locate.app_data_dir", Json::object()).ok());
    fs::create_directories(home.app_data());
    ASSERT_TRUE(qm::command_router::route("path.locate.app_data_dir", Json::object()).ok());
    // Only the second call adds a line, and it is the parent of the data folder that is opened.
    EXPECT_EQ(xdg.calls(), (h / "docs").string() + "\n" + h.string() + "\n" + (home.dir / "data").string() + "\n");
}

TEST(PathLocate, ARefusedPathInTheListRevealsNothing) {
    qmtest::FreshHome home;
    FakeXdgOpen xdg;
    qmtest::write_file(home.dir / "home/docs/a.txt", "");
    // The length 3 is needed because a string built from the literal alone would end at the NUL.
    // The good path stands first to show that the whole list is checked before anything is
    // revealed.
    auto r = qm::command_router::route("path.locate", {{"input_paths", {"~/docs/a.txt", std::string("x\0y", 3)}}});
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("NUL"), std::string::npos) << r.error();
    EXPECT_EQ(xdg.calls(), "");
}

namespace {

// A private session bus with a file manager that records ShowItems calls.
class FakeFileManager {
public:
    // Starts the daemon, reads its address, then waits until the serving thread either owns the
    // name or has given up, so running() is settled when the constructor returns.
    FakeFileManager() {
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // The daemon is told to print its address to descriptor 1, which is now the pipe. With
            // --nofork it keeps this process id, so the destructor can stop it.
            dup2(out[1], 1);
            close(out[0]);
            execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr);
            // Reached only when the program could not be started. Plain exit would run the test
            // program's exit handlers in the child.
            _exit(127);
        }
        // With the parent's writing end still open, the read below would never see the end of the
        // pipe if the daemon failed to start.
        close(out[1]);
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        address_ = line;
        // No address means no daemon: no thread is started and running() stays false, which makes
        // the test skip.
        if (address_.empty()) return;
        // Set before the thread exists, so the thread cannot report ready first and have it
        // overwritten.
        ready_ = false;
        thread_ = std::thread([this] { serve(); });
        std::unique_lock lk(m_);
        cv_.wait(lk, [&] { return ready_; });
    }
    ~FakeFileManager() {
        if (loop_) g_main_loop_quit(loop_);
        // The thread closes its connection while the bus is still up, and the daemon is stopped
        // only after that.
        if (thread_.joinable()) thread_.join();
        // A failed pipe or fork leaves -1 here, and kill with -1 would signal every process it may
        // reach.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool running() const { return owned_; }
    const std::string& address() const { return address_; }
    // Returns a copy under the lock, because the handler adds to the list on the serving thread.
    std::vector<std::string> uris() {
        std::lock_guard lk(m_);
        return uris_;
    }

private:
    void serve() {
        // GDBus delivers method calls to the context that is the thread's default when the object
        // is registered, so this one is pushed first and the loop below runs on the same one.
        GMainContext* ctx = g_main_context_new();
        g_main_context_push_thread_default(ctx);
        loop_ = g_main_loop_new(ctx, FALSE);
        // The message bus flag makes GLib say Hello to the daemon, without which no name can be
        // requested.
        auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
        GDBusConnection* conn = g_dbus_connection_new_for_address_sync(address_.c_str(), flags, nullptr, nullptr, nullptr);
        if (conn) {
            GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(
                "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
                "<arg type='as' direction='in'/><arg type='s' direction='in'/></method></interface></node>",
                nullptr);
            static const GDBusInterfaceVTable vtable = {
                [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                   GDBusMethodInvocation* inv, gpointer self) {
                    auto* me = static_cast<FakeFileManager*>(self);
                    GVariantIter* it;
                    const gchar* startup;
                    // The iterator belongs to the handler and is freed below, while strings taken
                    // with & point into params and are copied by push_back.
                    g_variant_get(params, "(as&s)", &it, &startup);
                    const gchar* uri;
                    std::lock_guard lk(me->m_);
                    while (g_variant_iter_next(it, "&s", &uri)) me->uris_.push_back(uri);
                    g_variant_iter_free(it);
                    // A null value sends an empty reply. Without one the caller would wait until
                    // its time limit.
                    g_dbus_method_invocation_return_value(inv, nullptr);
                },
                nullptr, nullptr, {}};
            // The object is registered before the name is requested, so a call that arrives as
            // soon as the name is taken finds it.
            g_dbus_connection_register_object(conn, "/org/freedesktop/FileManager1", info->interfaces[0], &vtable,
                                              this, nullptr, nullptr);
            GVariant* reply = g_dbus_connection_call_sync(
                conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.freedesktop.FileManager1", 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                nullptr, nullptr);
            owned_ = reply != nullptr;
            if (reply) g_variant_unref(reply);
            g_dbus_node_info_unref(info);
        }
        {
            // The name result is written before this lock is taken, so the constructor sees it
            // once it wakes.
            std::lock_guard lk(m_);
            ready_ = true;
        }
        cv_.notify_all();
        // Runs until the destructor quits the loop. Without the name there is nothing to serve,
        // and the thread goes straight to cleaning up.
        if (owned_) g_main_loop_run(loop_);
        if (conn) {
            g_dbus_connection_close_sync(conn, nullptr, nullptr);
            g_object_unref(conn);
        }
        g_main_context_pop_thread_default(ctx);
        g_main_loop_unref(loop_);
        g_main_context_unref(ctx);
    }

    pid_t pid_ = -1;
    std::string address_;
    std::thread thread_;
    GMainLoop* loop_ = nullptr;
    bool owned_ = false;
    bool ready_ = true;
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> uris_;
};

}  // namespace

TEST(PathLocate, AsksTheFileManagerOverTheSessionBus) {
    FakeFileManager fm;
    if (!fm.running()) GTEST_SKIP() << "no dbus-daemon";
    FakeXdgOpen xdg;
    // Has to come after FakeXdgOpen, whose constructor clears this same variable.
    qmtest::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", fm.address());
    qmtest::TempDir tmp;
    qmtest::write_file(tmp / "a b.txt", "");
    std::string dir = tmp.path().string();
    fs::path cwd = fs::current_path();
    // The relative name below resolves against this folder. The old one is restored before the
    // first check, so a failure does not leave the process in a folder about to be removed.
    fs::current_path(tmp.path());
    auto r = qm::command_router::route("path.locate", {{"input_paths", {"a b.txt"}}});
    fs::current_path(cwd);
    ASSERT_TRUE(r.ok()) << r.error();
    // The relative path has become an absolute file URI with the space written as %20, and the
    // empty log below shows that the fallback was not used as well.
    EXPECT_EQ(fm.uris(), (std::vector<std::string>{"file://" + dir + "/a%20b.txt"}));
    EXPECT_EQ(xdg.calls(), "");
}
