// Counts the selection with one "file.count_files" call; the task list shows
// the report (one entry per path, and "total") from the result's output.
async function main({ action, task }) {
  await task.methods.progress(0, "Counting files");
  try {
    const answer = await run_command(task, "file.count_files", { input_paths: input_paths(action) });
    task.result.output = answer.content;
  } catch (e) {
    fail_task(task, error_text(e));
  }
  await task.methods.progress(100, "Counting files");
}
