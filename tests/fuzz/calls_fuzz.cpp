// libFuzzer target: the action router (the Tools page's way in) and the
// command gate (the plug-ins' way in) with arbitrary names and parameter
// texts. The first byte picks the way in and a name from the list below
// (commands that only read, built-in actions, gate refusals); with its top
// bit set the name is taken from the input instead, up to the first NUL.
// Any exception escaping a router aborts the run.
#include <cstdint>
#include <string>

#include "app/actions.hpp"
#include "functions/file/command_caller.hpp"
#include "fuzz_home.hpp"

using namespace qm;

static const char* kNames[] = {
    "is.dev", "log.info", "log.error", "open.dev_tools", "array.get", "path.split", "path.join",
    "path.exists", "path.read", "path.absolute.with_home_dir", "path.relative.with_home_dir", "file.get_name",
    "file.get_extension", "file.count_files", "semver.compare", "env.platform", "env.arch", "i18n.load.translation",
    "tool_data.get_bin_path", "tool_data.get_all_tools", "path.make_unused_path", "dir.list", "shell.",
    "shell.ls", "shell.xattrs", "tool.exe.nothing", "tool.model.nothing", "nothing.here", "",
};

// Names the fuzzer may not reach through its own text: they change files or
// start programs.
static bool is_left_out(const std::string& name) {
    static const char* kChanging[] = {"file.", "path.delete", "path.rename", "path.locate", "path.new_temp",
                                      "shell.", "tool.", "url.", "http.", "load.", "updater.", "font.",
                                      "template.", "zip.", "image."};
    for (const char* p : kChanging) {
        if (name.rfind(p, 0) == 0) return true;
    }
    return false;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    qmfuzz::prepare_once();
    const bool through_gate = data[0] & 0x40;
    std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string name;
    if (data[0] & 0x80) {
        size_t nul = rest.find('\0');
        if (nul == std::string::npos) return 0;
        name = rest.substr(0, nul);
        rest.erase(0, nul + 1);
        if (is_left_out(name)) return 0;
    } else {
        name = kNames[(data[0] & 0x3F) % (sizeof kNames / sizeof *kNames)];
        // The gate refuses "shell." names itself; through the Tools page they would run.
        if (!through_gate && name.rfind("shell.", 0) == 0) return 0;
    }
    if (through_gate) (void)command_caller::route(name, rest);
    else (void)actions::route(name, rest);
    return 0;
}
