import { useRouteError } from "react-router-dom";
import { use_translate } from "../lib/i18n";
import { MainLayout } from "./MainLayout";

/** Shown when a page fails to load or draw. */
export function ErrorPage() {
  const T = use_translate();
  console.error("Page error:", useRouteError());
  return (
    <MainLayout>
      <div className="p-8 text-lg">{T("Page error")}</div>
    </MainLayout>
  );
}
