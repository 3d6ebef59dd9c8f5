import { MainLayout, PageTitle } from "../layout/MainLayout";
import { usePassingProps } from "../state/PassingProps";

export default function TasksPage() {
  const { T } = usePassingProps();
  return (
    <MainLayout>
      <PageTitle text={T("app.tasks.title")} />
    </MainLayout>
  );
}
