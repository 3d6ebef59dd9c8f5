// Shared helpers of the tools' scripts. The task runner places this script
// in front of each tool's worker.js, in the same frame.

// Runs one router command or action; an answer with status "error" is thrown.
async function tool_command(task, command, params) {
  const answer = await task.methods.invoke(command, params || {});
  if (answer && answer.status === "error") {
    throw new Error(answer.message || command + " failed");
  }
  return answer;
}

// The tool's own record (the catalogue entry) from the tool registry.
async function tool_record(task, tool_id) {
  const answer = await tool_command(task, "tool_data.get_all_tools", {});
  const record = answer.content && answer.content.items && answer.content.items[tool_id];
  if (!record) throw new Error("Tool not found: " + tool_id);
  return record;
}

// The first version number in a program's output ("12.57" in "12.57\n").
function first_version(text) {
  const found = /\d+(?:\.\d+)*/.exec(String(text || ""));
  return found ? found[0] : "";
}

function unknown_action(action) {
  throw new Error("Unknown action: " + action.name);
}
