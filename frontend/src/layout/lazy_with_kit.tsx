// The pages and dialogs that are drawn with the component kit are loaded the
// first time they are shown, together with the kit and its provider: the
// first page, the navigation and the loading mark use none of it, so the
// window starts without the kit's code.
import { lazy, type ComponentType } from "react";

export function lazy_with_kit<P extends object>(load: () => Promise<ComponentType<P>>) {
  return lazy(async () => {
    const [Part, { KitProvider }] = await Promise.all([load(), import("./KitProvider")]);
    return {
      default: (props: P) => (
        <KitProvider>
          <Part {...props} />
        </KitProvider>
      ),
    };
  });
}
