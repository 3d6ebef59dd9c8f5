import { Spinner } from "@heroui/react";
import { lazy, Suspense, useEffect } from "react";
import { MainLayout } from "../layout/MainLayout";
import { use_translate } from "../lib/i18n";
import { update_page } from "../state/page_store";

// The editor, the renderers and the fonts load only when the page is first opened.
const CreatorPage = lazy(() => import("./creator/CreatorPage"));

export default function Creator() {
  const T = use_translate();
  // Once opened, the Creator stays in the navigation.
  useEffect(() => update_page("app", (app) => ({ ...app, show_creator_page: true })), []);
  return (
    <MainLayout>
      <h1 className="px-4 pb-1 pt-3 text-lg font-bold">{T("app.creator.title")}</h1>
      <div className="relative min-h-0 flex-1">
        <Suspense fallback={<Spinner />}>
          <CreatorPage />
        </Suspense>
      </div>
    </MainLayout>
  );
}
