// Navigation rules, dropped URIs, dialog arguments and the dialog test hook.
#include <gtest/gtest.h>

#include <fstream>

#include "shell/dialogs.hpp"
#include "shell/origin.hpp"
#include "test_support.hpp"

namespace {

using qm::Json;

TEST(Origin, OnlyTheAppMayBeLoaded) {
    struct Case {
        const char* uri;
        bool allowed;
    } cases[] = {
        {"quillmarsh://localhost/", true},
        {"quillmarsh://localhost/settings", true},
        {"about:blank", true},
        {"about:srcdoc", true},
        {"quillmarsh://localhost.evil.org/", false},
        {"quillmarsh://other/", false},
        {"file:///etc/passwd", false},
        {"https://example.org/", false},
        {"http://localhost/", false},
        {"data:text/html,<p>x</p>", false},
        {"javascript:alert(1)", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(qm::shell::is_allowed_navigation(c.uri), c.allowed) << c.uri;
}

TEST(Origin, DroppedUrisBecomePaths) {
    // The last entry has no line break after it and must still be read. The comment, the https
    // address and the file on another host yield no path, while the host localhost counts as none.
    auto paths = qm::shell::paths_from_uri_list(
        "# a comment\r\n"
        "file:///home/u/a%20b.txt\r\n"
        "file://localhost/home/u/%E4%BD%A0.png\r\n"
        "https://example.org/x\r\n"
        "file://otherhost/share/x\r\n"
        "file:///home/u/dir/\r\n"
        "file:///home/u/last");
    // Escapes become raw bytes, so %E4%BD%A0 gives three bytes of UTF-8. Order and a folder's
    // closing slash are kept.
    std::vector<std::string> expected = {"/home/u/a b.txt", "/home/u/\xE4\xBD\xA0.png", "/home/u/dir/",
                                         "/home/u/last"};
    EXPECT_EQ(paths, expected);
    EXPECT_TRUE(qm::shell::paths_from_uri_list("").empty());
}

TEST(Dialogs, ReadsTheOptions) {
    auto o = qm::shell::parse_dialog_options(
        false, Json{{"title", "Pick"},
                    {"defaultPath", "/tmp"},
                    {"multiple", true},
                    {"directory", "yes"},  // not a boolean: absent
                    {"filters", Json::array({Json{{"name", "Images"}, {"extensions", Json::array({"png", 3, ""})}},
                                             Json{{"name", "Empty"}, {"extensions", Json::array()}}, "junk"})}});
    EXPECT_EQ(o.title, "Pick");
    EXPECT_EQ(o.default_path, "/tmp");
    EXPECT_TRUE(o.multiple);
    EXPECT_FALSE(o.directory);
    // Stops here on a wrong count, since the next lines index the first filter. A filter without
    // extensions and an entry that is no object are dropped; within a kept filter, 3 and the empty
    // string go, leaving png.
    ASSERT_EQ(o.filters.size(), 1u);
    EXPECT_EQ(o.filters[0].name, "Images");
    EXPECT_EQ(o.filters[0].extensions, std::vector<std::string>{"png"});
    // a save dialog chooses one file
    EXPECT_FALSE(qm::shell::parse_dialog_options(true, Json{{"multiple", true}}).multiple);
    EXPECT_FALSE(qm::shell::parse_dialog_options(false, Json::array()).multiple);
}

TEST(Dialogs, Answers) {
    qm::shell::DialogOptions one, many;
    many.multiple = true;
    EXPECT_EQ(qm::shell::dialog_answer(one, {}), Json(nullptr));
    EXPECT_EQ(qm::shell::dialog_answer(many, {}), Json(nullptr));
    // The shape follows the options: a plain string for a single choice, an array when multiple is
    // set. With no path chosen both answer null.
    EXPECT_EQ(qm::shell::dialog_answer(one, {"/a"}), Json("/a"));
    EXPECT_EQ(qm::shell::dialog_answer(many, {"/a", "/b"}), Json::array({"/a", "/b"}));
}

TEST(Dialogs, TestHookAnswersFromItsFile) {
    qmtest::TempDir dir;
    auto file = (dir / "dialogs.json").string();
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // hook reads it.
    std::ofstream(file) << R"({"open": ["/x/a.png", "/x/b.png"], "save": null})";
    qm::shell::DialogOptions open, save;
    save.save = true;
    // The hook hands back the array as the file holds it, although these options do not ask for
    // multiple files.
    EXPECT_EQ(*qm::shell::test_dialog_answer(file, open), Json::array({"/x/a.png", "/x/b.png"}));
    EXPECT_EQ(*qm::shell::test_dialog_answer(file, save), Json(nullptr));
    // Reopening truncates the file, so this also shows that it is read again on each call. A
    // missing key answers null, whereas a missing file is an error.
    std::ofstream(file) << R"({})";
    EXPECT_EQ(*qm::shell::test_dialog_answer(file, open), Json(nullptr));
    EXPECT_FALSE(qm::shell::test_dialog_answer((dir / "missing.json").string(), open).ok());
}

}  // namespace
