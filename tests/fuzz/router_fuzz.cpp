// libFuzzer target: the command router with arbitrary JSON parameters, for
// the commands that only read. A handler must answer a value for any
// parameters; an exception escaping route() aborts the run.
#include <cstdint>
#include <string>

#include "commands/command_router.hpp"
#include "thelib/base/json.hpp"

using namespace qm;

static const char* kCommands[] = {
    "array.get", "file.get_extension", "file.get_name", "path.absolute.with_home_dir",
    "path.relative.with_home_dir", "path.exists", "path.join", "path.locate", "path.split",
    "semver.compare", "i18n.load.translation", "i18n.load.languages", "tool_data.get_bin_path",
    "path.make_unused_path", "env.platform", "path.locate.app_data_dir", "tool.exe.nothing", "nothing.here",
    "text.replace", "text.replace_words", "text.regex.extract", "text.regex.find_all", "text.regex.match",
    "text.split", "text.datetime.split",
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const char* command = kCommands[data[0] % (sizeof kCommands / sizeof *kCommands)];
    auto params = parse_json(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    if (!params) return 0;
    (void)command_router::route(command, *params);  // any exception aborts the run
    return 0;
}
