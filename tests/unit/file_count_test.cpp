/*
 * Runs file.count_files on small folder trees and checks the counters it returns for each input
 * path and for their total. The fixture lays out one known folder whose expected counter is shared
 * by several tests; they add links, special files, a concurrent writer or a closed folder and
 * check what changes. Failures are compared by their full text, which includes the path concerned.
 */
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "commands/command_router.hpp"
#include "test_support.hpp"
#include "thelib/base/debug_text.hpp"

using qm::Json;
namespace fs = std::filesystem;

namespace {

// SetUp leaves 15 bytes in two files and one empty subfolder. The expected counter below depends
// on exactly this layout, so the two must change together.
struct CountFixture : ::testing::Test {
    qmtest::FreshHome home;
    fs::path docs;
    void SetUp() override {
        docs = home.dir / "home" / "Docs";
        qmtest::write_file(docs / "a.txt", std::string(10, 'a'));
        qmtest::write_file(docs / "b.TXT", std::string(5, 'b'));
        fs::create_directories(docs / "old");
    }
    // Takes any JSON value, so that a test can also pass something other than an array.
    qm::Result<qm::CommandResult> count(const Json& paths) {
        return qm::command_router::route("file.count_files", Json{{"input_paths", paths}});
    }
};

// The two folders are Docs itself and old inside it. Extensions keep their case, so txt and TXT
// are separate types.
const char* kDocsCounter =
    R"({"dir_quantity":2,"file_quantity":2,"file_quantity_of_types":{"TXT":1,"txt":1},)"
    R"("file_size_of_types":{"TXT":5,"txt":10},"file_size_sum":15,"file_type_quantity":2})";

}  // namespace

TEST_F(CountFixture, FolderKeyedByHomeForm) {
    auto r = count(Json::array({docs.string()}));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->content, Json::parse(std::string(R"({"~/Docs":)") + kDocsCounter + R"(,"total":)" + kDocsCounter + "}"));
}

TEST_F(CountFixture, ExtensionKeysLinksAndTotals) {
    fs::path other = home.dir / "other";
    // The first three names have no extension: no dot, only a leading dot, or nothing after the
    // dot. The last counts as gz, not tar.gz.
    for (const char* name : {"README", ".profile", "name.", "archive.tar.gz"}) qmtest::write_file(other / name, "xy");
    fs::create_symlink(docs / "a.txt", other / "link.md");  // the link's own extension, the target's size
    fs::create_symlink(docs, other / "docs-link");         // a linked folder is walked like the folder
    // Entries that are not strings or are empty are skipped. The repeated folder has one key in
    // the answer but is added to the total twice.
    auto r = count(Json::array({other.string(), 5, "", other.string()}));
    ASSERT_TRUE(r.ok()) << r.error();
    const Json& c = r->content[other.string()];
    EXPECT_EQ(c["file_quantity_of_types"], Json::parse(R"({"":3,"TXT":1,"gz":1,"md":1,"txt":1})"));
    EXPECT_EQ(c["file_size_of_types"]["md"], 10);
    // The folder itself, docs-link and the old folder reached through that link.
    EXPECT_EQ(c["dir_quantity"], 3);
    EXPECT_EQ(c["file_type_quantity"], 5);
    EXPECT_EQ(r->content["total"]["file_quantity"], 2 * c["file_quantity"].get<int>());  // counted twice
    EXPECT_EQ(r->content.size(), 2u);
}

TEST_F(CountFixture, EmptyListsAndParameterErrors) {
    auto empty = count(Json::array({1, "", nullptr}));
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(qm::to_compact(empty->content),
              R"({"total":{"dir_quantity":0,"file_quantity":0,"file_quantity_of_types":{},"file_size_of_types":{},"file_size_sum":0,"file_type_quantity":0}})");
    EXPECT_EQ(qm::command_router::route("file.count_files", Json::object()).error(), "`input_paths` is required");
    EXPECT_EQ(count(nullptr).error(), "`input_paths` must be an array");
    // A failure that ends the count names the path it concerns.
    EXPECT_EQ(count(Json::array({docs.string(), (home.dir / "missing").string()})).error(),
              "No such file or directory (os error 2): " + qm::debug_quote(home.dir / "missing"));
    // The answers use the "~" form as a key, but an input is not expanded from it and is looked up
    // literally.
    EXPECT_EQ(count(Json::array({"~/Docs"})).error(), "No such file or directory (os error 2): \"~/Docs\"");
}

TEST_F(CountFixture, EntriesThatAreNeitherFilesNorFoldersAreNotCounted) {
    ASSERT_EQ(::mkfifo((docs / "fifo").c_str(), 0600), 0);
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string sock_path = (docs / "old" / "sock").string();
    // sun_path is a fixed array that must also hold the closing NUL, hence strictly less; the copy
    // below takes size() + 1 bytes.
    ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, sock_path.c_str(), sock_path.size() + 1);
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    fs::create_symlink(docs / "gone.txt", docs / "dangling");
    fs::create_symlink(docs / "self-loop", docs / "self-loop");
    fs::create_symlink("/dev/null", docs / "device");
    // The FIFO is also given as an input of its own: it gets a key, but with zero files and
    // folders.
    auto r = count(Json::array({docs.string(), (docs / "fifo").string()}));
    ::close(sock);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->content["~/Docs"], Json::parse(kDocsCounter)) << r->content.dump();
    EXPECT_EQ(r->content["~/Docs/fifo"]["file_quantity"], 0);
    EXPECT_EQ(r->content["~/Docs/fifo"]["dir_quantity"], 0);
}

TEST_F(CountFixture, EntriesRemovedWhileTheWalkRunsArePassedOver) {
    // Files and folders come and go beside the walk; every count succeeds and
    // never counts less than what stays.
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        for (int n = 0; !stop; ++n) {
            // Only 64 names are used, so they come round again: a round that finds its entry
            // removes it, otherwise creates it. As 64 is even, each name is always a file or
            // always a folder.
            fs::path f = docs / ("churn-" + std::to_string(n % 64));
            std::error_code ec;
            if (fs::exists(f, ec)) fs::remove_all(f, ec);
            else if (n % 2) qmtest::write_file(f, "x");
            else fs::create_directories(f / "inner", ec);
        }
    });
    for (int i = 0; i < 300; ++i) {
        auto r = count(Json::array({docs.string()}));
        ASSERT_TRUE(r.ok()) << r.error();
        // Only a lower bound can be checked, since the number of churn files varies; a.txt and
        // b.TXT are never removed.
        EXPECT_GE(r->content["total"]["file_quantity"].get<int>(), 2);
    }
    // Must come before the join, as the thread loops until it sees the flag.
    stop = true;
    churn.join();
}

TEST_F(CountFixture, AFolderThatCannotBeListedEndsTheCountWithItsPath) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    fs::permissions(docs / "old", fs::perms::none);
    auto r = count(Json::array({docs.string()}));
    // Restored before the check so that the folder can be listed and removed again. The error must
    // name old, where the listing failed, and not the input path.
    fs::permissions(docs / "old", fs::perms::owner_all);
    EXPECT_EQ(r.error(), "Permission denied (os error 13): " + qm::debug_quote(docs / "old"));
}

// A link to a folder already being walked adds no files and is not counted as a folder either, so
// the total equals that of the plain layout.
TEST_F(CountFixture, LinkBackToAncestorEndsPromptly) {
    fs::create_symlink(docs, docs / "old" / "loop");
    auto r = count(Json::array({docs.string()}));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->content["total"], Json::parse(kDocsCounter));
}
