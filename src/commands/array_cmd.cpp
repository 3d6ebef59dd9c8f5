/*
 * Checks both parameters, resolves the index against the array's size and returns that element as
 * the command's content.
 */
#include "commands/array_cmd.hpp"

#include <cstdint>
#include <limits>

#include "commands/utils.hpp"

namespace qm::array_cmd {

Result<CommandResult> get_item(const Json& params) {
    const Json* array = param(params, "array");
    if (!array) return fail("`array` is required");
    if (!array->is_array()) return fail("`array` must be an array");
    const Json* index = param(params, "index");
    if (!index) return fail("`index` is required");
    // Integers only as written: 1.0 and 1e0 are floats to the reader.
    if (!index->is_number_integer() ||
        (index->is_number_unsigned() &&
         index->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))) {
        return fail("`index` must be an integer");
    }
    const int64_t n = static_cast<int64_t>(array->size());
    // The test above keeps the value within int64_t, so a huge unsigned index cannot wrap to a
    // negative one.
    int64_t i = index->get<int64_t>();
    // With 3 elements, -1 becomes 2 and -3 becomes 0, while -4 becomes -1 and is refused below; an
    // empty array refuses every index.
    if (i < 0) i += n;
    if (i < 0 || i >= n) return fail("Index out of range");
    return CommandResult::with_content((*array)[static_cast<size_t>(i)]);
}

void register_commands(command_router::HandlerTable& table) { table["array.get"] = get_item; }

}  // namespace qm::array_cmd
