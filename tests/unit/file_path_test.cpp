// The shared path helpers: splitting, "~" forms, parent folders, free and
// temporary names, sub-folder names and the selection walk.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <regex>

#include "test_support.hpp"
#include "thelib/fs/file_attribute.hpp"
#include "thelib/fs/file_path.hpp"

namespace fp = qm::file_path;
namespace fs = std::filesystem;

// The last dot starts the extension unless it is the name's first character, so "archive.tar.gz"
// gives "archive.tar" and "gz" while ".bashrc" is all stem. Trailing slashes and "." components at
// the end drop out, a leading "." stays in dir, and ".." or "/" leaves no stem.
TEST(SplitFilePath, Table) {
    struct Case {
        const char *path, *dir, *stem, *ext;
    } cases[] = {
        {"/Users/u/a.txt", "/Users/u", "a", "txt"},
        {"/Users/u/archive.tar.gz", "/Users/u", "archive.tar", "gz"},
        {"/Users/u/Photo.JPG", "/Users/u", "Photo", "JPG"},
        {"/Users/u/README", "/Users/u", "README", ""},
        {"/Users/u/.bashrc", "/Users/u", ".bashrc", ""},
        {"/Users/u/.config.json", "/Users/u", ".config", "json"},
        {"/Users/u/name.", "/Users/u", "name", ""},
        {"/Users/u/photos/", "/Users/u", "photos", ""},
        {"/Users/u/photos.2020", "/Users/u", "photos", "2020"},
        {"/a.txt", "/", "a", "txt"},
        {"a.txt", "", "a", "txt"},
        {"/Users/u/..", "/Users/u", "", ""},
        {"/", "", "", ""},
        {"", "", "", ""},
        {"/Users/u/./a.txt", "/Users/u", "a", "txt"},
        {"/Users/u//photos//.", "/Users/u", "photos", ""},
        {"./a.txt", ".", "a", "txt"},
        {"//a.txt", "/", "a", "txt"},
    };
    for (const auto& c : cases) {
        auto s = fp::split_file_path(c.path);
        EXPECT_EQ(s.dir, c.dir) << c.path;
        EXPECT_EQ(s.stem, c.stem) << c.path;
        EXPECT_EQ(s.ext, c.ext) << c.path;
    }
}

// A path text's last name; the name that path attributes give (PathName) is
// the same, except that a name which is not UTF-8 is left empty.
TEST(FileNameOf, LastOrdinaryComponent) {
    struct Case {
        const char *path, *name;
    } cases[] = {
        {"/home/u/a.txt", "a.txt"}, {"a", "a"},         {"a/b/", "b"},     {"a//b//", "b"},  {"a/b/./", "b"},
        {"a/b/./.", "b"},           {"./a", "a"},       {"a/./b", "b"},    {"...", "..."},   {"a/...", "..."},
        {"a/..", ""},               {"a/../", ""},      {"..", ""},        {"a/../b", "b"},  {".", ""},
        {"./", ""},                 {"./.", ""},        {"/", ""},         {"//", ""},       {"/.", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fp::file_name_of(c.path), c.name) << c.path;
        EXPECT_EQ(qm::file_attribute::path_name(c.path), c.name) << c.path;
    }
    EXPECT_EQ(fp::file_name_of("a/\xff"), "\xff");
    EXPECT_EQ(qm::file_attribute::path_name("a/\xff"), "");
}

TEST(HomeForms, OnlyTheLeadingHomeAtAComponentBoundary) {
    // A trailing slash in HOME must change nothing, so both tables and the round trip run under
    // either spelling.
    for (const char* home : {"/Users/u", "/Users/u/"}) {
        qmtest::ScopedEnv env("HOME", std::string(home));
        struct Case {
            const char *path, *relative;
        } rel[] = {
            {"/Users/u/Docs/a.txt", "~/Docs/a.txt"},
            {"/Users/u", "~"},
            {"/Users/u/", "~/"},
            {"/Users/u2/x", "/Users/u2/x"},
            {"/Users/u/backup/Users/u/a", "~/backup/Users/u/a"},
            {"/Volumes/d/Users/u/a", "/Volumes/d/Users/u/a"},
            {"~/x", "~/x"},
            {"", ""},
        };
        // The home text has to end where a component ends: "/Users/u2/x" begins with the same
        // characters but is another folder. In the backup row the second "/Users/u" stays.
        for (const auto& c : rel) EXPECT_EQ(fp::get_relative_path_with_home_dir(c.path), c.relative) << c.path;

        struct Case2 {
            const char *path, *absolute;
        } abs[] = {
            {"~/Docs", "/Users/u/Docs"},
            {"~/notes~/a", "/Users/u/notes~/a"},
            {"~/a~/b", "/Users/u/a~/b"},
            {"~", "~"},
            {"~u/docs", "~u/docs"},
            {"/tmp/~/x", "/tmp/~/x"},
            {"", ""},
        };
        // Expansion needs the two characters "~/" at the very start; a bare "~", "~u" and tildes
        // further in pass through unchanged.
        for (const auto& c : abs) EXPECT_EQ(fp::get_absolute_path_with_home_dir(c.path), c.absolute) << c.path;

        // Shortening and then expanding must give the path back. The home folder itself is not in
        // this list because it does not return: "/Users/u" shortens to "~", and a bare "~" is not
        // expanded.
        for (const char* p : {"/Users/u/backup/Users/u/a", "/Users/u/notes~/a", "/Users/u/x"}) {
            EXPECT_EQ(fp::get_absolute_path_with_home_dir(fp::get_relative_path_with_home_dir(p)), p);
        }
    }
}

TEST(MakeParentDirs, CreatesEveryMissingLevel) {
    qmtest::TempDir tmp;
    // Neither text has a parent, which is an error with a fixed message and not a silent success.
    for (const char* p : {"/", ""}) {
        auto r = fp::make_parent_dirs(p);
        ASSERT_FALSE(r.ok()) << p;
        EXPECT_EQ(r.error(), "Failed to get parent dir");
    }
    // A bare name has an empty parent, meaning the working folder, so there is nothing to create
    // and the call succeeds.
    EXPECT_TRUE(fp::make_parent_dirs("a.txt").ok());
    ASSERT_TRUE(fp::make_parent_dirs(tmp / "x/y/z/f.txt").ok());
    EXPECT_TRUE(fs::is_directory(tmp / "x/y/z"));
    EXPECT_FALSE(fs::exists(tmp / "x/y/z/f.txt"));

    // A plain file where a folder is needed stops the creation. The check looks for the system
    // error suffix without its number, so it is not tied to one errno.
    qmtest::write_file(tmp / "file", "");
    auto blocked = fp::make_parent_dirs(tmp / "file/sub/f.txt");
    ASSERT_FALSE(blocked.ok());
    EXPECT_NE(blocked.error().find("(os error "), std::string::npos) << blocked.error();
}

TEST(GetUniqueFilepath, FirstFreeCandidate) {
    struct Case {
        std::vector<std::string> existing;
        std::string input;
        std::optional<std::string> ext;
        std::string want;
    } cases[] = {
        {{}, "a.txt", {}, "a.txt"},
        {{"a.txt"}, "a.txt", {}, "a-1.txt"},
        {{"a.txt", "a-1.txt", "a-2.txt"}, "a.txt", {}, "a-3.txt"},
        {{"a.txt"}, "a.txt", "png", "a.png"},
        {{"a.png"}, "a.txt", "png", "a-1.png"},
        // A name without extension gets no trailing dot.
        {{}, "README", {}, "README"},
        {{"README"}, "README", {}, "README-1"},
        {{"sub/"}, "sub", {}, "sub-1"},
        // A trailing dot is the name's own and stays.
        {{}, "ends.with.dot.", {}, "ends.with.dot."},
        {{"ends.with.dot."}, "ends.with.dot.", {}, "ends.with.dot-1."},
        {{"ends.with.dot.", "ends.with.dot-1."}, "ends.with.dot.", {}, "ends.with.dot-2."},
        {{"ends.with.dot"}, "ends.with.dot.", {}, "ends.with.dot."},
        {{".hidden"}, ".hidden", {}, ".hidden-1"},
    };
    for (const auto& c : cases) {
        qmtest::TempDir tmp;
        for (const auto& e : c.existing) {
            // An entry ending in a slash becomes a folder, because a folder occupies a name just
            // as a file does.
            if (e.back() == '/') fs::create_directories(tmp / e);
            else qmtest::write_file(tmp / e, "");
        }
        auto r = fp::get_unique_filepath((tmp / c.input).string(), std::nullopt, c.ext);
        ASSERT_TRUE(r.ok()) << c.input;
        EXPECT_EQ(*r, (tmp / c.want).string()) << c.input;
    }
    qmtest::TempDir tmp;
    fs::create_symlink(tmp / "missing", tmp / "a.txt");  // dangling: counts as free
    EXPECT_EQ(*fp::get_unique_filepath((tmp / "a.txt").string()), (tmp / "a.txt").string());
    EXPECT_EQ(*fp::get_unique_filepath("bare-name-that-does-not-exist.md"), "bare-name-that-does-not-exist.md");
}

TEST(NewTempFilePath, RandomV4NameInACreatedFolder) {
    qmtest::TempDir tmp;
    fs::path dir = tmp / "t/u";
    auto a = fp::new_temp_file_path(dir, "tmp");
    auto b = fp::new_temp_file_path(dir, "");
    ASSERT_TRUE(a.ok() && b.ok());
    // In a version 4 UUID the third group starts with 4 and the fourth with 8, 9, a or b. The
    // closing dot is present even when the extension is empty.
    std::regex shape(R"(/[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\.)");
    EXPECT_EQ(a->rfind(dir.string(), 0), 0u);
    EXPECT_TRUE(std::regex_search(*a, shape)) << *a;
    EXPECT_EQ(a->substr(a->size() - 4), ".tmp");
    EXPECT_EQ(b->back(), '.');
    EXPECT_NE(*a, *b);
    EXPECT_TRUE(fs::is_directory(dir));
    // The call creates the folder but hands out just a name, so making the file is left to the
    // caller.
    EXPECT_TRUE(fs::is_empty(dir));

    qmtest::write_file(tmp / "file", "");
    auto blocked = fp::new_temp_file_path(tmp / "file/sub", "tmp");
    ASSERT_FALSE(blocked.ok());
    EXPECT_NE(blocked.error().find("(os error "), std::string::npos);
}

TEST(GetSubDirnames, FoldersAndLinksToFoldersOnly) {
    qmtest::TempDir tmp;
    fs::create_directories(tmp / "d/plain");
    fs::create_directories(tmp / "d/.hidden");
    fs::create_directories(tmp / "d/bad\xff");
    qmtest::write_file(tmp / "d/file", "");
    fs::create_directory_symlink(tmp / "d/plain", tmp / "d/link");
    fs::create_symlink(tmp / "nowhere", tmp / "d/dangling");
    auto names = fp::get_sub_dirnames(tmp / "d");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "link", "plain"}));
    // A path that cannot be listed gives an empty result and no error, so a caller cannot tell it
    // from a folder without sub-folders.
    EXPECT_TRUE(fp::get_sub_dirnames(tmp / "d/file").empty());
    EXPECT_TRUE(fp::get_sub_dirnames(tmp / "missing").empty());
}

TEST(GetAllExtensions, LinkCyclesEndPromptly) {
    qmtest::TempDir tmp;
    fs::path root = tmp / "sel";
    // Every level links back to the top and to its own parent, and the
    // bottom holds links that fan out to every level: without a guard the
    // walk never ends.
    fs::path level = root;
    // Pass i puts one file with the extension "e" plus i into the current level, adds the links
    // and steps down into a new "sub". The file comes first because on pass 0 writing it also
    // creates the root folder that the links go into.
    for (int i = 0; i < 6; ++i) {
        qmtest::write_file(level / ("f" + std::to_string(i) + ".e" + std::to_string(i)), "");
        fs::create_directory_symlink(root, level / "top");
        fs::create_directory_symlink("..", level / "up");
        level /= "sub";
        fs::create_directories(level);
    }
    std::set<std::string> sel{root.string()};
    auto exts = fp::get_all_extensions(sel, fp::kLimitWalkFile);
    // All six extensions must still turn up, so the guard may not cut off real sub-folders. The
    // entries with a slash cannot clash with an extension, as no file name holds a slash.
    EXPECT_EQ(exts, (std::set<std::string>{"e0", "e1", "e2", "e3", "e4", "e5", "/files", "/dirs"}));
}

TEST(GetAllExtensions, ExtensionCapAndCase) {
    qmtest::TempDir tmp;
    for (int i = 0; i < 150; ++i) qmtest::write_file(tmp / "many" / ("f." + std::to_string(i) + "X"), "");
    qmtest::write_file(tmp / "case/a.PNG", "");
    qmtest::write_file(tmp / "case/b.png", "");
    qmtest::write_file(tmp / "case/c.ÄBC", "");
    auto many = fp::get_all_extensions({(tmp / "many").string()}, fp::kLimitWalkFile);
    EXPECT_EQ(many.size(), 100u + 2);  // the cap plus "/files" and "/dir"
    auto cased = fp::get_all_extensions({(tmp / "case").string()}, fp::kLimitWalkFile);
    // PNG and png fold into one entry, and lower-casing reaches beyond ASCII. One folder without
    // sub-folders gives "/dir", not the plural.
    EXPECT_EQ(cased, (std::set<std::string>{"png", "äbc", "/files", "/dir"}));
}

TEST(GetAllExtensions, CountsWhatTheWalkPassesOver) {
    qmtest::TempDir tmp;
    // The walk skips a folder whose name is not UTF-8; the count still sees it.
    qmtest::write_file(tmp / "sel/a.txt", "");
    qmtest::write_file(tmp / "sel/bad\xff/b.zz", "");
    // The extension "zz" is absent since its folder is not entered, yet that folder raises the
    // folder count to two, which turns the mark into "/dirs".
    EXPECT_EQ(fp::get_all_extensions({(tmp / "sel").string()}, fp::kLimitWalkFile),
              (std::set<std::string>{"txt", "/files", "/dirs"}));
    // A selected path after the limit is not walked but is counted.
    for (int i = 0; i < 3; ++i) qmtest::write_file(tmp / "first" / ("f" + std::to_string(i) + ".a"), "");
    qmtest::write_file(tmp / "second/s.b", "");
    // The three files in "first" use up the limit of 3, so "b" from the second path does not
    // appear. Selecting two paths adds "/paths", and both folders count.
    EXPECT_EQ(fp::get_all_extensions({(tmp / "first").string(), (tmp / "second").string()}, 3),
              (std::set<std::string>{"a", "/paths", "/files", "/dirs"}));
}
