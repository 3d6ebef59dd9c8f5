// The functions that apply to the selection: the starred bar and the creator
// entry when none applies. The finder with every function is its own module.
import { ChevronsDown, FlaskConical } from "lucide-react";
import { useNavigate } from "react-router-dom";
import { function_summary, function_title, use_translate } from "../../lib/i18n";
import { with_home_fields } from "../../state/home_slice";
import { update_page, use_page } from "../../state/page_store";
import { Button } from "../../ui/Button";
import { Tooltip } from "../../ui/Tooltip";
import { select_file_function } from "./selection_update";
import { starred_names } from "./selection";

export interface Supported {
  items?: { [id: string]: any };
  names?: string[];
}

export function show_finder(shown: boolean): void {
  update_page("home", (home) => with_home_fields(home, { showModalMorvFinder: shown }));
}

export function open_form(name: string): void {
  select_file_function(name);
  update_page("home", (home) => with_home_fields(home, { showModalMorvFinder: false, showModalMorv: true }));
}

export function FunctionBar() {
  const T = use_translate();
  const supported: Supported = use_page("home", (home) => home.supportedFileFunctions);
  const names = starred_names(supported.names, use_page("app", (app) => app.morvs));
  return (
    <section className="flex flex-col gap-2">
      <h2 className="text-sm text-default-500">{T("app.morvs.title")}</h2>
      <div className="starred-bar flex flex-wrap items-center gap-2">
        {names.map((name) => (
          <Tooltip key={name} content={function_summary(supported.items?.[name]) || function_title(supported.items?.[name])}>
            <Button
              variant="flat"
              color="primary"
              data-function={name}
              onClick={(event) => {
                // WebKit leaves a clicked button without the focus; given it, the
                // button is where the closed form hands the focus back.
                event.currentTarget.focus();
                open_form(name);
              }}
            >
              {function_title(supported.items?.[name]) || name}
            </Button>
          </Tooltip>
        ))}
        <Tooltip content={T("app.morvs.expand-all")}>
          <Button size="icon" variant="light" aria-label="expand all" data-action="open-finder" onClick={() => show_finder(true)}>
            <ChevronsDown size={16} />
          </Button>
        </Tooltip>
      </div>
    </section>
  );
}

export function CreatorEntry() {
  const T = use_translate();
  const navigate = useNavigate();
  return (
    <section className="creator-entry flex flex-col gap-2">
      <Tooltip content="Experimental feature">
        <h2 className="flex w-fit items-center gap-2 text-sm text-default-500">
          <FlaskConical size={16} />
          {T("app.creator.create_file")}
        </h2>
      </Tooltip>
      <div>
        <Button
          variant="flat"
          data-action="open-creator"
          onClick={() => {
            // The Creator's template loading comes with the Creator's code, not with this page.
            void import("../creator/template_loading").then((m) => m.open_template_category("html-to-image", "text-to-svg"));
            navigate("/creator");
          }}
        >
          {T("app.creator.text-to-svg")}
        </Button>
      </div>
    </section>
  );
}
