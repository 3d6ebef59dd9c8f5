import { Suspense, useEffect, useRef } from "react";
import toast from "react-hot-toast";
import { listen } from "../lib/bridge";
import { translate } from "../lib/i18n";
import { on_paths_change, set_paths_change_handler } from "../lib/selection";
import { show_home_page } from "../lib/page_router";
import { lazy_with_kit } from "../layout/lazy_with_kit";
import { MainLayout } from "../layout/MainLayout";
import { read_page, use_page } from "../state/page_store";
import { CreatorEntry, FunctionBar } from "./home/FunctionList";
import { PathRows } from "./home/PathRows";
import { update_selected_paths } from "./home/selection_update";

// The finder and the form (dialogs, autocomplete, virtual list) are loaded the
// first time they are opened, not with the page: the first paint waits for less.
const FunctionFinder = lazy_with_kit(() => import("./home/FunctionFinder").then((m) => m.FunctionFinder));
const FunctionForm = lazy_with_kit(() => import("./home/FunctionForm").then((m) => m.FunctionForm));
const FileInfoDialog = lazy_with_kit(() => import("./home/FileInfoDialog").then((m) => m.FileInfoDialog));

/** True from the first time `flag` is true on: a dialog stays mounted once used, for its closing animation. */
function useOnceTrue(flag: boolean): boolean {
  const seen = useRef(false);
  if (flag) seen.current = true;
  return seen.current;
}

interface NotifyUserPayload {
  scope?: string;
  data?: { type?: string; message?: string; name?: string };
}

function notify_user(payload: NotifyUserPayload): void {
  if (!payload || payload.scope === "dependency") return;
  const text = translate(payload.data?.message ?? "", [payload.data?.name ?? ""], false);
  switch (payload.data?.type) {
    case "wait":
      toast.loading(text);
      break;
    case "error":
      toast.error(text);
      break;
    case "success":
      toast.success(text);
      break;
    default:
      toast(text);
  }
}

const bounds = { notify_user: false, file_drop: false };

/** The two listeners of the page, registered once per page life. */
function register_listeners(): void {
  if (!bounds.notify_user) {
    bounds.notify_user = true;
    listen("notify_user", notify_user);
  }
  if (!bounds.file_drop) {
    bounds.file_drop = true;
    listen("drag-drop", (payload: { paths?: unknown }) => {
      const paths = Array.isArray(payload?.paths) ? payload.paths.filter((p): p is string => typeof p === "string") : [];
      if (paths.length === 0) return;
      on_paths_change({ action: "append", paths });
      show_home_page();
    });
  }
}

export default function HomePage() {
  set_paths_change_handler((change) => void update_selected_paths(change.action, change.paths));

  useEffect(() => {
    const error = read_page("app").languages.error;
    if (error) toast.error(error);
    register_listeners();
  }, []);

  const names = use_page("home", (home) => home.supportedFileFunctions).names ?? [];
  const finder_used = useOnceTrue(use_page("home", (home) => home.showModalMorvFinder));
  const form_used = useOnceTrue(use_page("home", (home) => home.showModalMorv));
  const info_used = useOnceTrue(use_page("home", (home) => home.showModalFileMetadata));
  return (
    <MainLayout>
      {/* As high as the window: the rows' own area shrinks so that the functions stay in view. */}
      <div className="home-page flex min-h-0 flex-1 flex-col gap-6 p-6">
        <PathRows />
        <div className="shrink-0">{names.length > 0 ? <FunctionBar /> : <CreatorEntry />}</div>
      </div>
      <Suspense fallback={null}>
        {finder_used && <FunctionFinder />}
        {form_used && <FunctionForm />}
        {info_used && <FileInfoDialog />}
      </Suspense>
    </MainLayout>
  );
}
