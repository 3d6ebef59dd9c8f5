// The catalogue: entry records and their gates, loading the registries from
// a per-version catalogue folder, selection matching and tool availability.
#include <sys/stat.h>
#include <unistd.h>

#include "commands/tools_cmd.hpp"
#include "config/init.hpp"
#include "functions/file/read.hpp"
#include "functions/file/supported.hpp"
#include "functions/loaders.hpp"
#include "functions/tool/availability.hpp"
#include "functions/tool/read.hpp"
#include "test_support.hpp"

namespace {

using qm::Json;
using qm::functions::FileFunction;
using qm::functions::FunctionMatches;
using qm::functions::FunctionProfile;
using qm::functions::ToolFunction;
namespace fs = std::filesystem;

// Fixture for the tests that touch the registries or the disk. SetUp empties the registries,
// entry() writes catalogue folders below a fresh home, and a test then calls load_functions() or
// load_tools() itself. Nothing written by entry() is known to the registries before such a load.
class Catalogue : public ::testing::Test {
protected:
    // A member, so it exists before SetUp runs and lasts until the test body is done. The
    // catalogue, the model files and the probe program all take their paths from it.
    qmtest::FreshHome home;

    // The version and both registries are reached through global functions and outlive a test, so
    // each test must start by resetting them. Every lock() here is a temporary released at the end
    // of its statement, so no two locks are held together.
    void SetUp() override {
        // The loader reads the folder named after the first two parts, v0.7 for 0.7.2, which
        // catalogue() spells out by hand. The version limits in the cases below are also chosen
        // around this value, so it can't be changed alone.
        qm::config::APP_STATUS().lock()->app_version = "0.7.2";
        qm::functions::FILE_FUNCTIONS().lock()->clear();
        qm::functions::TOOL_FUNCTIONS().lock()->clear();
    }

    fs::path catalogue() const { return home.app_data() / "functions" / "v0.7"; }

    // One entry folder with its config.json and (unless told) worker.js.
    fs::path entry(const std::string& category, const std::string& name, const Json& config, bool worker = true) {
        // The category folder decides the start of the id: "files" with "good" loads as file.good,
        // "executables" with "odd" as tool.exe.odd, "models" with "m" as tool.model.m.
        fs::path dir = catalogue() / category / name;
        qmtest::write_file(dir / "config.json", config.dump());
        if (worker) qmtest::write_file(dir / "worker.js", "async function main() {}\n");
        return dir;
    }

    // The smallest config that passes the gates of a file function, so a test changes just the
    // part it is about. A braced list such as {"png", "txt"} becomes a JSON array, while a list
    // made up of key and value pairs becomes an object.
    static Json file_config(Json extensions) {
        return Json{{"type", "file"},
                    {"profile", {{"title", "t"}}},
                    {"matches", {{"extensions", std::move(extensions)}, {"platforms", {"linux"}}}}};
    }

    // `path` is normally an object from platform to path. It is plain Json so that a case can also
    // pass null or a bare string. Passing nullptr for `version_args` stores the key with a null
    // value, which a tool.model accepts and a tool.exe does not.
    static Json tool_config(const std::string& type, Json path, Json version_args = Json::array({"--version"})) {
        return Json{{"type", type},
                    {"profile", {{"title", "t"}}},
                    {"matches", {{"platforms", {"*"}}}},
                    {"bin", {{"path", std::move(path)}, {"version_arguments", std::move(version_args)}}}};
    }

    // Every sorted id of the answer's `names`.
    static std::vector<std::string> names_of(const Json& answer) {
        // The order of the answer is kept, so comparing with a list checks the sorting as well as
        // the content.
        return answer.at("names").get<std::vector<std::string>>();
    }
};

// A value of the wrong type never fails the reading of these two records; it falls back to an
// empty value and the other fields are still read.
TEST(CatalogueRecords, ProfileAndMatchesAreReadLeniently) {
    FunctionProfile p = FunctionProfile::from_json("just a text");
    EXPECT_TRUE(p.title.is_null() && p.summary.is_null() && p.authors.is_null());
    EXPECT_EQ(p.version, "");

    // The version must be text, so the number 3 reads as "". Title and authors are kept as the
    // JSON they were given, here an object and a list holding a number.
    p = FunctionProfile::from_json(Json{{"title", {{"en", "A"}}}, {"version", 3}, {"website", "w"}, {"authors", {1}}});
    EXPECT_EQ(p.title, (Json{{"en", "A"}}));
    EXPECT_EQ(p.version, "");
    // The keys come out sorted, whatever order they were given in, which is what lets these tests
    // compare whole JSON texts.
    EXPECT_EQ(p.to_json().dump(), R"({"authors":[1],"summary":null,"title":{"en":"A"},"version":"","website":"w"})");

    FunctionMatches m = FunctionMatches::from_json(
        Json{{"extensions", {"PNG", "png", "Jpg", 7}}, {"platforms", {"LiNuX"}}, {"app", {{"min", 1}, {"max", "1.0"}}}});
    // Four extensions become three: "PNG" and "png" fold into one, "Jpg" is lowered, and the
    // number 7 turns into "" instead of being dropped.
    EXPECT_EQ(m.extensions, (std::unordered_set<std::string>{"png", "jpg", ""}));
    EXPECT_EQ(m.platforms, (std::unordered_set<std::string>{"linux"}));
    // Each limit is read by itself: the number given as min becomes "", which means no limit, and
    // max survives.
    EXPECT_EQ(m.app_min, "");
    EXPECT_EQ(m.app_max, "1.0");

    m = FunctionMatches::from_json(Json{{"extensions", "png"}});
    // A bare string is not taken as a list of one, so the entry ends up with no extensions.
    EXPECT_TRUE(m.extensions.empty());
    EXPECT_EQ(m.to_json().dump(), R"({"app":{"max":"","min":""},"extensions":[],"platforms":[]})");
}

// The gates run in order and the first that fails gives the text: the type, then the profile, then
// the matches. A config with a null profile and no matches is therefore refused for its profile.
TEST_F(Catalogue, FileFunctionGatesRefuseWithTheirTexts) {
    const Json profile = {{"title", "t"}};
    // Leaving out `app` leaves the key out of the result, so those cases have no version limits at
    // all. The extensions are fixed because no gate here depends on them.
    auto matches = [](Json platforms, Json app = nullptr) {
        Json m = {{"extensions", {"*"}}, {"platforms", std::move(platforms)}};
        if (!app.is_null()) m["app"] = std::move(app);
        return m;
    };
    // The type is compared exactly, so "File" is refused, but the platform ignores case and
    // "LINUX" passes. A profile only has to be non-null: 5 gets through and the refusal is then
    // for the missing matches. Version limits are inclusive, as min and max of 0.7.2 show, but the
    // third part counts: 0.7.2 is above a max of 0.7. A limit that can't be parsed is refused too.
    struct Case {
        Json config;
        const char* refusal;  // nullptr: accepted
    } cases[] = {
        {{{"type", "File"}, {"profile", profile}, {"matches", matches({"*"})}},
         "Ignore the function, type is not file: File"},
        {{{"profile", profile}, {"matches", matches({"*"})}}, "Ignore the function, type is not file: "},
        {{{"type", "file"}, {"profile", nullptr}}, "Not found `profile` key in config data"},
        {{{"type", "file"}, {"profile", 5}}, "Not found `matches` key in config data"},
        {{{"type", "file"}, {"profile", profile}, {"matches", {{"extensions", {"*"}}}}},
         "Ignore the function, not found platforms in matches"},
        {{{"type", "file"}, {"profile", profile}, {"matches", matches(Json::array())}},
         "Ignore the function, not found platforms in matches"},
        {{{"type", "file"}, {"profile", profile}, {"matches", matches({"windows", "macos"})}},
         "Ignore the function, not match current platform: linux"},
        {{{"type", "file"}, {"profile", profile}, {"matches", matches({"*"})}}, nullptr},
        {{{"type", "file"}, {"profile", profile}, {"matches", matches({"LINUX"})}}, nullptr},
        {{{"type", "file"}, {"profile", profile}, {"matches", matches({"*"}, {{"min", "0.8"}})}},
         "Ignore the function, current app version is lower than min version: 0.7.2 < 0.8"},
        {{{"type", "file"}, {"profile", profile}, {"matches", matches({"*"}, {{"min", "0.7"}})}}, nullptr},
        {{{"type", "file"}, {"profile", profile}, {"matches", matches({"*"}, {{"max", "0.7"}})}},
         "Ignore the function, current app version is higher than max version: 0.7.2 > 0.7"},
        {{{"type", "file"}, {"profile", profile}, {"matches", matches({"*"}, {{"min", "0.7.2"}, {"max", "0.7.2"}})}},
         nullptr},
        {{{"type", "file"}, {"profile", profile}, {"matches", matches({"*"}, {{"min", "latest"}})}},
         "Invalid version format"},
    };
    for (const auto& c : cases) {
        auto made = FileFunction::create("file.x", c.config, "/w.js", "/u.js");
        if (c.refusal) {
            // ASSERT, so that a case accepted by mistake ends the test before its error text is
            // compared.
            ASSERT_FALSE(made.ok()) << c.config.dump();
            EXPECT_EQ(made.error(), c.refusal) << c.config.dump();
        } else {
            EXPECT_TRUE(made.ok()) << c.config.dump() << ": " << made.error();
        }
    }

    // The script paths are made up and still accepted: create() only carries them along. Whether
    // the worker exists is checked by the loader, see LoadingSkipsBadEntriesWithWarnings.
    auto accepted = FileFunction::create("file.x", file_config({"*"}), "/w.js", "/u.js");
    ASSERT_TRUE(accepted.ok());
    EXPECT_TRUE(accepted->to_json().at("variables").is_null());
    Json with_variables = file_config({"png"});
    // The variables are handed on unread; an entry without them reports null, as checked just
    // above.
    with_variables["variables"] = {{"quality", 80}};
    auto described = FileFunction::create("file.x", with_variables, "/w.js", "/u.js");
    ASSERT_TRUE(described.ok());
    EXPECT_EQ(described->to_json().dump(),
              R"({"func_type":"file","matches":{"app":{"max":"","min":""},"extensions":["png"],"platforms":["linux"]},)"
              R"("name":"file.x","profile":{"authors":null,"summary":null,"title":"t","version":"","website":""},)"
              R"("variables":{"quality":80},"worker_file":"/w.js","worker_utils_file":"/u.js"})");

    // Before start-up stores the version, every bounded entry is refused.
    qm::config::APP_STATUS().lock()->app_version = "unknown";
    Json bounded = file_config({"*"});
    // 9.0 lies far above the versions used here, so the refusal comes from failing to parse
    // "unknown" and not from the comparison. The entry without limits below needs no comparison
    // and is accepted.
    bounded["matches"]["app"] = {{"max", "9.0"}};
    EXPECT_EQ(FileFunction::create("file.x", bounded, "", "").error(), "Invalid version format");
    EXPECT_TRUE(FileFunction::create("file.x", file_config({"*"}), "", "").ok());
}

// The path is looked up under the current platform first and under "*" if that key is absent. An
// executable keeps the text as it stands, to be resolved later, while a model is placed below the
// application data folder.
TEST_F(Catalogue, ToolFunctionResolvesItsBinPath) {
    // Expected model paths are built as text, so slashes must match exactly: "/models//m.onnx"
    // loses its doubled slash, while "models/" keeps its last one.
    const std::string data = home.app_data().string();
    // A null under "linux" ends the lookup and does not fall through to "*". A number is accepted
    // as a path but reads as "". Dot segments are dropped and don't remove the segment before
    // them: in "models/../../x/./m.onnx" the parts models, x and m.onnx remain, giving
    // models/x/m.onnx below the data folder. Only a tool.exe must have version arguments, and null
    // and an empty list both count as missing.
    struct Case {
        Json config;
        const char* refusal;   // nullptr: accepted
        // Refused cases leave this out; it is then empty and not looked at.
        std::string bin_path;  // when accepted
    } cases[] = {
        {tool_config("file", {{"*", "x"}}), "Ignore the function, unknown type: file"},
        {tool_config("tool.exe", nullptr), "Not found `bin.path` key in config data"},
        {{{"type", "tool.exe"}, {"profile", 1}, {"matches", {{"platforms", {"*"}}}}, {"bin", "x"}},
         "Not found `bin.path` key in config data"},
        {tool_config("tool.exe", {{"linux", nullptr}, {"*", "exiftool"}}), "Not found bin path for current platform"},
        {tool_config("tool.exe", "exiftool"), "Not found bin path for current platform"},
        {tool_config("tool.exe", {{"macos", "exiftool"}}), "Not found bin path for current platform"},
        {tool_config("tool.exe", {{"*", "exiftool"}}), nullptr, "exiftool"},
        {tool_config("tool.exe", {{"linux", "a b"}, {"*", "c"}}), nullptr, "a b"},
        {tool_config("tool.exe", {{"*", 42}}), nullptr, ""},
        {tool_config("tool.model", {{"*", "models/m.onnx"}}), nullptr, data + "/models/m.onnx"},
        {tool_config("tool.model", {{"*", "/models//m.onnx"}}), nullptr, data + "/models/m.onnx"},
        {tool_config("tool.model", {{"*", "models/"}}), nullptr, data + "/models/"},
        // "." and ".." never lead out of the application data folder.
        {tool_config("tool.model", {{"*", "../../etc/passwd"}}), nullptr, data + "/etc/passwd"},
        {tool_config("tool.model", {{"*", "models/../../x/./m.onnx"}}), nullptr, data + "/models/x/m.onnx"},
        {tool_config("tool.model", {{"*", "/.."}}), nullptr, data + "/"},
        {tool_config("tool.exe", {{"*", "x"}}, Json::array()),
         "Missing `version_arguments` in config data for tool.exe"},
        {tool_config("tool.exe", {{"*", "x"}}, nullptr), "Missing `version_arguments` in config data for tool.exe"},
        {tool_config("tool.model", {{"*", "x"}}, nullptr), nullptr, "x"},
    };
    for (const auto& c : cases) {
        // The model cases use this tool.exe id as well: create() takes the type from the config
        // and does not hold the id against it.
        auto made = ToolFunction::create("tool.exe.x", c.config, "/w.js", "/u.js");
        if (c.refusal) {
            ASSERT_FALSE(made.ok()) << c.config.dump();
            EXPECT_EQ(made.error(), c.refusal) << c.config.dump();
        } else {
            // ASSERT, because the next line reads through the result.
            ASSERT_TRUE(made.ok()) << c.config.dump() << ": " << made.error();
            EXPECT_EQ(made->bin_path, c.bin_path) << c.config.dump();
        }
    }

    // The number 7 becomes "" but keeps its place, so the arguments that follow do not shift.
    Json full = tool_config("tool.exe", {{"*", "p"}}, {7, "-ver"});
    // As with the app limits, a number is not a version: max becomes "", while min stays "12.0".
    full["bin"]["required_version"] = {{"min", "12.0"}, {"max", 13}};
    full["bin"]["installation"] = {{"auto", false}};
    auto tool = ToolFunction::create("tool.exe.p", full, "/w.js", "/u.js");
    ASSERT_TRUE(tool.ok());
    EXPECT_EQ(tool->bin_version_args, (std::vector<std::string>{"", "-ver"}));
    // A new record starts as not available; that only changes once check_tool_available()
    // succeeds. The profile's version, the tool's own version and the required versions are
    // separate fields.
    EXPECT_EQ(tool->to_json().dump(),
              R"({"available":false,"bin_path":"p","bin_version_args":["","-ver"],"func_type":"tool.exe",)"
              R"("installation":{"auto":false},"matches":{"app":{"max":"","min":""},"extensions":[],)"
              R"("platforms":["*"]},"name":"tool.exe.p","profile":{"authors":null,"summary":null,"title":"t",)"
              R"("version":"","website":""},"required_bin_version":{"max":"","min":"12.0"},"version":"",)"
              R"("worker_file":"/w.js","worker_utils_file":"/u.js"})");
}

// One bad entry must not cost the user the others: each is skipped with a warning, the load itself
// succeeds, and only file.good is registered.
TEST_F(Catalogue, LoadingSkipsBadEntriesWithWarnings) {
    // Has to exist before the first load, whose lines are checked further down.
    qmtest::LogCapture log;
    entry("files", "good", file_config({"txt"}));
    // The config is valid, so the absent worker.js is the only reason to skip this entry.
    entry("files", "no_worker", file_config({"txt"}), false);
    // There is no profile or matches either, but the type is checked first and so is what the
    // warning names.
    entry("files", "wrong_type", Json{{"type", "tool.exe"}});
    entry("files", "old", [&] {
        Json c = file_config({"txt"});
        c["matches"]["app"] = {{"max", "0.6"}};
        return c;
    }());
    // An empty folder gives the "No such file" warning.
    fs::create_directories(catalogue() / "files" / "no_config");
    qmtest::write_file(catalogue() / "files" / "not_json" / "config.json", "{nope");
    // With the worker in place, the unreadable config is the only thing wrong.
    qmtest::write_file(catalogue() / "files" / "not_json" / "worker.js", "");
    // A plain file among the entry folders is passed over; the count of config warnings below
    // shows that it adds none.
    qmtest::write_file(catalogue() / "files" / "plain_file", "not an entry");

    ASSERT_TRUE(qm::functions::load_functions().ok());
    {
        // The inner block ends the lock before load_functions() is called again, since that call
        // needs the same lock. The reference to `good` is likewise valid only in here.
        auto registry = qm::functions::FILE_FUNCTIONS().lock();
        ASSERT_EQ(registry->size(), 1u);
        const FileFunction& good = registry->at("file.good");
        EXPECT_EQ(good.worker_file, (catalogue() / "files" / "good" / "worker.js").string());
        // The shared script need not exist.
        EXPECT_EQ(good.worker_utils_file, (catalogue() / "_utils" / "file.js").string());
    }
    using L = qm::log::Level;
    EXPECT_TRUE(log.has(L::Warn, "Failed to read config.json: No such file or directory (os error 2)"));
    EXPECT_TRUE(log.has(L::Warn, "Failed to read config.json: "));
    EXPECT_TRUE(log.has(L::Warn, "Worker file not found: " + (catalogue() / "files/no_worker/worker.js").string()));
    EXPECT_TRUE(log.has(L::Warn, "Ignore function file.wrong_type, Ignore the function, type is not file: tool.exe"));
    EXPECT_TRUE(log.has(L::Warn, "Ignore function file.old, Ignore the function, current app version is higher "
                                 "than max version: 0.7.2 > 0.6"));
    EXPECT_TRUE(log.has(L::Info, "Loaded 1 file functions"));
    size_t config_warnings = 0;
    // rfind with position 0 matches only at the start of the message, so this counts the lines
    // that begin with the text.
    for (const auto& l : log.lines()) config_warnings += l.message.rfind("Failed to read config.json: ", 0) == 0;
    // Exactly two, from no_config and not_json.
    EXPECT_EQ(config_warnings, 2u);

    // A reload replaces the whole content.
    fs::remove_all(catalogue() / "files");
    // The category folder is now gone altogether, which counts as no entries and not as an error.
    ASSERT_TRUE(qm::functions::load_functions().ok());
    EXPECT_TRUE(qm::functions::FILE_FUNCTIONS().lock()->empty());
    EXPECT_TRUE(log.has(L::Info, "Loaded 0 file functions"));
}

// One load covers both tool categories, each with its own log line.
TEST_F(Catalogue, ToolsLoadByCategoryFolder) {
    qmtest::LogCapture log;
    fs::create_directories(catalogue() / "models");
    entry("models", "m", tool_config("tool.model", {{"*", "models/m.bin"}}, nullptr));
    ASSERT_TRUE(qm::functions::load_tools().ok());
    // No executables folder exists yet, and that is reported as zero entries.
    EXPECT_TRUE(log.has(qm::log::Level::Info, "Loaded 0 executables tool functions"));
    EXPECT_TRUE(log.has(qm::log::Level::Info, "Loaded 1 models tool functions"));

    // The id comes from the folder, the type from config.json.
    entry("executables", "odd", tool_config("tool.model", {{"*", "x"}}));
    // Loading again replaces the registry, so the model counts once and the total is two.
    ASSERT_TRUE(qm::functions::load_tools().ok());
    auto tools = qm::functions::copy_tool_functions();
    ASSERT_TRUE(tools.ok());
    EXPECT_EQ(tools->size(), 2u);
    EXPECT_EQ(tools->at("tool.exe.odd").func_type, "tool.model");
    EXPECT_EQ(tools->at("tool.model.m").worker_utils_file, (catalogue() / "_utils" / "tool.js").string());
}

// Each entry isolates one rule, and the cases run selections against all of them. A selection
// mixes extensions with tokens that begin with "/"; an entry can name either and can refuse one
// with a leading "!".
TEST_F(Catalogue, SelectionMatching) {
    // With nothing loaded the answer still has both keys. Compare the bare "{}" given when the
    // registry can't be locked.
    EXPECT_EQ(qm::functions::get_supported_file_functions({"png"}).dump(), R"({"items":{},"names":[]})");

    entry("files", "png", file_config({"png"}));
    entry("files", "png_txt", file_config({"png", "txt"}));
    entry("files", "star", file_config({"*"}));
    entry("files", "all", file_config({"/all"}));
    entry("files", "jpg", file_config({"jpg"}));
    entry("files", "one_file", file_config({"/file"}));
    entry("files", "not_one_file", file_config({"*", "!/file"}));
    entry("files", "file_not_dirs", file_config({"/file", "!/dirs"}));
    entry("files", "dirs_not_file", file_config({"!/file", "/dirs"}));
    // Names and refuses the same token; the "/dir" case shows that the refusal wins.
    entry("files", "dir_both", file_config({"/dir", "!/dir"}));
    entry("files", "empty", file_config(Json::array()));
    entry("files", "not_png", file_config({"!png", "txt"}));
    // Two ids that differ only in case stay separate entries, which needs a file system that tells
    // the two folders apart.
    entry("files", "Upper", file_config({"zzz"}));
    entry("files", "upper", file_config({"zzz"}));
    ASSERT_TRUE(qm::functions::load_functions().ok());

    // Sorted by byte value, so capitals come before small letters and file.Upper leads the list.
    const std::vector<std::string> every = {
        "file.Upper", "file.all",  "file.dir_both", "file.dirs_not_file", "file.empty",    "file.file_not_dirs",
        "file.jpg",   "file.not_one_file", "file.not_png", "file.one_file", "file.png", "file.png_txt",
        "file.star",  "file.upper"};
    // Every extension selected must be covered: for png with txt, file.png drops out and
    // file.png_txt stays. When "/file" and "/dirs" are both selected, what an entry says about
    // "/dirs" goes first: file_not_dirs is removed by its "!/dirs" although it names "/file",
    // dirs_not_file stays in spite of its "!/file", and not_one_file, which says nothing about
    // "/dirs", is removed by "!/file".
    struct Case {
        std::set<std::string> input;
        std::vector<std::string> names;
    } cases[] = {
        {{}, every},
        {{"jpg", "/file"}, {"file.all", "file.file_not_dirs", "file.jpg", "file.one_file", "file.star"}},
        {{"png", "txt", "/files", "/paths"},
         {"file.all", "file.not_one_file", "file.png_txt", "file.star"}},
        {{"png"}, {"file.all", "file.not_one_file", "file.png", "file.png_txt", "file.star"}},
        {{"/file", "/dirs"}, {"file.Upper", "file.all", "file.dir_both", "file.dirs_not_file", "file.empty", "file.jpg",
                              "file.not_png", "file.one_file", "file.png", "file.png_txt", "file.star", "file.upper"}},
        // Only tokens: everything but what a "!" token removes.
        {{"/dir"}, {"file.Upper", "file.all", "file.dirs_not_file", "file.empty", "file.file_not_dirs", "file.jpg",
                    "file.not_one_file", "file.not_png", "file.one_file", "file.png", "file.png_txt", "file.star",
                    "file.upper"}},
        // Entries beginning with "/" other than the five tokens have no effect.
        {{"/weird", "zzz"}, {"file.Upper", "file.all", "file.not_one_file", "file.star", "file.upper"}},
    };
    for (const auto& c : cases) {
        Json answer = qm::functions::get_supported_file_functions(c.input);
        EXPECT_EQ(names_of(answer), c.names) << ::testing::PrintToString(c.input);
        // Equal sizes, together with finding every id below, prove that `items` holds exactly the
        // listed names.
        ASSERT_EQ(answer.at("items").size(), c.names.size());
        for (const auto& id : c.names) EXPECT_EQ(answer.at("items").at(id).at("name"), id);
    }
}

// A poisoned lock reaches callers in three forms: the selection logs it and answers with an empty
// object, the loaders pass its text on, and the tool lookups and commands give their own text.
TEST_F(Catalogue, PoisonedRegistriesFailEveryUser) {
    qmtest::LogCapture log;
    entry("files", "a", file_config({"*"}));
    ASSERT_TRUE(qm::functions::load_functions().ok());
    qm::functions::FILE_FUNCTIONS().poison_for_test();
    qm::functions::TOOL_FUNCTIONS().poison_for_test();

    // Neither `items` nor `names` is present, so a caller can tell this from a selection that
    // matched nothing.
    EXPECT_EQ(qm::functions::get_supported_file_functions({}).dump(), "{}");
    EXPECT_TRUE(log.has(qm::log::Level::Error, "get_supported_functions: lock FILE_FUNCTIONS error: poisoned lock: "
                                               "another task failed inside"));
    EXPECT_EQ(qm::functions::load_functions().error(), "poisoned lock: another task failed inside");
    EXPECT_EQ(qm::functions::load_tools().error(), "poisoned lock: another task failed inside");
    const std::string lock_failed = "Failed to acquire lock TOOL_FUNCTIONS";
    EXPECT_EQ(qm::functions::get_bin_path("tool.exe.x").error(), lock_failed);
    EXPECT_EQ(qm::functions::check_tool_available("tool.exe.x").error(), lock_failed);
    EXPECT_EQ(qm::tools_cmd::get_tools(Json::object()).error(), lock_failed);
    // The name is supplied so that the call gets past its parameter check and as far as the lock.
    EXPECT_EQ(qm::tools_cmd::get_tool_bin_path(Json{{"name", "x"}}).error(), lock_failed);

    // The registries outlive this test, and so would the poison.
    qm::functions::FILE_FUNCTIONS().clear_poison_for_test();
    qm::functions::TOOL_FUNCTIONS().clear_poison_for_test();
    // The entry loaded at the start is still there, so the load that failed on the lock did not
    // clear the registry.
    EXPECT_EQ(names_of(qm::functions::get_supported_file_functions({})), std::vector<std::string>{"file.a"});
}

// Availability is found out on demand by check_tool_available() and remembered in the registry;
// get_tools() only reports what is remembered.
TEST_F(Catalogue, ToolAvailability) {
    // A program that counts its runs, found in the application data folder.
    const fs::path counter = home.dir / "runs";
    const fs::path probe = home.app_data() / "bin" / "probe";
    // Each run adds one line to the file, and the script ends with the status of echo, zero, so
    // the probe counts as available.
    qmtest::write_file(probe, "#!/bin/sh\necho run >> '" + counter.string() + "'\n");
    // Without the execute permission the probe could not be started.
    ASSERT_EQ(chmod(probe.c_str(), 0755), 0);
    auto run_count = [&] {
        std::string text = qmtest::read_file(counter);
        // One newline for each run, so the number of lines is the number of runs.
        return std::count(text.begin(), text.end(), '\n');
    };
    fs::create_directories(home.app_data() / "models" / "folder");
    qmtest::write_file(home.app_data() / "models" / "present.bin", "x");
    // The link exists but its target is never created. The check has to follow the link to find
    // the model absent.
    fs::create_symlink(home.app_data() / "models" / "gone.bin", home.app_data() / "models" / "dangling.bin");

    // The standard programs true and false start equally well and differ only in exit status, so a
    // tool must also end with success to count as available.
    entry("executables", "true", tool_config("tool.exe", {{"*", "true"}}));
    entry("executables", "false", tool_config("tool.exe", {{"*", "false"}}));
    entry("executables", "missing", tool_config("tool.exe", {{"*", "qm-no-such-program-here"}}));
    entry("executables", "probe", tool_config("tool.exe", {{"*", "bin/probe"}}));
    entry("models", "present", tool_config("tool.model", {{"*", "models/present.bin"}}, nullptr));
    entry("models", "absent", tool_config("tool.model", {{"*", "models/absent.bin"}}, nullptr));
    entry("models", "folder", tool_config("tool.model", {{"*", "models/folder"}}, nullptr));
    entry("models", "dangling", tool_config("tool.model", {{"*", "models/dangling.bin"}}, nullptr));

    // Before the first load no tool is known.
    EXPECT_EQ(qm::functions::check_tool_available("tool.exe.true").value_or(true), false);
    // For an unknown tool the path lookup is an error, while the availability check just above
    // answers a plain false.
    EXPECT_EQ(qm::functions::get_bin_path("tool.exe.true").error(), "Not found tool bin path for: tool.exe.true");
    ASSERT_TRUE(qm::functions::load_tools().ok());

    // A model is available if its path exists, and a folder is enough. A failing, missing or
    // unknown tool gives false and not an error, which the loop below asserts separately.
    struct Case {
        const char* id;
        bool available;
    } cases[] = {
        {"tool.exe.true", true},         {"tool.exe.false", false},         {"tool.exe.missing", false},
        {"tool.model.present", true},    {"tool.model.absent", false},      {"tool.model.folder", true},
        {"tool.model.dangling", false},  {"tool.model.unknown", false},
    };
    for (const auto& c : cases) {
        auto available = qm::functions::check_tool_available(c.id);
        ASSERT_TRUE(available.ok()) << c.id << ": " << available.error();
        EXPECT_EQ(*available, c.available) << c.id;
    }
    // Asks again on each call, so that the later checks see the registry as it is at that moment.
    auto items = [] { return qm::tools_cmd::get_tools(Json::object())->content.at("items"); };
    EXPECT_EQ(items().at("tool.exe.true").at("available"), true);
    EXPECT_EQ(items().at("tool.exe.false").at("available"), false);
    // The path is given even though no file is there: looking it up does not check the disk.
    EXPECT_EQ(qm::functions::get_bin_path("tool.model.absent").value(),
              (home.app_data() / "models" / "absent.bin").string());

    // Success is remembered: a second check runs no program, and a tool
    // removed after its success still counts, until the next load.
    ASSERT_EQ(qm::functions::check_tool_available("tool.exe.probe").value_or(false), true);
    // The fallback in value_or is the opposite of what is expected, here and in the other checks,
    // so a failed result can't pass for the right answer.
    ASSERT_EQ(qm::functions::check_tool_available("tool.exe.probe").value_or(false), true);
    EXPECT_EQ(run_count(), 1);
    fs::remove(home.app_data() / "models" / "present.bin");
    EXPECT_EQ(qm::functions::check_tool_available("tool.model.present").value_or(false), true);

    // The reload puts new records in place of the old ones, and with them the remembered successes
    // are gone.
    ASSERT_TRUE(qm::functions::load_tools().ok());
    // False again although the probe works, because nothing has checked it since the reload.
    EXPECT_EQ(items().at("tool.exe.probe").at("available"), false);
    EXPECT_EQ(qm::functions::check_tool_available("tool.exe.probe").value_or(false), true);
    // One run before the reload and one after it.
    EXPECT_EQ(run_count(), 2);
    // The file was deleted earlier; only now that the remembered success is gone does the check
    // notice.
    EXPECT_EQ(qm::functions::check_tool_available("tool.model.present").value_or(true), false);
}

TEST_F(Catalogue, ToolCommands) {
    // The answer to an empty catalogue keeps all three content keys, so a caller need not test for
    // them.
    Json catalogue_answer = qm::tools_cmd::get_tools(Json::object())->to_json();
    EXPECT_EQ(catalogue_answer.dump(),
              R"({"content":{"exe_names":[],"items":{},"model_names":[]},"message":"","output_paths":[],"status":"ok"})");

    // Written out of order, and with two names differing only in case, so that the expected B, a,
    // b can only come from sorting by byte value.
    entry("executables", "b", tool_config("tool.exe", {{"*", "b"}}));
    entry("executables", "B", tool_config("tool.exe", {{"*", "B"}}));
    entry("executables", "a", tool_config("tool.exe", {{"*", "a"}}));
    entry("models", "m", tool_config("tool.model", {{"*", "m/m"}}, nullptr));
    ASSERT_TRUE(qm::functions::load_tools().ok());
    Json content = qm::tools_cmd::get_tools(Json::object())->content;
    EXPECT_EQ(content.at("exe_names"), (Json{"tool.exe.B", "tool.exe.a", "tool.exe.b"}));
    EXPECT_EQ(content.at("model_names"), (Json{"tool.model.m"}));
    // Three executables and one model share the one `items` object, while their names are listed
    // apart.
    EXPECT_EQ(content.at("items").size(), 4u);

    // `tool_name` wins over `name`, and a null `tool_name` counts as absent, so `name` is used. An
    // empty one does not fall back: it is an error with its own text. An unknown tool is still a
    // successful call, whose answer carries the status "error"; only bad parameters fail the call
    // itself.
    struct Case {
        Json params;
        std::string answer;  // the answer's JSON text, or "!" + the error
    } cases[] = {
        {{{"name", "tool.exe.a"}}, R"({"content":"a","message":"","output_paths":[],"status":"ok"})"},
        {{{"tool_name", "tool.exe.b"}, {"name", "tool.exe.a"}},
         R"({"content":"b","message":"","output_paths":[],"status":"ok"})"},
        {{{"tool_name", nullptr}, {"name", "tool.exe.a"}},
         R"({"content":"a","message":"","output_paths":[],"status":"ok"})"},
        {{{"tool_name", "tool.exe.zz"}},
         R"({"content":null,"message":"Tool `tool.exe.zz` not found.","output_paths":[],"status":"error"})"},
        {{{"tool_name", ""}}, "!Missing value for parameter: tool_name"},
        {Json::object(), "!Missing parameter: tool_name"},
    };
    for (const auto& c : cases) {
        auto got = qm::tools_cmd::get_tool_bin_path(c.params);
        // The "!" keeps the two outcomes apart in one string, as an answer's JSON text starts with
        // "{".
        EXPECT_EQ(got.ok() ? got->to_json().dump() : "!" + got.error(), c.answer) << c.params.dump();
    }
}

// Needs no fixture, since neither the registries nor the disk play a part.
TEST(ModelToolCommand, AnswersFromItsArgumentsOnly) {
    // The first argument decides, so "--version" followed by "x" still answers is_exists. Another
    // argument, even a number, gives null content with status "ok". An empty list, a bare string
    // and a missing key all count as no arguments.
    struct Case {
        Json params;
        const char* answer;
    } cases[] = {
        {{{"arguments", {"-v"}}}, R"({"content":"is_exists","message":"","output_paths":[],"status":"ok"})"},
        {{{"arguments", {"--version", "x"}}}, R"({"content":"is_exists","message":"","output_paths":[],"status":"ok"})"},
        {{{"arguments", {"--help"}}}, R"({"content":null,"message":"","output_paths":[],"status":"ok"})"},
        {{{"arguments", {1}}}, R"({"content":null,"message":"","output_paths":[],"status":"ok"})"},
        {{{"arguments", Json::array()}},
         R"({"content":null,"message":"No arguments provided.","output_paths":[],"status":"error"})"},
        {{{"arguments", "-v"}},
         R"({"content":null,"message":"No arguments provided.","output_paths":[],"status":"error"})"},
        {Json::object(), R"({"content":null,"message":"No arguments provided.","output_paths":[],"status":"error"})"},
    };
    for (const auto& c : cases) {
        // "/m" stands for the model's path; no such file is made, and the answers do not depend on
        // it.
        auto got = qm::tools_cmd::model_tool_mock_command_execution("/m", c.params);
        // Even "No arguments provided." arrives as a successful call with an error status, so
        // every case must pass this.
        ASSERT_TRUE(got.ok());
        EXPECT_EQ(got->to_json().dump(), c.answer) << c.params.dump();
    }
}

}  // namespace
