/*
 * Turns JSON arguments into texts, runs a program with them and wraps its output or its failure in
 * a CommandResult. execute converts every argument before starting anything, so a refused argument
 * means the program never ran. Numbers go through number_text or to_string, which keeps exponent
 * notation off the command line.
 */
#include "commands/shell_cmd.hpp"

#include <charconv>

#include "commands/utils.hpp"
#include "thelib/base/log.hpp"

namespace qm::shell_cmd {

namespace {

constexpr const char* kTarget = "project::commands::shell_cmd";

// The shortest decimal text that reads back as the same double, in plain
// positional notation: the fewest significant digits, padded with zeros
// (1e23 is "100000000000000000000000", not its exact binary value
// "99999999999999991611392").
std::string number_text(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));  // "-d.ddde+XX"
    std::string out;
    if (sci.front() == '-') {
        out = "-";
        sci.remove_prefix(1);
    }
    const size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e)) {
        if (c != '.') digits += c;
    }
    std::string_view exponent = sci.substr(e + 1);
    // from_chars accepts a minus sign but no plus sign, so the plus must go first or exp would
    // stay 0.
    if (exponent.front() == '+') exponent.remove_prefix(1);
    int exp = 0;
    std::from_chars(exponent.data(), exponent.data() + exponent.size(), exp);
    // How many of the digits stand before the decimal point.
    const long point = exp + 1L;
    const long count = static_cast<long>(digits.size());
    // point says where the decimal point falls among the digits. 0.0015 has digits "15" and point
    // -2, giving "0." + "00" + "15"; 123.45 has point 3 of 5 digits and is split; 1e23 has one
    // digit and point 24, so 23 zeros follow.
    if (point <= 0) out += "0." + std::string(static_cast<size_t>(-point), '0') + digits;
    else if (point >= count) out += digits + std::string(static_cast<size_t>(point - count), '0');
    else out += digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
    return out;
}

Status process_arg(const Json& value, std::vector<std::string>& out) {
    switch (value.type()) {
        case Json::value_t::string:
            QM_CHECK(check_no_nul(value.get_ref<const std::string&>(), "arguments"));
            out.push_back(value.get<std::string>());
            return {};
        case Json::value_t::number_unsigned: out.push_back(std::to_string(value.get<uint64_t>())); return {};
        case Json::value_t::number_integer: {
            // The reader keeps non-negative integers unsigned, so this one is negative.
            out.push_back(number_text(static_cast<double>(value.get<int64_t>())));
            return {};
        }
        case Json::value_t::number_float: out.push_back(number_text(value.get<double>())); return {};
        // Nested arrays are flattened in reading order: ["a", ["b", [1]]] gives "a", "b", "1". An
        // empty array adds no argument at all.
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
    // Presence alone counts, so even "ignore_error": false turns the ignoring on.
    const bool ignore_error = param(params, "ignore_error") != nullptr;
    LOG_DEBUG(kTarget, "run shell command: {}, args: {}", program, debug_render(args));
    // Errors in the arguments return from here and are not covered by ignore_error, which concerns
    // only the run itself.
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
    // The status keeps its default "ok", so the caller sees the error only as content.
    result.content = run.error();
    return result;
}

}  // namespace qm::shell_cmd
