import { useRouteError } from "react-router-dom";
import { usePassingProps } from "../state/PassingProps";
import { MainLayout } from "./MainLayout";

/** Shown when a page fails to load or draw. */
export function ErrorPage() {
  const { T } = usePassingProps();
  console.error("Page error:", useRouteError());
  return (
    <MainLayout>
      <div className="p-8 text-lg">{T("Page error")}</div>
    </MainLayout>
  );
}
