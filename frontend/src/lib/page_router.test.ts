import { expect, it } from "vitest";
import { createMemoryRouter } from "react-router-dom";
import { set_page_router, show_home_page } from "./page_router";

it("does nothing before the router is handed over", () => {
  expect(() => show_home_page()).not.toThrow();
});

it.each([
  ["from another page, goes home", "/tools", "/", "PUSH"],
  ["on the home page, stays without a new history entry", "/", "/", "POP"],
])("%s", async (_name, start, shown, history_action) => {
  const router = createMemoryRouter(
    ["/", "/tools"].map((path) => ({ path, element: null })),
    { initialEntries: [start] },
  );
  set_page_router(router);
  show_home_page();
  await new Promise((resolve) => setTimeout(resolve, 0));
  expect(router.state.location.pathname).toBe(shown);
  expect(router.state.historyAction).toBe(history_action);
});
