// ExifTool: the version of the program found through PATH; installing it is
// left to the system's package manager, so "install" tells the user how.
const EXIFTOOL_ID = "tool.exe.exiftool";
const EXIFTOOL_PACKAGE = "libimage-exiftool-perl";

async function main({ action, task }) {
  if (action.name === "get_version") {
    try {
      const answer = await tool_command(task, EXIFTOOL_ID, { arguments: ["-ver"] });
      task.result.output = { version: first_version(answer.content) };
    } catch (e) {
      // Not installed (or not runnable): an empty version.
      task.result.output = { version: "" };
    }
    return;
  }
  if (action.name === "install") {
    task.result.status = "error";
    task.result.message = task.methods.translate(
      "Install the Debian package {0}, for example: sudo apt install {0}", [EXIFTOOL_PACKAGE]);
    return;
  }
  unknown_action(action);
}
