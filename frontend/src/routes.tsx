import { lazy } from "react";
import { createBrowserRouter } from "react-router-dom";
import { ErrorPage } from "./layout/ErrorPage";
import { Root } from "./layout/Root";
import Home from "./pages/Home";

// The home page comes with the first drawing; every other page is loaded the
// first time its route is visited.
const Settings = lazy(() => import("./pages/Settings"));
const Tools = lazy(() => import("./pages/Tools"));
const Tasks = lazy(() => import("./pages/Tasks"));
const Creator = lazy(() => import("./pages/Creator"));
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
