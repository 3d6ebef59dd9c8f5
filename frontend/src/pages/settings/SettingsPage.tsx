// The Settings page: the version and its update checks, automatic updates,
// the interface language, the feedback channels and the data folder.
import { Button, Link, Popover, PopoverContent, PopoverTrigger, Select, SelectItem, Snippet, Switch, Tooltip } from "@heroui/react";
import { ExternalLink, Languages } from "lucide-react";
import { useEffect, useMemo, useRef, type ReactNode } from "react";
import toast from "react-hot-toast";
import { useLocation } from "react-router-dom";
import { app_version, call_action, failure_text, invoke_json, open_link } from "../../lib/bridge";
import { get_lang, set_lang, use_translate } from "../../lib/i18n";
import type { Translation } from "../../lib/globals";
import { FEEDBACK_EMAIL, FEEDBACK_PAGE, RELEASE_SERVER, USER_GROUP_NUMBER } from "../../lib/site";
import { check_app_updates } from "../../lib/updates";
import { MainLayout, PageTitle } from "../../layout/MainLayout";
import { update_app_version as updateAppVersion, update_state_props, update_ui_config_items as updateUiConfigItems } from "../../state/app_actions";
import { read_page, update_page, use_page } from "../../state/page_store";
import { choose_language, download_page, feedback_mailto, release_notes, version_line, type LanguageEnv } from "./settings_logic";

function Section({ title, id, children }: { title: string; id?: string; children: ReactNode }) {
  return (
    <section className="flex flex-col gap-2">
      <h2 id={id} className="rounded-lg px-2 py-1 text-xl font-bold opacity-50 transition-colors duration-1000">
        {title}
      </h2>
      <div className="flex flex-col">{children}</div>
    </section>
  );
}

function Row(props: { title: ReactNode; summary?: ReactNode; more?: ReactNode; actions?: ReactNode; name: string }) {
  return (
    <div data-row={props.name} className="flex items-center justify-between gap-4 rounded-lg p-3 hover:bg-white/5">
      <div className="flex min-w-0 flex-col gap-1">
        <div className="font-bold">{props.title}</div>
        {props.summary && <div className="text-sm opacity-50">{props.summary}</div>}
        {props.more && <div className="text-sm opacity-50">{props.more}</div>}
      </div>
      <div className="flex shrink-0 items-center gap-2">{props.actions}</div>
    </div>
  );
}

function VersionRow() {
  const T = use_translate();
  const appVersion = use_page("app", (app) => app.version);
  const uiConfig = use_page("app", (app) => app.ui);
  useEffect(() => {
    app_version().then(
      (v) => updateAppVersion("current", v),
      (failure) => console.error("Failed to get app version:", failure),
    );
  }, [updateAppVersion]);
  const notes = useMemo(() => release_notes(appVersion.newVerInfo, uiConfig.lang), [appVersion.newVerInfo, uiConfig.lang]);

  const line = version_line(appVersion);
  let state: ReactNode = " ";
  if (line === "checking") state = T("app.settings.version.checking");
  else if (line === "check-failed") state = <span data-state="check-failed">{T("app.settings.version.check-failed")}</span>;
  else if (line !== "none") {
    state = line === "has-new" ? (
      <span data-state="has-new">
        {T("app.settings.version.has-new")}{" "}
        <Tooltip placement="bottom" content={<div className="max-w-md whitespace-pre-wrap">{notes}</div>}>
          <span className="underline" tabIndex={0}>
            v{appVersion.latest}
          </span>
        </Tooltip>
      </span>
    ) : (
      <span data-state="up-to-date">{`${T("app.title")} ${T("app.settings.version.is-up-to-date")}`}</span>
    );
  }
  return (
    <Row
      name="version"
      title={`${T("app.settings.version.current")}${appVersion.current ? ` v${appVersion.current}` : ""}`}
      more={
        <span className="flex flex-wrap items-center gap-2">
          {state}
          <Link size="sm" className="cursor-pointer" data-action="download-page" onPress={() => void open_link(download_page(get_lang()))}>
            {T("app.settings.version.open-download-page")}
            <ExternalLink size={12} className="ml-1" />
          </Link>
        </span>
      }
      actions={
        <Button size="sm" data-action="check-updates" onPress={() => void check_app_updates({ interval_hours: 0, manual_check: true, stateProps: update_state_props() })}>
          {T("app.settings.version.to-check")}
        </Button>
      }
    />
  );
}

function AutoUpdateRow() {
  const T = use_translate();
  const appVersion = use_page("app", (app) => app.version);
  const uiConfig = use_page("app", (app) => app.ui);
  const restart = () =>
    invoke_json("plugin:process|restart", {}).then(
      (answer) => console.log("relaunch:", answer),
      (failure) => console.error("relaunch error:", failure),
    );
  const install = async () => {
    try {
      await call_action("url.open", { url: read_page("app").version.installerPath });
    } catch (failure) {
      toast.error(failure_text(failure), { duration: 2000 });
    }
  };
  let more: ReactNode = null;
  if (!appVersion.updating && appVersion.newAppReady) {
    more = (
      <span className="flex items-center gap-2" data-state="ready">
        {T("app.settings.version.new-ver-ready")}
        <Button size="sm" color="primary" data-action="restart" onPress={() => void restart()}>
          {T("app.settings.version.restart")}
        </Button>
      </span>
    );
  } else if (!appVersion.updating && appVersion.newAppDownloaded) {
    more = (
      <span className="flex items-center gap-2">
        {T("app.settings.version.new-ver-downloaded")} v{appVersion.latest}
        <Button size="sm" color="primary" onPress={() => void install()}>
          {T("app.settings.version.install-now")}
        </Button>
      </span>
    );
  }
  return (
    <Row
      name="auto-update"
      title={T("app.settings.update.auto-update")}
      summary={T("app.settings.update.auto-update-summary")}
      more={more}
      actions={
        <Switch
          aria-label={T("app.settings.update.auto-update")}
          data-action="auto-update"
          isSelected={!!uiConfig.switchAutoUpdate}
          onValueChange={(on) => {
            updateUiConfigItems({ switchAutoUpdate: on });
            if (on) void check_app_updates({ interval_hours: 0, manual_check: false, stateProps: update_state_props() });
          }}
        />
      }
    />
  );
}

function LanguageRow() {
  const T = use_translate();
  const languages = use_page("app", (app) => app.languages);
  const env: LanguageEnv = {
    load_translation: async (code) => (await call_action("i18n.load.translation", { lang_code: code }))?.content,
    apply: (code, translation) => {
      update_page("app", (app) => ({ ...app, translation: translation as Translation | undefined }));
      set_lang(code);
      updateUiConfigItems({ lang: code });
    },
  };
  const choose = async (code: string) => {
    const outcome = await choose_language(code, env);
    if (outcome.ok) return;
    console.error(outcome.failure);
    toast.error(T("app.error.failed-to-load-translation", [failure_text(outcome.failure)]));
  };
  return (
    <Row
      name="language"
      title={T("app.settings.language.title")}
      summary={T("app.settings.language.summary")}
      actions={
        <Select
          className="w-48"
          size="sm"
          isRequired
          aria-label={T("app.settings.language.title")}
          data-action="language"
          startContent={<Languages size={16} />}
          placeholder={T("app.settings.language.placeholder")}
          selectedKeys={[get_lang() || "en"]}
          onSelectionChange={(keys) => {
            const code = keys === "all" ? "" : String([...keys][0] ?? "");
            if (code) void choose(code);
          }}
        >
          {languages.map((l) => (
            <SelectItem key={l.code} data-lang={l.code}>
              {l.name}
            </SelectItem>
          ))}
        </Select>
      }
    />
  );
}

function GroupPicture({ label, path }: { label: string; path: string }) {
  return (
    <Popover placement="bottom" showArrow>
      <PopoverTrigger>
        <span className="cursor-pointer underline">{label}</span>
      </PopoverTrigger>
      <PopoverContent className="p-2">
        <img
          src={RELEASE_SERVER + path}
          alt={label}
          width={128}
          height={128}
          className="rounded-lg"
          draggable={false}
          onContextMenu={(e) => e.preventDefault()}
        />
      </PopoverContent>
    </Popover>
  );
}

function ContactRows() {
  const T = use_translate();
  const appVersion = use_page("app", (app) => app.version);
  const uiConfig = use_page("app", (app) => app.ui);
  return (
    <>
      <Row
        name="online-feedback"
        title={T("app.settings.feedback.online")}
        summary={T("app.settings.feedback.online-summary")}
        actions={
          <Button size="sm" onPress={() => void open_link(FEEDBACK_PAGE)}>
            {T("app.settings.open-webpage")}
          </Button>
        }
      />
      {uiConfig.lang !== "zh" ? (
        <Row
          name="email"
          title={T("app.settings.feedback.email")}
          more={
            <Snippet size="sm" symbol="" data-copy={FEEDBACK_EMAIL}>
              {FEEDBACK_EMAIL}
            </Snippet>
          }
          actions={
            <Button size="sm" data-action="email" onPress={() => void open_link(feedback_mailto(appVersion.current))}>
              {T("app.settings.feedback.open-email")}
            </Button>
          }
        />
      ) : (
        <Row
          name="user-group"
          title="中文交流群"
          summary="加入中文用户群，即时交流与互助"
          actions={
            <>
              <GroupPicture label="微信群" path="/contact/wechat-group.webp" />
              <GroupPicture label="QQ群" path="/contact/qq-group.webp" />
              <Snippet size="sm" symbol="" disableTooltip>
                {USER_GROUP_NUMBER}
              </Snippet>
            </>
          }
        />
      )}
    </>
  );
}

/** Scrolls to the element the address's fragment names and lights it up for a second. */
function useFragmentHighlight() {
  const { hash } = useLocation();
  const timer = useRef<ReturnType<typeof setTimeout>>();
  useEffect(() => {
    const element = hash ? document.getElementById(decodeURIComponent(hash.slice(1))) : null;
    if (!element) return;
    element.scrollIntoView({ behavior: "smooth" });
    element.classList.add("bg-sky-600");
    timer.current = setTimeout(() => element.classList.remove("bg-sky-600"), 1000);
    return () => clearTimeout(timer.current);
  }, [hash]);
}

export default function SettingsPage() {
  const T = use_translate();
  const isDebug = use_page("app", (app) => app.is_debug);
  useFragmentHighlight();
  const locate = () =>
    call_action("path.locate.app_data_dir", {}).catch((failure) => console.error("Failed to locate app data directory:", failure));
  return (
    <MainLayout>
      <PageTitle text={T("app.settings.title")} />
      <div className="settings-page flex flex-col gap-12 px-8 pb-8">
        <Section title={T("app.settings.app")}>
          <VersionRow />
          <AutoUpdateRow />
          <LanguageRow />
        </Section>
        <Section title={T("app.settings.feedback.title")} id="section-contact">
          <ContactRows />
        </Section>
        <Section title={T("app.settings.dirs.title")}>
          <Row
            name="app-data-dir"
            title={T("app.settings.dirs.app-data-dir")}
            summary={T("app.settings.dirs.app-data-dir-summary")}
            actions={
              <Button size="sm" data-action="open-data-dir" onPress={() => void locate()}>
                {T("app.settings.open-folder")}
              </Button>
            }
          />
        </Section>
        {isDebug === true && (
          <Button size="sm" variant="flat" className="self-start" onPress={() => call_action("open.dev_tools", {}).catch((f) => console.error("Failed to open dev tools:", f))}>
            dev tools
          </Button>
        )}
        <div className="mx-auto h-px w-4 bg-foreground/35" />
      </div>
    </MainLayout>
  );
}
