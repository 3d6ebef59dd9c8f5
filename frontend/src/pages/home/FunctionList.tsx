// The functions that apply to the selection: the starred bar and the creator
// entry when none applies. The finder with every function is its own module.
import { ChevronsDown, FlaskConical } from "lucide-react";
import { useNavigate } from "react-router-dom";
import { function_summary, function_title } from "../../lib/i18n";
import { usePassingProps } from "../../state/PassingProps";
import { Button } from "../../ui/Button";
import { Tooltip } from "../../ui/Tooltip";
import { select_file_function } from "./selection_update";
import { starred_names } from "./selection";

export interface Supported {
  items?: { [id: string]: any };
  names?: string[];
}

export function useOpenForm() {
  const props = usePassingProps();
  return (name: string) => {
    select_file_function(name, props);
    props.setShowModalMorvFinder(false);
    props.setShowModalMorv(true);
  };
}

export function FunctionBar() {
  const { T, supportedFileFunctions, setShowModalMorvFinder } = usePassingProps();
  const supported = supportedFileFunctions as Supported;
  const open_form = useOpenForm();
  const names = starred_names(supported.names, window.app.config.morvs);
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
          <Button size="icon" variant="light" aria-label="expand all" data-action="open-finder" onClick={() => setShowModalMorvFinder(true)}>
            <ChevronsDown size={16} />
          </Button>
        </Tooltip>
      </div>
    </section>
  );
}

export function CreatorEntry() {
  const { T, setTemplateScope, setTemplateCategory } = usePassingProps();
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
            setTemplateScope("html-to-image");
            setTemplateCategory("text-to-svg");
            navigate("/creator");
          }}
        >
          {T("app.creator.text-to-svg")}
        </Button>
      </div>
    </section>
  );
}
