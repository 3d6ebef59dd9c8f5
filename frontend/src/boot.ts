// The page's first script: it fetches the page's module at once, lets the
// window draw the frame in index.html meanwhile, then starts the page.

/** Calls `run` once: after the next frame is drawn, or after `wait_ms` when no frame comes (a hidden window). */
export function after_first_frame(run: () => void, wait_ms = 100): void {
  let done = false;
  const once = () => {
    if (done) return;
    done = true;
    run();
  };
  requestAnimationFrame(once);
  setTimeout(once, wait_ms);
}

const page = import("./main");
after_first_frame(() => void page.then((module) => module.start()));
