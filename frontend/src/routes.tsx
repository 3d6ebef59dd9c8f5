import { lazy } from "react";
import { createBrowserRouter } from "react-router-dom";
import { ErrorPage } from "./layout/ErrorPage";
import { lazy_with_kit } from "./layout/lazy_with_kit";
import { Root } from "./layout/Root";
import { set_page_router } from "./lib/page_router";
import Home from "./pages/Home";

// The home page comes with the first drawing; every other page is loaded the
// first time its route is visited (with the component kit, which the home page
// does not use).
const Settings = lazy_with_kit(() => import("./pages/Settings").then((m) => m.default));
const Tools = lazy_with_kit(() => import("./pages/Tools").then((m) => m.default));
const Tasks = lazy_with_kit(() => import("./pages/Tasks").then((m) => m.default));
const Creator = lazy_with_kit(() => import("./pages/Creator").then((m) => m.default));
const NotFound = lazy(() => import("./pages/NotFound"));

export const router = createBrowserRouter([
  {
    path: "/",
    element: <Root />,
    children: [
      { index: true, element: <Home />, errorElement: <ErrorPage /> },
      { path: "settings", element: <Settings />, errorElement: <ErrorPage /> },
      { path: "tools", element: <Tools />, errorElement: <ErrorPage /> },
      { path: "tasks", element: <Tasks />, errorElement: <ErrorPage /> },
      { path: "creator", element: <Creator />, errorElement: <ErrorPage /> },
      { path: "*", element: <NotFound />, errorElement: <ErrorPage /> },
    ],
  },
]);
set_page_router(router);
