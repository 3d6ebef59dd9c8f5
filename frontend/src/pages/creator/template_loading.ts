// Template loading as the page does it: the template commands through the
// bridge and the Creator slice of the page state.
import { call_action } from "../../lib/bridge";
import type { TemplateEntry } from "../../state/creator_slice";
import { read_page, update_page } from "../../state/page_store";
import { choose_template_category, use_template, type TemplateEnv } from "./creator_logic";

const page_env: TemplateEnv = {
  list_templates: async (scope, category) => (await call_action("template.list_templates", { scope, category }))?.content,
  template_content: async (scope, category, template) =>
    (
      await call_action("template.get_template_content", {
        scope,
        category,
        template: template.name,
        content_file: template.meta?.content_file,
      })
    )?.content,
  creator: () => read_page("creator"),
  update: (change) => update_page("creator", change),
  report: (what, failure) => console.error(what, failure),
};

export function open_template_category(scope: string, category: string): void {
  void choose_template_category(scope, category, page_env);
}

export function open_template(template: TemplateEntry): void {
  void use_template(template, page_env);
}
