/*
 * Answers a request for image tags by reading the date field once and then walking the requested
 * names, so one unsupported name, or a date that is absent, fails the whole request instead of
 * giving a partial answer.
 */
#include "commands/exif_cmd.hpp"

#include "commands/utils.hpp"
#include "thelib/fs/exif.hpp"

namespace qm::exif_cmd {

Result<CommandResult> get_tags(const Json& params) {
    QM_TRY(std::string path, get_string_val_from_params({"input_file", "file"}, params));
    const Json* tags = param(params, "tags");
    if (!tags || !tags->is_array()) return fail("Missing tags parameter");

    QM_TRY(std::optional<std::string> date, exif::read_field(path, "Exif.Photo.DateTimeOriginal"));
    Json content = Json::object();
    for (const Json& tag : *tags) {
        if (!tag.is_string()) return fail("Invalid tag name");
        const std::string& name = tag.get_ref<const std::string&>();
        if (name != "DateTimeOriginal") return fail("Tag " + name + " not supported");
        // An absent date is an error only when it is asked for: an empty `tags` array gives an
        // empty object.
        if (!date) return fail("No DateTimeOriginal field found");
        content[name] = exif::display_date_time(*date);
    }
    return CommandResult::with_content(std::move(content));
}

void register_commands(command_router::HandlerTable& table) { table["file.exif.get"] = get_tags; }

}  // namespace qm::exif_cmd
