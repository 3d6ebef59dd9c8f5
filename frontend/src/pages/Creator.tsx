import { Spinner } from "@heroui/react";
import { lazy, Suspense, useEffect } from "react";
import { MainLayout } from "../layout/MainLayout";
import { usePassingProps } from "../state/PassingProps";

// The editor, the renderers and the fonts load only when the page is first opened.
const CreatorPage = lazy(() => import("./creator/CreatorPage"));

export default function Creator() {
  const { T, setShowCreatorPage } = usePassingProps();
  // Once opened, the Creator stays in the navigation.
  useEffect(() => setShowCreatorPage(true), [setShowCreatorPage]);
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
