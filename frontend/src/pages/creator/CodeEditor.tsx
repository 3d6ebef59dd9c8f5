// The code editor: shows `codeForCodeEditor`; while it is the active editor,
// each change is cleaned (with the notice) and handed to the other editor and
// the conversion. Its own text stays as typed.
import { useEffect, useRef } from "react";
import toast from "react-hot-toast";
import { clean_code } from "../../lib/correct_code";
import { with_code_from } from "../../state/creator_slice";
import { read_page, update_page, use_page } from "../../state/page_store";
import { monaco } from "./monaco_setup";

export const EDITOR_FONT_STACK = "iaw-mono-var, SF Mono, SFMono-Regular, ui-monospace, Menlo, Consolas, monospace";

export function CodeEditor() {
  const codeForCodeEditor = use_page("creator", (creator) => creator.codeForCodeEditor);
  const curTemplate = use_page("creator", (creator) => creator.curTemplate);
  const box = useRef<HTMLDivElement>(null);
  const editor = useRef<ReturnType<typeof monaco.editor.create> | null>(null);
  const setting_value = useRef(false);

  useEffect(() => {
    if (!box.current) return;
    const created = monaco.editor.create(box.current, {
      value: codeForCodeEditor,
      language: "html",
      theme: "vs-dark",
      fontSize: 14,
      fontWeight: "bold",
      fontFamily: EDITOR_FONT_STACK,
      letterSpacing: -0.015 * 14,
      wordWrap: "on",
      tabSize: 2,
      minimap: { enabled: false },
      smoothScrolling: true,
      cursorSmoothCaretAnimation: "on",
      contextmenu: false,
      automaticLayout: true,
    });
    editor.current = created;
    const listener = created.onDidChangeModelContent(() => {
      if (setting_value.current || read_page("creator").curEditor !== "code") return;
      const cleaned = clean_code(created.getValue());
      if (cleaned.warning) toast.error(cleaned.warning);
      update_page("creator", (creator) => with_code_from(creator, "code", cleaned.code));
    });
    return () => {
      listener.dispose();
      created.dispose();
      editor.current = null;
    };
  }, []);

  useEffect(() => {
    const current = editor.current;
    if (!current || current.getValue() === codeForCodeEditor) return;
    setting_value.current = true;
    current.setValue(codeForCodeEditor);
    setting_value.current = false;
    // A (re)loaded template replaces the typed text even when its HTML equals the last one handed here.
  }, [codeForCodeEditor, curTemplate]);

  return <div ref={box} className="absolute inset-0" data-testid="code-editor" />;
}
