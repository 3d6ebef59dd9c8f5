// The channel between the page's own code and the program, in the page's
// process. The page's calls go through DOM events on the top document: only
// code of the top frame can dispatch there, and only the channel function (run
// by the web-process module in a script world of its own, in the app's top
// document only) carries them to the program. A call is the JSON text
// {id, command, args}; its answer {id, text} carries the program's answer text
// ({"ok": <answer text>} or {"err": <error text>}), {id, err} a failure to send.
#pragma once

namespace qm::shell {

// Message names between the web-process module and the program.
inline constexpr const char* kCallMessage = "quillmarsh-call";      // module -> program: "s" {command, args}
inline constexpr const char* kAnswerMessage = "quillmarsh-answer";  // its reply: "s" the answer text
inline constexpr const char* kEventMessage = "quillmarsh-event";    // program -> module: "(ss)" name, payload

// A function of `post(text, done)`, which sends `text` to the program and
// calls `done(sent, text)` with the answer text, or with false and the error.
inline constexpr const char* kChannelScript = R"JS((post) => {
  const text_of = (e) => String(e && e.message ? e.message : e);
  document.addEventListener("quillmarsh-call", (event) => {
    let call;
    try {
      call = JSON.parse(event.detail);
    } catch (e) {
      return;
    }
    if (!call || typeof call.id !== "number") return;
    const reply = (answer) => {
      answer.id = call.id;
      document.dispatchEvent(new CustomEvent("quillmarsh-answer", { detail: JSON.stringify(answer) }));
    };
    let message;
    try {
      message = JSON.stringify({ command: String(call.command), args: call.args });
    } catch (e) {
      return reply({ err: text_of(e) });
    }
    post(message, (sent, text) => reply(sent ? { text: String(text) } : { err: String(text) }));
  });
}
)JS";

}  // namespace qm::shell
