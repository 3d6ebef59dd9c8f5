// The page's router for code outside React (the listeners a page registers
// once per page life). routes.tsx hands it over when it makes it, so a page
// moves the address without importing the route table, which imports the page.
import type { createBrowserRouter } from "react-router-dom";

type PageRouter = ReturnType<typeof createBrowserRouter>;

let page_router: PageRouter | null = null;

export function set_page_router(router: PageRouter): void {
  page_router = router;
}

/** Shows the home page, unless it is the page shown. */
export function show_home_page(): void {
  if (page_router && page_router.state.location.pathname !== "/") void page_router.navigate("/");
}
