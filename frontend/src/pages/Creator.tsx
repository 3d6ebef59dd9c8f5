import { useEffect } from "react";
import { MainLayout, PageTitle } from "../layout/MainLayout";
import { usePassingProps } from "../state/PassingProps";

export default function CreatorPage() {
  const { T, setShowCreatorPage } = usePassingProps();
  // Once opened, the Creator stays in the navigation.
  useEffect(() => setShowCreatorPage(true), [setShowCreatorPage]);
  return (
    <MainLayout>
      <PageTitle text={T("app.creator.title")} />
    </MainLayout>
  );
}
