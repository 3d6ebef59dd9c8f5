import { MainLayout, PageTitle } from "../layout/MainLayout";
import { usePassingProps } from "../state/PassingProps";

export default function SettingsPage() {
  const { T } = usePassingProps();
  return (
    <MainLayout>
      <PageTitle text={T("app.settings.title")} />
    </MainLayout>
  );
}
