import { Suspense, useEffect } from "react";
import { Toaster } from "react-hot-toast";
import { Outlet, useBlocker } from "react-router-dom";
import { Loading } from "./Loading";

/** Going back or forward in the history is refused; only the page's own navigation moves. */
function HistoryGuard() {
  const blocker = useBlocker(({ historyAction }) => historyAction === "POP");
  useEffect(() => {
    if (blocker.state === "blocked") blocker.reset();
  }, [blocker]);
  return null;
}

function Notices() {
  return (
    <Toaster
      position="top-center"
      gutter={18}
      containerStyle={{
        top: 1,
        opacity: 0.9,
        userSelect: "text",
      }}
      toastOptions={{
        duration: 4000,
        style: {
          border: "none",
          padding: "16px",
          borderRadius: "24px",
          color: "var(--clr-txt-1st)",
          background: "#000000",
          maxWidth: "100%",
          overflowWrap: "anywhere",
          // The shadow is each notice's: on the container, which spans the window, it kept a
          // window-sized image off screen (some 10 MiB) and redrew it with the page.
          filter: "drop-shadow(0 0 0.75rem rgba(255, 255, 255, 0.3))",
        },
        success: { duration: 2000, style: { background: "var(--clr-success)" } },
        error: { duration: 4000, style: { background: "var(--clr-txt-error)" } },
        loading: { duration: Infinity },
      }}
    />
  );
}

/** The page skeleton: the element of the route "/". */
export function Root() {
  return (
    <>
      <Suspense fallback={<Loading />}>
        <Outlet />
      </Suspense>
      <Notices />
      <HistoryGuard />
      <div id="function-worker-container" hidden />
    </>
  );
}
