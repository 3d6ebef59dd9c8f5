#include "commands/shell_cmd.hpp"

#include <charconv>

#include "commands/utils.hpp"
#include "thelib/log.hpp"

namespace qm::shell_cmd {

namespace {

constexpr const char* kTarget = "project::commands::shell_cmd";

// The shortest decimal text that reads back as the same double, in plain
// positional notation.
std::string number_text(double v) {
    char buf[512];  // the largest double is 309 digits long
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, r.ptr);
}

Status process_arg(const Json& value, std::vector<std::string>& out) {
    switch (value.type()) {
        case Json::value_t::string: out.push_back(value.get<std::string>()); return {};
        case Json::value_t::number_unsigned: out.push_back(std::to_string(value.get<uint64_t>())); return {};
        case Json::value_t::number_integer: {
            // The reader keeps non-negative integers unsigned, so this one is negative.
            out.push_back(number_text(static_cast<double>(value.get<int64_t>())));
            return {};
        }
        case Json::value_t::number_float: out.push_back(number_text(value.get<double>())); return {};
        case Json::value_t::array:
            for (const auto& item : value) QM_CHECK(process_arg(item, out));
            return {};
        default: {
            std::string text = to_compact(value);
            LOG_ERROR(kTarget, "Invalid type of command argument: {}", text);
            return fail("Invalid type of command argument : " + text);
        }
    }
}

}  // namespace

Result<std::vector<std::string>> convert_args_to_strings(const Json& args) {
    std::vector<std::string> out;
    for (const auto& item : args) QM_CHECK(process_arg(item, out));
    return out;
}

Result<CommandResult> execute(const std::string& program, const Json& params, shell::ProgramSearch search) {
    const Json* given = param(params, "arguments");
    const Json args = given && given->is_array() ? *given : Json::array();
    const bool ignore_error = param(params, "ignore_error") != nullptr;
    LOG_DEBUG(kTarget, "run shell command: {}, args: {}", program, debug_render(args));
    QM_TRY(std::vector<std::string> texts, convert_args_to_strings(args));
    auto run = shell::exec_command(program, texts, search);
    CommandResult result;
    if (run) {
        result.content = std::move(run).value();
        return result;
    }
    if (!ignore_error) {
        LOG_ERROR(kTarget, "Failed to executing command: {}", run.error());
        return std::move(run).take_error();
    }
    LOG_WARN(kTarget, "Ignoring error: {}", run.error());
    result.content = run.error();
    return result;
}

}  // namespace qm::shell_cmd
