import { House, ListChecks, Palette, Settings, Wrench } from "lucide-react";
import type { ReactNode } from "react";
import { useState } from "react";
import { useLocation, useNavigate } from "react-router-dom";
import { glance_tasks, task_badge, type TaskBadge } from "../lib/nav";
import { use_translate } from "../lib/i18n";
import { read_page, use_page } from "../state/page_store";
import { Button } from "../ui/Button";

function Badge({ form }: { form: TaskBadge }) {
  if (form === "none") return null;
  return (
    <span
      data-badge={form}
      className="absolute right-3 top-3 flex h-4 w-4 items-center justify-center rounded-full bg-success text-[10px] font-bold leading-none text-black shadow-md shadow-black/60"
    >
      {form === "failed" ? "!" : form === "finished" ? "✓" : ""}
    </span>
  );
}

function NavItem(props: { to: string; icon: ReactNode; text: string; badge?: TaskBadge }) {
  const location = useLocation();
  const navigate = useNavigate();
  const current = location.pathname === props.to;
  return (
    <Button
      size="custom"
      variant="plain"
      data-route={props.to}
      aria-current={current ? "page" : undefined}
      className={
        "relative h-auto w-full min-w-24 justify-start gap-3 rounded-none px-6 py-8 text-left text-medium " +
        (current ? "bg-white/10" : "bg-transparent hover:bg-white/10")
      }
      onClick={() => navigate(props.to)}
    >
      {/* The dimming is on the content so the task badge keeps its colour. */}
      <span className={"flex items-center gap-2 " + (current ? "opacity-100" : "opacity-65")}>
        {props.icon}
        {props.text}
      </span>
      {props.badge && <Badge form={props.badge} />}
    </Button>
  );
}

/** The navigation column; what it shows of the tasks is taken when it is drawn. */
export function LeftNav() {
  const T = use_translate();
  const showCreatorPage = use_page("app", (app) => app.show_creator_page);
  const location = useLocation();
  const [glance] = useState(() => glance_tasks(read_page("tasks").file));
  const badge = task_badge(glance, location.pathname);
  return (
    <nav aria-label="Left Navigation" className="flex h-screen w-44 shrink-0 flex-col">
      <NavItem to="/" icon={<House size={20} />} text={T("app.home.title")} />
      {showCreatorPage && <NavItem to="/creator" icon={<Palette size={20} />} text={T("app.creator.title")} />}
      {glance.hasTasks && <NavItem to="/tasks" icon={<ListChecks size={20} />} text={T("app.tasks.title")} badge={badge} />}
      <div className="flex-1" />
      <NavItem to="/tools" icon={<Wrench size={20} />} text={T("app.tools.title")} />
      <NavItem to="/settings" icon={<Settings size={20} />} text={T("app.settings.title")} />
    </nav>
  );
}
