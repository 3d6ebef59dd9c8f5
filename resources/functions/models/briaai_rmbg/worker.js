// The background-removal model: a file in the application data folder,
// downloaded from the address in the entry's installation data.
const RMBG_ID = "tool.model.briaai_rmbg";

async function get_model_version(task) {
  try {
    const answer = await tool_command(task, RMBG_ID, { arguments: ["-v"] });
    return answer.content === "is_exists" ? "1.4" : "";
  } catch (e) {
    return "";  // not installed
  }
}

// The download command writes "<model>.part" and puts the model in place only
// when it is whole, so a broken download never counts as installed; the next
// try continues the partial file.
async function install_model(task) {
  const record = await tool_record(task, RMBG_ID);
  const download = record.installation && record.installation.download;
  const url = download && typeof download.url === "string" ? download.url : "";
  if (!url.startsWith("https://")) throw new Error("No download address for " + RMBG_ID);
  const model_path = (await tool_command(task, "tool_data.get_bin_path", { tool_name: RMBG_ID })).content;

  await task.methods.progress(0, "Downloading the model file");
  await tool_command(task, "http.download_file", { url, output_file: model_path, resume: true });
  await task.methods.progress(100, "Downloading the model file");
}

async function main({ action, task }) {
  if (action.name === "get_version") {
    task.result.output = { version: await get_model_version(task) };
    return;
  }
  if (action.name === "install") {
    try {
      await install_model(task);
    } catch (e) {
      task.result.status = "error";
      task.result.message = e && e.message ? e.message : String(e);
    }
    return;
  }
  unknown_action(action);
}
