// qm-invoke: a test harness that performs the program's start-up without the
// window and answers front-end calls read from standard input, one JSON
// object per line:
//   {"config_call": {"scope": S, "action": A, "params": P}}
//   {"action_call": {"action": A, "params": P}}
//   {"file_function_command_invoke": {"command": C, "params": P}}
// Each answer is one line, {"ok": T} or {"err": M}, with the request's "id"
// echoed when it has one. Answers come in request order, or as each call
// completes with --as-completed. --keep-path skips the login shell's PATH.
// --system-programs DIR searches DIR first for the programs looked up in the
// system folders only (a recording stand-in for xdg-open, say).
// The window's self-update service answers {"updater": "check"} and
// {"updater": "download_and_install"} (in turn, as the page calls them) for
// the installation of the program given with --exe PATH.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "app/self_updater.hpp"
#include "main/frontend_commands.hpp"
#include "main/startup.hpp"
#include "thelib/base/json.hpp"
#include "thelib/base/large_block.hpp"
#include "thelib/process/shell.hpp"

namespace {

using qm::Json;

class Output {
public:
    explicit Output(bool as_completed) : as_completed_(as_completed) {}

    void deliver(size_t seq, std::string line) {
        std::lock_guard lk(mutex_);
        if (as_completed_) {
            std::cout << line << '\n' << std::flush;
        } else {
            ready_[seq] = std::move(line);
            while (!ready_.empty() && ready_.begin()->first == next_) {
                std::cout << ready_.begin()->second << '\n';
                ready_.erase(ready_.begin());
                ++next_;
            }
            std::cout << std::flush;
        }
        ++done_;
        changed_.notify_all();
    }

    void wait_for(size_t count) {
        std::unique_lock lk(mutex_);
        changed_.wait(lk, [&] { return done_ >= count; });
    }

private:
    bool as_completed_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<size_t, std::string> ready_;
    size_t next_ = 0;
    size_t done_ = 0;
};

std::string answer_line(const Json& id, qm::frontend::Answer answer) {
    Json out = Json::object();
    if (answer) out["ok"] = std::move(*answer);
    else out["err"] = answer.error();
    if (!id.is_null()) out["id"] = id;
    return qm::to_compact(out);
}

// The shell's own argument check: every named argument must be a string.
std::string* string_arg(Json& args, const char* key) {
    if (!args.is_object()) return nullptr;
    auto it = args.find(key);
    if (it == args.end() || !it->is_string()) return nullptr;
    return &it->get_ref<std::string&>();
}

std::string invalid_args(const char* command, const char* key) {
    return std::string("invalid args `") + key + "` for command `" + command + "`: expected a string";
}

// The next line of standard input (without its line feed), read in blocks:
// std::getline takes one character at a time, which a request holding a
// large text makes slow. `pending` keeps what was read after the line.
bool next_line(std::string& pending, std::string& line) {
    for (size_t scanned = 0;;) {
        if (size_t end = pending.find('\n', scanned); end != std::string::npos) {
            // The buffer becomes the line; only what follows it is copied.
            line = std::move(pending);
            pending.assign(line, end + 1);
            line.resize(end);
            return true;
        }
        scanned = pending.size();
        char block[1 << 16];
        const ssize_t n = read(STDIN_FILENO, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            line = std::move(pending);
            pending.clear();
            return !line.empty();
        }
        pending.append(block, size_t(n));
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool as_completed = false;
    qm::startup::Options options;
    std::string exe;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--as-completed") == 0) as_completed = true;
        else if (std::strcmp(argv[i], "--keep-path") == 0) options.adopt_login_shell_path = false;
        else if (std::strcmp(argv[i], "--exe") == 0 && i + 1 < argc) exe = argv[++i];
        else if (std::strcmp(argv[i], "--system-programs") == 0 && i + 1 < argc) {
            qm::shell::set_system_program_folders_for_tests({argv[++i], "/usr/local/bin", "/usr/bin", "/bin"});
        }
    }
    qm::startup::prepare_process({"headless", "none"}, options);
    qm::startup::store_app_version();

    Output output(as_completed);
    std::unique_ptr<qm::self_updater::SelfUpdater> updater;
    auto updater_call = [&](const Json& which) -> qm::frontend::Answer {
        if (!updater) {
            auto config = qm::self_updater::updater_config_from_settings();
            config.exe = exe;
            QM_CHECK(qm::self_updater::validate_updater_config(config));
            updater = std::make_unique<qm::self_updater::SelfUpdater>(config);
        }
        qm::Result<Json> answer = which == "check" ? updater->check()
                                  : which == "download_and_install" ? updater->download_and_install()
                                                                     : qm::fail("unknown updater call");
        if (!answer) return std::move(answer).take_error();
        return qm::to_compact(*answer);
    };
    size_t seq = 0;
    std::string pending, line;
    // Input from a file is read into a buffer of its size.
    struct stat input{};
    if (fstat(STDIN_FILENO, &input) == 0 && S_ISREG(input.st_mode)) qm::reserve_large(pending, size_t(input.st_size));
    while (next_line(pending, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        const size_t my = seq++;
        auto respond = [&output, my](Json id) {
            return [&output, my, id = std::move(id)](qm::frontend::Answer a) {
                output.deliver(my, answer_line(id, std::move(a)));
            };
        };
        auto parsed = qm::parse_json(line);
        std::string().swap(line);  // a large request's text is not kept beside its value
        if (!parsed || !parsed->is_object()) {
            output.deliver(my, answer_line(nullptr, qm::fail("malformed request: " + (parsed ? "not an object" : parsed.error()))));
            continue;
        }
        Json& req = *parsed;
        Json id = req.contains("id") ? req["id"] : Json();
        if (auto it = req.find("config_call"); it != req.end()) {
            const std::string *scope = string_arg(*it, "scope"), *action = string_arg(*it, "action"),
                              *params = string_arg(*it, "params");
            const char* bad = !scope ? "scope" : !action ? "action" : !params ? "params" : nullptr;
            qm::frontend::Answer a = bad ? qm::fail(invalid_args("config_call", bad))
                                         : qm::frontend::config_call(*scope, *action, *params);
            respond(id)(std::move(a));
        } else if (auto it = req.find("action_call"); it != req.end()) {
            std::string *action = string_arg(*it, "action"), *params = string_arg(*it, "params");
            if (!action || !params) {
                respond(id)(qm::fail(invalid_args("action_call", !action ? "action" : "params")));
            } else {
                qm::frontend::action_call(std::move(*action), std::move(*params), respond(id));
            }
        } else if (auto it = req.find("file_function_command_invoke"); it != req.end()) {
            std::string *command = string_arg(*it, "command"), *params = string_arg(*it, "params");
            if (!command || !params) {
                respond(id)(qm::fail(invalid_args("file_function_command_invoke", !command ? "command" : "params")));
            } else {
                qm::frontend::file_function_command_invoke(std::move(*command), std::move(*params), respond(id));
            }
        } else if (auto it = req.find("updater"); it != req.end()) {
            respond(id)(updater_call(*it));
        } else {
            respond(id)(qm::fail("malformed request: no known command"));
        }
    }
    output.wait_for(seq);
    std::cout << std::flush;
    std::_Exit(0);  // worker threads may still be idle-waiting
}
