import toast from "react-hot-toast";
import { call_action, failure_text } from "../lib/bridge";
import { use_translate } from "../lib/i18n";
import { set_notice_install_new_app } from "../state/app_actions";
import { read_page, use_page } from "../state/page_store";
import { Button } from "../ui/Button";
import { CrossIcon } from "./icons";

/** The notice that a downloaded installer is ready. */
export function UpdateNotice() {
  const T = use_translate();
  const isNoticeInstallNewApp = use_page("app", (app) => app.notice_install_new_app);
  const appVersion = use_page("app", (app) => app.version);
  if (!isNoticeInstallNewApp) return null;

  const install = async () => {
    try {
      await call_action("url.open", { url: read_page("app").version.installerPath });
    } catch (failure) {
      toast.error(failure_text(failure), { duration: 2000 });
    }
    set_notice_install_new_app(false);
  };

  return (
    <div
      id="app-popover"
      className="animate__animated animate__bounceInUp fixed bottom-4 left-4 z-50 rounded-2xl bg-content2 p-4 text-[0.8em]"
      style={{ animationDuration: "calc(var(--animate-duration) * 5)", boxShadow: "0 0 0 3px #666, 0 0 0 9px #6666, 0 0 27px #666" }}
    >
      <div className="flex flex-col items-center gap-4">
        <div className="opacity-50">{T("app.version.new-ver-downloaded")}</div>
        <div>Quillmarsh v{appVersion.latest}</div>
        <Button color="primary" onClick={install}>
          {T("app.version.install-now")}
        </Button>
      </div>
      <Button
        size="custom"
        aria-label="close"
        className="absolute -right-4 -top-4 h-8 w-8 min-w-8 justify-center rounded-full px-0 text-tiny"
        onClick={() => set_notice_install_new_app(false)}
      >
        <CrossIcon size={14} />
      </Button>
    </div>
  );
}
