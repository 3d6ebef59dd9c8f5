import { MainLayout, PageTitle } from "../layout/MainLayout";
import { usePassingProps } from "../state/PassingProps";

export default function ToolsPage() {
  const { T } = usePassingProps();
  return (
    <MainLayout>
      <PageTitle text={T("app.tools.title")} />
    </MainLayout>
  );
}
