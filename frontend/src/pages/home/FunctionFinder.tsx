// The finder: every function that applies to the selection, each with its
// star. Loaded the first time it is opened (Home.tsx).
import { Button, Card, CardBody, Modal, ModalBody, ModalContent, ModalHeader, Popover, PopoverContent, PopoverTrigger, Tooltip } from "@heroui/react";
import { Star } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { function_summary, function_title, use_translate } from "../../lib/i18n";
import { update_morv_config_items } from "../../state/app_actions";
import { use_page } from "../../state/page_store";
import { open_form, show_finder, type Supported } from "./FunctionList";
import { starred_names, toggled_star } from "./selection";

function StarButton({ id }: { id: string }) {
  const T = use_translate();
  const morvs = use_page("app", (app) => app.morvs);
  const [shown, setShown] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>();
  useEffect(() => () => clearTimeout(timer.current), []);
  const starred = starred_names([id], morvs).length === 1;
  const press = () => {
    update_morv_config_items(toggled_star(id, morvs));
    setShown(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setShown(false), 800);
  };
  return (
    // PopoverTrigger puts the popover's own onPress in place of the button's,
    // so the star listens to clicks (keyboard activation clicks as well).
    <Popover isOpen={shown} placement="right">
      <PopoverTrigger>
        <Button isIconOnly size="sm" variant="light" aria-label="star" data-star={starred ? "on" : "off"} onClick={press}>
          <Star size={16} fill={starred ? "currentColor" : "none"} className={starred ? "text-warning" : ""} />
        </Button>
      </PopoverTrigger>
      <PopoverContent>
        <span className="px-1 text-xs">{T(starred ? "app.morvs.stared" : "app.morvs.un-stared")}</span>
      </PopoverContent>
    </Popover>
  );
}

export function FunctionFinder() {
  const T = use_translate();
  const supported: Supported = use_page("home", (home) => home.supportedFileFunctions);
  const showModalMorvFinder = use_page("home", (home) => home.showModalMorvFinder);
  const names = supported.names ?? [];
  return (
    <Modal isOpen={showModalMorvFinder} onOpenChange={show_finder} size="3xl" scrollBehavior="inside" backdrop="blur">
      <ModalContent>
        <ModalHeader>{T("app.morvs.select")}</ModalHeader>
        <ModalBody className="pb-6">
          {names.length === 0 ? (
            <p className="text-default-500">{T("app.morvs.no-matched")}</p>
          ) : (
            <div className="function-finder grid grid-cols-2 gap-2">
              {names.map((name) => (
                <Card key={name} data-function={name} className="bg-white/5">
                  <CardBody className="flex flex-row items-center justify-between gap-2 py-1">
                    <Tooltip content={function_summary(supported.items?.[name]) || function_title(supported.items?.[name])}>
                      <Button variant="light" size="sm" className="justify-start" data-action="choose" onPress={() => open_form(name)}>
                        {function_title(supported.items?.[name]) || name}
                      </Button>
                    </Tooltip>
                    <StarButton id={name} />
                  </CardBody>
                </Card>
              ))}
            </div>
          )}
        </ModalBody>
      </ModalContent>
    </Modal>
  );
}
