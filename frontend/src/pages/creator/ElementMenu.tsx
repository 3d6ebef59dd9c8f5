// The element menu of the visual editor: font, font size, text colour and
// background colour of the element right-clicked in the canvas frame. It lies
// over the page (a portal to the body) with a dashed outline over the element.
import { Autocomplete, AutocompleteItem, Button, Input } from "@heroui/react";
import { useEffect, useState } from "react";
import { createPortal } from "react-dom";
import { use_translate } from "../../lib/i18n";
import { use_page } from "../../state/page_store";
import {
  colour_for_field,
  font_family_names,
  font_family_value,
  font_label,
  font_size_for_field,
  type FontTable,
} from "./creator_logic";

interface Props {
  element: HTMLElement;
  x: number;
  y: number;
  frame: HTMLIFrameElement | null;
  onClose: () => void;
}

function ColourRow({ label, value, reset_label, onChange }: { label: string; value: string; reset_label: string; onChange: (v: string) => void }) {
  return (
    <div className="flex items-end gap-2">
      <Input size="sm" label={label} value={value} onValueChange={onChange} className="flex-1" />
      <input
        type="color"
        aria-label={label}
        value={/^#[0-9a-f]{6}$/i.test(value) ? value : "#000000"}
        onChange={(e) => onChange(e.target.value)}
        className="h-8 w-8 cursor-pointer rounded border border-white/30 bg-transparent"
      />
      <Button size="sm" variant="flat" onPress={() => onChange("")}>
        {reset_label}
      </Button>
    </div>
  );
}

export function FontChoice({ selected, onChange }: { selected: string[]; onChange: (full_names: string[]) => void }) {
  const T = use_translate();
  const fonts = use_page("creator", (creator) => creator.fonts);
  const table = fonts.system as FontTable | undefined;
  const home_dir = fonts.home_dir ?? "";
  if (!table || Object.keys(table).length === 0) return <div className="text-small opacity-70">{T("app.option.no_font_data")}</div>;
  const entries = Object.entries(table);
  const selected_key = entries.find(([, font]) => selected.includes(font.full_name))?.[0] ?? null;
  return (
    <Autocomplete
      size="sm"
      label={T("app.option.select_font")}
      defaultSelectedKey={selected_key ?? undefined}
      onSelectionChange={(key) => {
        const font = key ? table[String(key)] : undefined;
        if (font) onChange([font.full_name]);
      }}
      data-testid="element-menu-font"
    >
      {entries.map(([key, font]) => (
        <AutocompleteItem key={key} textValue={font.full_name || font_label(font, home_dir)}>
          <div className="flex items-center gap-2">
            <span>{font_label(font, home_dir)}</span>
            {font.family_name && <span style={{ fontFamily: font.family_name, fontSize: "1rem", opacity: 0.5 }}>Abc 123 甲乙丙</span>}
          </div>
        </AutocompleteItem>
      ))}
    </Autocomplete>
  );
}

export function ElementMenu({ element, x, y, frame, onClose }: Props) {
  const T = use_translate();
  const style = element.style;
  const computed = element.ownerDocument.defaultView?.getComputedStyle(element);
  const [fontSize, setFontSize] = useState(String(font_size_for_field(style.fontSize)));
  const [colour, setColour] = useState(colour_for_field(style.color));
  const [background, setBackground] = useState(colour_for_field(style.backgroundColor));
  const [outline, setOutline] = useState<DOMRect | null>(null);

  // The outline follows the element (its size changes as it is restyled).
  useEffect(() => {
    const place = () => {
      const frame_rect = frame?.getBoundingClientRect();
      const rect = element.getBoundingClientRect();
      if (frame_rect) setOutline(new DOMRect(frame_rect.left + rect.left, frame_rect.top + rect.top, rect.width, rect.height));
    };
    place();
    const timer = setInterval(place, 300);
    return () => clearInterval(timer);
  }, [element, frame]);

  const set_font_size = (value: string) => {
    setFontSize(value);
    const pixels = parseInt(value, 10);
    if (!value || !pixels) style.removeProperty("font-size");
    else style.fontSize = `${Math.max(1, pixels)}px`;
  };
  const set_colour = (property: "color" | "background-color", setter: (v: string) => void) => (value: string) => {
    setter(value);
    if (value) style.setProperty(property, value);
    else style.removeProperty(property);
  };

  return createPortal(
    <>
      {outline && (
        <div
          className="pointer-events-none fixed z-[60] border border-dashed border-blue-500"
          style={{ left: outline.left, top: outline.top, width: outline.width, height: outline.height }}
        />
      )}
      <div
        data-testid="element-menu"
        className="fixed z-[70] flex w-72 flex-col gap-2 rounded-md border border-white/20 bg-black p-3 pt-7 text-white shadow-lg"
        style={{ left: Math.min(x, window.innerWidth - 300), top: Math.min(y, window.innerHeight - 280) }}
      >
        <button aria-label={T("app.creator.close")} className="absolute left-1 top-1 px-1 text-white/70 hover:text-white" onClick={onClose}>
          ✕
        </button>
        <FontChoice
          selected={font_family_names(style.fontFamily || computed?.fontFamily || "")}
          onChange={(names) => style.setProperty("font-family", font_family_value(names))}
        />
        <div className="flex items-end gap-2">
          <Input
            size="sm"
            type="number"
            min={1}
            label={T("app.creator.font_size")}
            value={fontSize}
            onValueChange={set_font_size}
            className="flex-1"
            data-testid="element-menu-font-size"
          />
          <Button size="sm" variant="flat" onPress={() => set_font_size("12")}>
            {T("app.creator.reset")}
          </Button>
        </div>
        <ColourRow label={T("app.creator.text_color")} value={colour} reset_label={T("app.creator.reset")} onChange={set_colour("color", setColour)} />
        <ColourRow label={T("app.creator.bg_color")} value={background} reset_label={T("app.creator.reset")} onChange={set_colour("background-color", setBackground)} />
      </div>
    </>,
    document.body,
  );
}
