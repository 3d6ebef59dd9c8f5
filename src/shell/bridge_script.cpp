/*
 * Builds the script that gives the page `window.__QUILLMARSH__`, and draws the window icon. In the
 * script, invoke stores the promise's callbacks in `waiting` under a new id and dispatches a call
 * event; the answer listener removes that entry and settles the promise. DOM events are not
 * queued, so the channel must be listening before the first invoke, or that promise stays pending.
 */
#include "shell/shell.hpp"

namespace qm::shell {

namespace {

// The page's own world: `window.__QUILLMARSH__` over the channel.
constexpr const char* kPageScript = R"JS((() => {
  if (window.__QUILLMARSH__) return;
  const text_of = (e) => String(e && e.message ? e.message : e);
  const waiting = new Map();
  let last_id = 0;
  document.addEventListener("quillmarsh-answer", (event) => {
    let answer;
    try {
      answer = JSON.parse(event.detail);
    } catch (e) {
      return;
    }
    const entry = answer && waiting.get(answer.id);
    if (!entry) return;
    waiting.delete(answer.id);
    if (typeof answer.text !== "string") return entry.reject(String(answer.err));
    try {
      const result = JSON.parse(answer.text);
      if (Object.prototype.hasOwnProperty.call(result, "ok")) entry.resolve(result.ok);
      else entry.reject(result.err);
    } catch (e) {
      entry.reject(text_of(e));
    }
  });
  const listeners = new Map();
  const api = {
    invoke(command, args) {
      return new Promise((resolve, reject) => {
        let detail;
        const id = ++last_id;
        try {
          detail = JSON.stringify({ id, command: String(command), args: args === undefined ? {} : args });
        } catch (e) {
          return reject(text_of(e));
        }
        waiting.set(id, { resolve, reject });
        document.dispatchEvent(new CustomEvent("quillmarsh-call", { detail }));
      });
    },
    listen(event, handlerFn) {
      const name = String(event);
      if (!listeners.has(name)) listeners.set(name, new Set());
      const entry = (payload) => handlerFn(payload);
      listeners.get(name).add(entry);
      return () => { const set = listeners.get(name); if (set) set.delete(entry); };
    },
  };
  Object.defineProperty(api, "__emit", {
    value: (event, payload) => {
      for (const fn of Array.from(listeners.get(event) || [])) {
        try { fn(payload); } catch (e) { console.error(e); }
      }
    },
  });
  /*TEST_HOOKS*/
  Object.defineProperty(window, "__QUILLMARSH__", { value: Object.freeze(api), enumerable: false });
})();
)JS";

// Takes the marker's place inside the page script, where `api` is in scope and not yet frozen;
// after Object.freeze the property could not be added.
constexpr const char* kTestHooks =
    R"JS(api.test_drop = (paths) => api.invoke("test|drop", { paths: Array.from(paths || [], String) });)JS";

}  // namespace

std::string bridge_script(bool test_hooks) {
    std::string script = kPageScript;
    const std::string marker = "/*TEST_HOOKS*/";
    // The marker must stay in kPageScript: without it find gives npos and replace throws.
    script.replace(script.find(marker), marker.size(), test_hooks ? kTestHooks : "");
    return script;
}

const unsigned char* window_icon_rgba() {
    // A rounded square with a diagonal gradient and a light quill stroke.
    static const auto pixels = [] {
        // Filled once, on the first call; later calls return the same 4096 bytes, row by row in
        // RGBA order, which the caller must not free.
        static unsigned char p[32 * 32 * 4];
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 32; ++x) {
                unsigned char* px = p + (y * 32 + x) * 4;
                // `dx` and `dy` are the distances outside the span 6 to 25, both nonzero only near
                // corners, which rounds them with radius 5: (3, 3) gives 9 + 9 = 18 and is inside,
                // (2, 2) gives 32 and is transparent.
                int dx = x < 6 ? 6 - x : (x > 25 ? x - 25 : 0);
                int dy = y < 6 ? 6 - y : (y > 25 ? y - 25 : 0);
                bool inside = x >= 1 && x <= 30 && y >= 1 && y <= 30 && dx * dx + dy * dy <= 25;
                // Runs from 0 at the top left to 1 at the bottom right (31 + 31 = 62), taking red
                // from 24 to 84.
                double t = (x + y) / 62.0;
                px[0] = static_cast<unsigned char>(24 + t * 60);
                px[1] = static_cast<unsigned char>(120 - t * 90);
                px[2] = static_cast<unsigned char>(140 + t * 60);
                px[3] = inside ? 255 : 0;
                // The limits on `d` make the stroke four pixels wide in a row: row 16 covers x 14
                // to 17.
                int d = (x + y) - 32;  // the quill: a stroke from bottom left to top right
                bool stroke = inside && d >= -2 && d <= 1 && x >= 8 && x <= 25;
                bool nib = inside && x >= 6 && x <= 9 && y >= 23 && y <= 26 && (x - 6) + (26 - y) <= 3;
                if (stroke || nib) px[0] = px[1] = px[2] = 238;
            }
        }
        return p;
    }();
    return pixels;
}

}  // namespace qm::shell
