// The code editor, bundled with the page: the editor core with its features,
// the HTML language (grammar and language service) and its two workers, all
// served from the page's own files. Nothing is fetched from the network.
import "monaco-editor/esm/vs/editor/edcore.main";
import * as monaco from "monaco-editor/esm/vs/editor/editor.api";
import "monaco-editor/esm/vs/basic-languages/html/html.contribution";
import "monaco-editor/esm/vs/language/html/monaco.contribution";
import EditorWorker from "monaco-editor/esm/vs/editor/editor.worker?worker";
import HtmlWorker from "monaco-editor/esm/vs/language/html/html.worker?worker";

self.MonacoEnvironment = {
  getWorker(_id: string, label: string): Worker {
    return label === "html" || label === "handlebars" || label === "razor" ? new HtmlWorker() : new EditorWorker();
  },
};

export { monaco };
