// The path commands through the command router.
#include <sys/stat.h>

#include <algorithm>

#include "commands/command_router.hpp"
#include "test_support.hpp"

using qm::Json;
namespace fs = std::filesystem;

namespace {

// Every test in the file enters through the router with a command name and JSON parameters, so
// reading the parameters is tested together with the command itself.
qm::Result<qm::CommandResult> route(const std::string& command, const Json& params) {
    return qm::command_router::route(command, params);
}

// Runs a command that has to succeed and hands back its content. The expectations are not fatal:
// after a failure the caller gets a JSON null, its own comparison most likely fails as well, and
// the remaining cases of a table still run.
Json content(const std::string& command, const Json& params) {
    auto r = route(command, params);
    EXPECT_TRUE(r.ok()) << command << " " << params.dump() << ": " << (r.ok() ? "" : r.error());
    if (!r.ok()) return nullptr;
    // Each success is also held to the status "ok" and to no output paths, which includes the two
    // commands that only propose a file name.
    EXPECT_EQ(r->status, "ok");
    EXPECT_TRUE(r->output_paths.empty());
    return r->content;
}

// The mirror of content: the command has to fail. An unexpected success gives an empty string, so
// both a comparison with a text and a check for a non-empty message fail on it.
std::string error_of(const std::string& command, const Json& params) {
    auto r = route(command, params);
    EXPECT_FALSE(r.ok()) << command << " " << params.dump();
    return r.ok() ? std::string() : r.error();
}

// The parameters are kept as JSON text, so a failing case prints them exactly as they stand in the
// table.
struct ErrorCase {
    const char* command;
    const char* params;
    const char* error;
};

// The whole message is compared, not a part of it, so a changed word or quote mark in an error
// text fails here.
void expect_errors(std::initializer_list<ErrorCase> cases) {
    for (const auto& c : cases) EXPECT_EQ(error_of(c.command, Json::parse(c.params)), c.error) << c.params;
}

// For results whose order is not promised. Strings compare by unsigned byte, so expected lists
// have to be written that way: "/" before letters, upper case before lower case. Repeated entries
// are kept, and an entry that is not a string throws and fails the test.
std::vector<std::string> sorted(Json list) {
    std::vector<std::string> v = list.get<std::vector<std::string>>();
    std::sort(v.begin(), v.end());
    return v;
}

// The extension is given without its dot: a count of 2 with "md" makes f0.md and f1.md, both
// empty. The names start again at f0 on each call, so different counts belong in different
// folders.
void make_files(const fs::path& dir, int count, const std::string& ext) {
    fs::create_directories(dir);
    for (int i = 0; i < count; ++i) qmtest::write_file(dir / ("f" + std::to_string(i) + "." + ext), "");
}

}  // namespace

TEST(PathCommands, ParameterErrors) {
    // Where a parameter has two names, the order of the lookup shows in the message. For
    // path.exists a null input_path is passed over and the empty path is reported; path.delete
    // instead takes a null input_paths as given and refuses it, although paths holds a good list.
    // With neither name present, path.exists reports the first one.
    expect_errors({
        {"path.parse_for_task", "{}", "Missing input_paths"},
        {"path.parse_for_task", R"({"input_paths":null})", "Missing input_paths"},
        {"path.parse_for_task", R"({"input_paths":"/a"})", "Missing input_paths"},
        {"path.parse_for_task", R"({"input_paths":{}})", "Missing input_paths"},
        {"path.exists", "{}", "Missing parameter: input_path"},
        {"path.exists", R"({"input_path":null,"path":""})", "Missing value for parameter: path"},
        {"path.split", R"({"file_path":1})", "Invalid parameter: file_path"},
        {"path.read", R"({"path":[]})", "Invalid parameter: path"},
        {"path.join", "{}", "`parts` is required"},
        {"path.join", R"({"parts":"a"})", "`parts` must be an array"},
        {"path.join", R"({"parts":[]})", "`parts` must not be empty"},
        {"path.make_unused_path", R"({"ext":"png"})", "Missing parameter: input_file"},
        {"path.new_temp_file_path", R"({"ext":null})", "ext must be a string"},
        {"path.new_temp_file_path", R"({"extension":3})", "extension must be a string"},
        {"path.new_temp_file_path", R"({"parent_dir":false,"dir":"/tmp"})", "parent_dir must be a string"},
        {"path.new_temp_file_path", R"({"dir":{}})", "dir must be a string"},
        {"path.relative.with_home_dir", "{}", "input_paths is required"},
        {"path.absolute.with_home_dir", R"({"input_paths":"~/a"})", "input_paths must be an array"},
        {"path.relative.with_home_dir", R"({"input_paths":["/a",5]})", "path must be a string: Number(5)"},
        {"path.absolute.with_home_dir", R"({"input_paths":[null]})", "path must be a string: Null"},
        {"dir.list", "{}", "Missing parameter: input_dir"},
        {"dir.list", R"({"dir":"/tmp","pattern":null})", "regex `pattern` must be a string"},
        {"dir.list", R"({"dir":"/tmp","is_full_path":1})", "is_full_path must be a boolean"},
        {"dir.list", R"({"dir":"/tmp","ignore_file":"true"})", "ignore_file must be a boolean"},
        {"dir.list", R"({"dir":"/tmp","ignore_dir":null})", "ignore_dir must be a boolean"},
        {"path.locate", R"({"input_paths":"/tmp"})", "Missing input_paths"},
        {"path.delete", R"({"input_paths":null,"paths":["/x"]})", "input_paths must be an array"},
        {"path.delete", R"({"paths":"/x"})", "paths must be an array"},
        {"path.delete", "{}", "parameter `input_paths` or `paths` is required"},
    });
}

// The file_exts list mixes lower-cased extensions with tokens that start with a slash. The token
// /file or /files tells one file found from several, /dir or /dirs does the same for folders, and
// /paths stands for more than one selected path.
TEST(ParseForTask, RecordsAndTokens) {
    qmtest::FreshHome home;
    fs::path h = home.dir / "home";
    qmtest::write_file(h / "A.JPG", "");
    qmtest::write_file(h / "b.png", "");
    make_files(h / "one", 1, "md");
    make_files(h / "two", 2, "md");
    make_files(h / "mixed", 1, "md");
    fs::create_directories(h / "mixed/empty");
    // A folder with a dot in its name: only the PNG inside may add an extension, so "2020" must
    // not turn up among the expected ones.
    make_files(h / "photos.2020", 1, "PNG");

    // The input is a list of JSON values, not strings, so that a number can be among them.
    // Selecting A.JPG twice gives no /paths, because duplicates collapse, while a missing file or
    // the number 7 beside b.png still counts as a second path. A missing file on its own gives no
    // token at all.
    struct Case {
        std::vector<Json> input;
        std::set<std::string> exts;
        bool multiple_files, multiple_dirs;
    } cases[] = {
        {{}, {}, false, false},
        {{(h / "A.JPG").string()}, {"jpg", "/file"}, false, false},
        {{(h / "A.JPG").string(), (h / "A.JPG").string()}, {"jpg", "/file"}, false, false},
        {{(h / "A.JPG").string(), (h / "b.png").string()}, {"jpg", "png", "/paths", "/files"}, true, false},
        {{(h / "one").string()}, {"md", "/file", "/dir"}, false, false},
        {{(h / "two").string()}, {"md", "/files", "/dir"}, true, false},
        {{(h / "mixed").string()}, {"md", "/file", "/dirs"}, false, true},
        {{(h / "photos.2020").string()}, {"png", "/file", "/dir"}, false, false},
        {{(h / "missing.txt").string(), (h / "b.png").string()}, {"png", "/paths", "/file"}, false, false},
        {{(h / "missing.txt").string()}, {}, false, false},
        {{7, (h / "b.png").string()}, {"png", "/paths", "/file"}, false, false},
    };
    for (const auto& c : cases) {
        Json params = {{"input_paths", c.input}};
        Json got = content("path.parse_for_task", params);
        auto exts = got["file_exts"].get<std::vector<std::string>>();
        // Comparing as sets leaves the order open here, and would not notice a token given twice.
        EXPECT_EQ(std::set<std::string>(exts.begin(), exts.end()), c.exts) << params.dump();
        EXPECT_EQ(got["is_multiple_files"], c.multiple_files) << params.dump();
        EXPECT_EQ(got["is_multiple_dirs"], c.multiple_dirs) << params.dump();
        // The catalogue has not been loaded: no function applies.
        EXPECT_EQ(got["file_functions"], Json::parse(R"({"items":{},"names":[]})"));
    }

    // The record keeps the extension as written, "JPG", although file_exts lists it as "jpg". The
    // comparison covers the whole record, so an added or dropped key fails it.
    Json one = content("path.parse_for_task", {{"input_paths", {(h / "A.JPG").string()}}});
    EXPECT_EQ(one["paths"], Json::parse(R"([{"dir":")" + h.string() + R"(","ext":"JPG","full":")" +
                                        (h / "A.JPG").string() +
                                        R"(","is_dir":false,"is_exist":true,"is_file":true,"rel_full":"~/A.JPG","stem":"A"}])"));

    // The records come back sorted by full path, not in the order given: the number 0 becomes a
    // record with an empty path and sorts first, then missing.txt, then photos.2020.
    Json records =
        content("path.parse_for_task", {{"input_paths", {(h / "photos.2020").string(), (h / "missing.txt").string(), 0}}})["paths"];
    // This one is fatal because the lines below index three records.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0], Json::parse(R"({"dir":"","ext":"","full":"","is_dir":false,"is_exist":false,"is_file":false,"rel_full":"","stem":""})"));
    EXPECT_EQ(records[1]["ext"], "txt");
    EXPECT_EQ(records[1]["is_exist"], false);
    // A folder has no extension, yet its stem still loses what follows the dot: photos.2020 gives
    // "photos" and an empty ext.
    EXPECT_EQ(records[2]["ext"], "");
    EXPECT_EQ(records[2]["stem"], "photos");
    EXPECT_EQ(records[2]["is_dir"], true);
}

// The order is by bytes, not by language or case: B is 0x42, a is 0x61, z is 0x7A, and é starts
// with 0xC3 in UTF-8, so it comes last. A parent sorts before its children because it is a prefix
// of them.
TEST(ParseForTask, RecordsInByteOrder) {
    Json records = content("path.parse_for_task", {{"input_paths", {"/a/b", "/a/a", "/a", "/a/B", "/a/é", "/a/z"}}})["paths"];
    std::vector<std::string> full;
    for (const auto& r : records) full.push_back(r["full"]);
    EXPECT_EQ(full, (std::vector<std::string>{"/a", "/a/B", "/a/a", "/a/b", "/a/z", "/a/é"}));
}

// The limit is looked at between selected paths. After the 300 files of d1 the walk still goes on
// to d2, and after 600 it stops, so the extension a3 must not appear. Each folder has its own
// extension to show which ones were walked.
TEST(ParseForTask, WalkStartsNoSelectedPathAfterTheLimit) {
    qmtest::TempDir tmp;
    make_files(tmp / "d1", 300, "a1");
    make_files(tmp / "d2", 300, "a2");
    make_files(tmp / "d3", 300, "a3");
    Json got = content("path.parse_for_task",
                       {{"input_paths", {(tmp / "d1").string(), (tmp / "d2").string(), (tmp / "d3").string()}}});
    // The selection is walked in byte order here: d1 and d2 reach 600 files, d3 is not started.
    EXPECT_EQ(sorted(got["file_exts"]), (std::vector<std::string>{"/dirs", "/files", "/paths", "a1", "a2"}));

    // A single folder that has been started is walked to its end: 1201 files lie far beyond the
    // limit, and the lone zz file must be found wherever the listing happens to place it.
    make_files(tmp / "big", 1200, "b");
    qmtest::write_file(tmp / "big/last.zz", "");
    Json big = content("path.parse_for_task", {{"input_paths", {(tmp / "big").string()}}});
    EXPECT_EQ(sorted(big["file_exts"]), (std::vector<std::string>{"/dir", "/files", "b", "zz"}));
}

TEST(ParseForTask, UnlistableSubFolder) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    qmtest::TempDir tmp;
    make_files(tmp / "sel/locked", 1, "hidden");
    make_files(tmp / "sel/open", 2, "seen");
    fs::permissions(tmp / "sel/locked", fs::perms::none);
    Json got = content("path.parse_for_task", {{"input_paths", {(tmp / "sel").string()}}});
    // The permissions are given back before anything is checked, so the folder can be removed
    // again even when a check fails.
    fs::permissions(tmp / "sel/locked", fs::perms::owner_all);
    auto exts = sorted(got["file_exts"]);
    EXPECT_EQ(std::count(exts.begin(), exts.end(), "hidden"), 0);
    // The folders sel and open are already more than one, so this holds whether or not the locked
    // folder is counted. What matters is that the walk goes on and the command succeeds.
    EXPECT_EQ(got["is_multiple_dirs"], true);
}

TEST(PathCommands, ExistsSplitRead) {
    qmtest::TempDir tmp;
    qmtest::write_file(tmp / "Photo.JPG", "x");
    fs::create_directories(tmp / "empty");
    fs::create_directories(tmp / "full/sub");
    qmtest::write_file(tmp / "full/a.txt", "");
    // The target is never created, so this link leads nowhere.
    fs::create_symlink(tmp / "gone", tmp / "dangling");

    EXPECT_EQ(content("path.exists", {{"input_path", (tmp / "Photo.JPG").string()}}), true);
    // Existence is asked of the target, not of the link, so a dangling link does not exist.
    EXPECT_EQ(content("path.exists", {{"path", (tmp / "dangling").string()}}), false);
    // Only the last dot splits the name, and the extension is lower-cased. The path does not have
    // to exist.
    EXPECT_EQ(content("path.split", {{"path", "/x/archive.tar.GZ"}}),
              Json::parse(R"({"dir":"/x","ext":"gz","stem":"archive.tar"})"));

    // Asking for the entries of a file is no error and adds no key. The whole object is compared,
    // so dir_id and is_symlink must be absent for a file too.
    Json file = content("path.read", {{"path", (tmp / "Photo.JPG").string()}, {"list_sub_paths", true}});
    EXPECT_EQ(file, Json({{"is_exists", true}, {"is_file", true}, {"is_dir", false}, {"parent_dir", tmp.path().string()},
                          {"file_name", "Photo.JPG"}, {"file_stem", "Photo"}, {"file_ext", "jpg"}}));

    // A path that does not exist is still taken apart by its text, and the trailing slash is
    // dropped first: the name is x.Md and the parent is the folder "no".
    Json missing = content("path.read", {{"file_path", (tmp / "no/x.Md/").string()}, {"list_sub_names", true}, {"list_sub_paths", true}});
    EXPECT_EQ(missing, Json({{"is_exists", false}, {"is_file", false}, {"is_dir", false}, {"parent_dir", (tmp / "no").string()},
                             {"file_name", "x.Md"}, {"file_stem", "x"}, {"file_ext", "md"}}));

    // An empty folder gives an empty array, not a missing key. The string "true" is not a boolean
    // and counts as not asked, so there are no sub_names.
    Json empty = content("path.read", {{"path", (tmp / "empty").string()}, {"list_sub_paths", true}, {"list_sub_names", "true"}});
    EXPECT_EQ(empty["sub_paths"], Json::array());
    EXPECT_FALSE(empty.contains("sub_names"));

    Json full = content("path.read", {{"path", (tmp / "full").string() + "/"}, {"list_sub_paths", true}, {"list_sub_names", true}});
    EXPECT_EQ(sorted(full["sub_names"]), (std::vector<std::string>{"a.txt", "sub"}));
    EXPECT_EQ(sorted(full["sub_paths"]), (std::vector<std::string>{(tmp / "full/a.txt").string(), (tmp / "full/sub").string()}));
    EXPECT_EQ(full["file_name"], "full");
    // A folder's identity is its device and inode, the same through a link to it.
    struct stat st {};
    ASSERT_EQ(::stat((tmp / "full").c_str(), &st), 0);
    EXPECT_EQ(full["dir_id"], std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino));
    EXPECT_EQ(full["is_symlink"], false);
    // The link closes a loop, since full/sub/back leads to full, which holds sub again. The equal
    // dir_id is the sign by which such a loop can be noticed, and is_symlink tells the two ways in
    // apart.
    fs::create_directory_symlink(tmp / "full", tmp / "full/sub/back");
    Json linked = content("path.read", {{"path", (tmp / "full/sub/back").string()}, {"list_sub_paths", true}});
    EXPECT_EQ(linked["is_dir"], true);
    EXPECT_EQ(linked["dir_id"], full["dir_id"]);
    EXPECT_EQ(linked["is_symlink"], true);
    // Reading through the link lists the entries of its target, a.txt and sub.
    EXPECT_EQ(sorted(linked["sub_paths"]).size(), 2u);
    // A different folder has to give a different identity, otherwise a constant would pass the
    // checks above.
    EXPECT_NE(content("path.read", {{"path", (tmp / "full/sub").string()}})["dir_id"], full["dir_id"]);

    // Neither the root nor a path ending in ".." has a last component that is a name, so file_name
    // is empty.
    EXPECT_EQ(content("path.read", {{"path", "/"}})["file_name"], "");
    EXPECT_EQ(content("path.read", {{"path", "/x/.."}})["file_name"], "");
}

// An absolute part replaces all before it, a part that is not a string is skipped, and an empty
// last part leaves a trailing slash. Nothing is normalised: "..", and "." stay in the result.
TEST(PathCommands, Join) {
    struct Case {
        const char* parts;
        const char* joined;
    } cases[] = {
        {R"(["a","b"])", "a/b"},   {R"(["a","/b"])", "/b"},         {R"(["a/","b"])", "a/b"},
        {R"(["","b"])", "b"},      {R"(["a",5,"b"])", "a/b"},       {R"(["a",""])", "a/"},
        {R"(["a"])", "a"},         {R"(["/x","..","./y"])", "/x/.././y"},
    };
    for (const auto& c : cases) EXPECT_EQ(content("path.join", {{"parts", Json::parse(c.parts)}}), c.joined) << c.parts;
}

// A number is added only when the wanted name is taken: x.png and x-1.png exist, so the next is
// x-2.png, while x.jpg is free and stays as it is. An empty or non-string ext keeps the extension
// of the input, and the empty one also hides format. The dot is always added, so ".jpg" gives
// x..jpg.
TEST(PathCommands, MakeUnusedPath) {
    qmtest::TempDir tmp;
    qmtest::write_file(tmp / "x.png", "");
    qmtest::write_file(tmp / "x-1.png", "");
    qmtest::write_file(tmp / "README", "");
    std::string x = (tmp / "x.png").string();
    struct Case {
        Json params;
        fs::path want;
    } cases[] = {
        {{{"input_file", x}}, tmp / "x-2.png"},
        {{{"input_path", x}, {"ext", "jpg"}}, tmp / "x.jpg"},
        {{{"input_path", x}, {"format", "jpg"}}, tmp / "x.jpg"},
        {{{"input_path", x}, {"ext", ""}, {"format", "jpg"}}, tmp / "x-2.png"},
        {{{"input_path", x}, {"ext", 3}}, tmp / "x-2.png"},
        {{{"input_path", x}, {"to_format", ".jpg"}}, tmp / "x..jpg"},
        {{{"input_file", (tmp / "README").string()}}, tmp / "README-1"},
    };
    for (const auto& c : cases) EXPECT_EQ(content("path.make_unused_path", c.params), c.want.string()) << c.params.dump();
    // The command only proposes a name. Were the file created, the later cases that expect x-2.png
    // again would get a higher number.
    EXPECT_FALSE(fs::exists(tmp / "x-2.png"));
}

// The first name present wins even when its value is empty: an empty ext gives a bare "." and
// leaves the wrongly typed extension unread, and an empty parent_dir leads to the default folder
// and leaves dir unused.
TEST(PathCommands, NewTempFilePath) {
    qmtest::FreshHome home;
    qmtest::TempDir tmp;
    fs::path temp = home.app_data() / ".temp";
    struct Case {
        Json params;
        fs::path dir;
        std::string suffix;
    } cases[] = {
        {Json::object(), temp, ".tmp"},
        {{{"extension", "png"}}, temp, ".png"},
        {{{"ext", ""}, {"extension", 1}}, temp, "."},
        {{{"parent_dir", ""}, {"dir", (tmp / "other").string()}}, temp, ".tmp"},
        {{{"dir", (tmp / "d").string()}}, tmp / "d", ".tmp"},
    };
    for (const auto& c : cases) {
        std::string got = content("path.new_temp_file_path", c.params);
        EXPECT_EQ(fs::path(got).parent_path(), c.dir) << c.params.dump();
        // The length is the folder, one separator, 36 characters of name and the suffix, so ".png"
        // adds 4. The name itself differs from call to call and cannot be compared.
        EXPECT_EQ(got.size(), c.dir.string().size() + 1 + 36 + c.suffix.size()) << got;
        EXPECT_EQ(got.substr(got.size() - c.suffix.size()), c.suffix) << got;
        // The folder is made ready, but creating the file is left to the caller.
        EXPECT_TRUE(fs::is_directory(c.dir));
        EXPECT_FALSE(fs::exists(got));
    }
    // The dir that lost to the empty parent_dir must not have been created along the way.
    EXPECT_FALSE(fs::exists(tmp / "other"));
}

// HOME is matched by whole components at the start, so /home/u2/x stays as it is. In the other
// direction only a leading "~/" is replaced: a lone "~" stays, "~u" is not looked up as a user,
// and later tildes are plain characters. The two commands are thus not exact inverses, as /home/u
// becomes "~" and "~" stays "~".
TEST(PathCommands, HomeForms) {
    qmtest::ScopedEnv env("HOME", std::string("/home/u"));
    EXPECT_EQ(content("path.relative.with_home_dir", {{"input_paths", Json::array()}}), Json::array());
    EXPECT_EQ(content("path.relative.with_home_dir", {{"input_paths", {"/home/u/a", "/home/u2/x", "/home/u", "/x/home/u"}}}),
              Json({"~/a", "/home/u2/x", "~", "/x/home/u"}));
    EXPECT_EQ(content("path.absolute.with_home_dir", {{"input_paths", {"~/notes~/a", "~", "~u/x", "/a/~/b"}}}),
              Json({"/home/u/notes~/a", "~", "~u/x", "/a/~/b"}));
}

TEST(DirList, PatternsAndFilters) {
    qmtest::TempDir tmp;
    fs::path d = tmp / "d";
    qmtest::write_file(d / "a.txt", "");
    qmtest::write_file(d / "b.TXT", "");
    qmtest::write_file(d / "notes.txt.bak", "");
    // The byte 0xFF is not valid UTF-8. The expected name carries U+FFFD in its place, written as
    // the bytes EF BF BD.
    qmtest::write_file(d / "bad\xfftxt", "");
    fs::create_directories(d / "sub.txt");
    // A link to a folder counts neither as a file nor as a folder, so it stays in the list under
    // ignore_dir as well as under ignore_file.
    fs::create_directory_symlink(d / "sub.txt", d / "link.txt");
    std::string dir = d.string();
    // The pattern is searched for anywhere in the name and minds case: "txt" finds notes.txt.bak,
    // "txt$" does not, and b.TXT needs (?i). In the last two cases the path is a file or missing,
    // and the result is an empty list although neither pattern would be accepted for a real
    // folder.
    struct Case {
        Json params;
        std::vector<std::string> want;
    } cases[] = {
        {{{"dir", dir}, {"pattern", "txt$"}, {"is_full_path", true}, {"ignore_dir", true}},
         {dir + "/a.txt", dir + "/bad\xEF\xBF\xBDtxt", dir + "/link.txt"}},
        {{{"input_dir", dir}, {"pattern", "txt"}, {"ignore_dir", true}, {"ignore_file", false}},
         {"a.txt", "bad\xEF\xBF\xBDtxt", "link.txt", "notes.txt.bak"}},
        {{{"dir", dir}, {"pattern", "(?i)^[ab]\\."}}, {"a.txt", "b.TXT"}},
        {{{"dir", dir}, {"pattern", ""}, {"ignore_file", true}}, {"link.txt", "sub.txt"}},
        {{{"dir", dir + "/"}, {"pattern", "^a"}, {"is_full_path", true}}, {dir + "/a.txt"}},
        {{{"dir", (d / "a.txt").string()}, {"pattern", "("}}, {}},
        {{{"dir", (d / "missing").string()}, {"pattern", "(?=x)"}}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(sorted(content("dir.list", c.params)), c.want) << c.params.dump();

    // For a folder that can be listed the same kinds of pattern are errors: an unclosed group, and
    // a lookahead, which the pattern syntax does not support.
    EXPECT_FALSE(error_of("dir.list", {{"dir", dir}, {"pattern", "("}}).empty());
    EXPECT_FALSE(error_of("dir.list", {{"dir", dir}, {"pattern", "a(?=b)"}}).empty());
    if (geteuid() != 0) {
        fs::create_directories(tmp / "locked");
        fs::permissions(tmp / "locked", fs::perms::none);
        // The message is kept before the permissions are given back, and checked after, so a
        // failed check leaves no locked folder behind.
        std::string err = error_of("dir.list", {{"dir", (tmp / "locked").string()}});
        fs::permissions(tmp / "locked", fs::perms::owner_all);
        EXPECT_EQ(err, "Error reading directory:" + (tmp / "locked").string() + ". Permission denied (os error 13)");
    }
}
