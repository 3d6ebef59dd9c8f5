// The Creator's two dialogs: choosing a template, and the canvas settings
// (size and emoji set).
import { Input, Modal, ModalBody, ModalContent, ModalHeader, Select, SelectItem, Slider } from "@heroui/react";
import { useMemo } from "react";
import { localized_text, use_translate } from "../../lib/i18n";
import { with_creator_fields, type TemplateEntry } from "../../state/creator_slice";
import { update_page, use_page } from "../../state/page_store";
import { EMOJI_SETS } from "./creator_logic";
import { open_template } from "./template_loading";

function preview_url(entry: TemplateEntry): string {
  const bytes = Array.isArray(entry.preview) ? (entry.preview as number[]) : [];
  return bytes.length ? URL.createObjectURL(new Blob([Uint8Array.from(bytes)], { type: "image/webp" })) : "";
}

export function TemplateDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const T = use_translate();
  const templates = use_page("creator", (creator) => creator.templates);
  const templateCategory = use_page("creator", (creator) => creator.templateCategory);
  const curTemplate = use_page("creator", (creator) => creator.curTemplate);
  const previews = useMemo(() => templates.map(preview_url), [templates]);
  return (
    <Modal isOpen={open} onClose={onClose} size="lg" scrollBehavior="inside">
      <ModalContent>
        <ModalHeader>{T("app.creator.select_template")}</ModalHeader>
        <ModalBody className="pb-6">
          {templates.length === 0 ? (
            <div>({T("app.creator.no_template_data")})</div>
          ) : (
            <Select
              label={`${T(`app.creator.${templateCategory}`)} ${T("app.creator.templates")}`}
              placeholder={T("app.creator.select_template")}
              selectionMode="single"
              defaultSelectedKeys={curTemplate?.name ? [curTemplate.name] : []}
              data-testid="template-select"
              onSelectionChange={(keys) => {
                // Picking the selected entry again empties the selection: that is the current template again.
                const name = Array.from(keys as Set<string>)[0] ?? curTemplate?.name;
                const entry = templates.find((t) => t.name === name);
                // A copy without content, so the content is loaded (again) and replaces the HTML.
                if (entry) open_template({ ...entry, content: undefined });
                onClose();
              }}
            >
              {templates.map((entry, i) => (
                <SelectItem key={entry.name} textValue={localized_text((entry.meta as { title?: unknown })?.title) || entry.name}>
                  <div className="flex items-center gap-3">
                    {previews[i] && <img src={previews[i]} alt="" className="h-10 w-24 rounded object-contain" />}
                    <span>{localized_text((entry.meta as { title?: unknown })?.title) || entry.name}</span>
                  </div>
                </SelectItem>
              ))}
            </Select>
          )}
        </ModalBody>
      </ModalContent>
    </Modal>
  );
}

function SizeRow({ label, value, onChange }: { label: string; value: number; onChange: (v: number) => void }) {
  return (
    <div className="flex items-center gap-3">
      <Slider
        key={value}
        label={label}
        minValue={0}
        maxValue={10000}
        step={100}
        defaultValue={value}
        showTooltip
        onChangeEnd={(v) => onChange(Array.isArray(v) ? v[0] : v)}
        className="flex-1"
      />
      <Input size="sm" aria-label={label} value={String(value)} onValueChange={(text) => onChange(Number(text) || 0)} className="w-28" />
    </div>
  );
}

export function ConfigDialog({ open, onClose }: { open: boolean; onClose: () => void }) {
  const T = use_translate();
  const canvasSize = use_page("creator", (creator) => creator.canvasSize);
  const emojiType = use_page("creator", (creator) => creator.emojiType);
  const set_side = (side: "width" | "height", value: number) =>
    update_page("creator", (creator) => with_creator_fields(creator, { canvasSize: { ...creator.canvasSize, [side]: value } }));
  return (
    <Modal isOpen={open} onClose={onClose} size="lg">
      <ModalContent>
        <ModalHeader>{T("app.creator.config")}</ModalHeader>
        <ModalBody className="pb-6">
          <div className="text-small font-semibold">{T("app.creator.canvas.size")}</div>
          <SizeRow label={T("app.creator.canvas.width")} value={canvasSize.width} onChange={(width) => set_side("width", width)} />
          <SizeRow label={T("app.creator.canvas.height")} value={canvasSize.height} onChange={(height) => set_side("height", height)} />
          <Select
            label={T("app.creator.emoji_type")}
            placeholder="Select Emoji Type"
            selectionMode="single"
            defaultSelectedKeys={[emojiType]}
            onSelectionChange={(keys) => {
              const key = Array.from(keys as Set<string>)[0];
              if (key) update_page("creator", (creator) => with_creator_fields(creator, { emojiType: key }));
            }}
          >
            {Object.entries(EMOJI_SETS).map(([key, set]) => (
              <SelectItem key={key}>{set.label}</SelectItem>
            ))}
          </Select>
        </ModalBody>
      </ModalContent>
    </Modal>
  );
}
