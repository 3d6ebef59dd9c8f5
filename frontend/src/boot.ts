// The page's first script: it lets the window draw the frame in index.html,
// then runs the page (fetched meanwhile, see vite.config.ts).
requestAnimationFrame(() => void import("./main"));
