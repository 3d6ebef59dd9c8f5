// The preview panel: the SVG and PNG previews (both keep rendering, one is
// shown), their time and size lines, and saving the shown kind.
import { Button, ButtonGroup, Spinner, Tooltip } from "@heroui/react";
import toast from "react-hot-toast";
import { call_action, dialog_save, failure_text, locate_paths } from "../../lib/bridge";
import { format_byte_size, use_translate } from "../../lib/i18n";
import { with_creator_fields } from "../../state/creator_slice";
import { read_page, update_page, use_page } from "../../state/page_store";
import type { PreviewState } from "./use_render_chain";

function Preview({ kind, state, visible }: { kind: string; state: PreviewState; visible: boolean }) {
  return (
    <div className="absolute inset-0" style={{ visibility: visible ? "visible" : "hidden" }} data-testid={`${kind}-preview`}>
      <div className="absolute inset-0 bottom-6 flex items-center justify-center p-2">
        {state.error ? (
          <div className="text-red-500" data-testid={`${kind}-error`}>
            Error: {state.error}
          </div>
        ) : (
          state.url && <img src={state.url} alt={kind} className="max-h-full max-w-full object-contain" data-testid={`${kind}-image`} />
        )}
        {state.busy && <Spinner className="absolute" />}
      </div>
      <div className="creator-bottom-bar flex justify-between" data-testid={`${kind}-status`}>
        <span>{state.time_text}</span>
        <span>{state.size !== null ? format_byte_size(state.size) : ""}</span>
      </div>
    </div>
  );
}

async function save_shown(T: (key: string) => string, kind: "svg" | "png") {
  const { png, svg } = read_page("creator");
  const data = kind === "png" ? png.data : svg.text;
  const path = await dialog_save({ title: T("app.file.save"), filters: [{ name: T("app.file.image"), extensions: [kind] }] });
  if (typeof path !== "string" || !path) return;
  try {
    await call_action("file.write", { output_file: path, format: kind === "png" ? "bytes" : "text", content: data });
    toast.success(
      (t) => (
        <span className="flex items-center gap-2">
          {T("app.file.save_success")}
          <Button size="sm" variant="flat" onPress={() => { toast.dismiss(t.id); void locate_paths([path]); }}>
            {T("app.file.view")}
          </Button>
        </span>
      ),
      { duration: 1500 },
    );
  } catch (failure) {
    toast.error(`${T("app.file.save_failed")}: ${T(failure_text(failure))}`);
  }
}

export function PreviewPanel({ svg, png }: { svg: PreviewState; png: PreviewState }) {
  const T = use_translate();
  const canvasBgValue = use_page("creator", (creator) => creator.canvasBgValue);
  const canvasBgColor = use_page("creator", (creator) => creator.canvasBgColor);
  const shown = use_page("creator", (creator) => creator.curPreview);
  const setShown = (kind: "svg" | "png") => update_page("creator", (creator) => with_creator_fields(creator, { curPreview: kind }));
  return (
    <div className="flex h-full flex-col">
      <div className="flex items-center justify-between p-1">
        <ButtonGroup size="sm">
          {(["svg", "png"] as const).map((kind) => (
            <Button key={kind} color={shown === kind ? "primary" : "default"} onPress={() => setShown(kind)} data-testid={`show-${kind}`}>
              {kind.toUpperCase()}
            </Button>
          ))}
        </ButtonGroup>
        <Tooltip content={T("app.file.save_to")}>
          <Button size="sm" variant="flat" onPress={() => void save_shown(T, shown)} data-testid="save-image">
            {T("app.file.save")}
          </Button>
        </Tooltip>
      </div>
      <div className="relative flex-1" style={{ background: canvasBgValue, backgroundColor: canvasBgColor }}>
        <Preview kind="svg" state={svg} visible={shown === "svg"} />
        <Preview kind="png" state={png} visible={shown === "png"} />
      </div>
    </div>
  );
}
