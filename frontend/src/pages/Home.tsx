import { MainLayout, PageTitle } from "../layout/MainLayout";
import { usePassingProps } from "../state/PassingProps";

export default function HomePage() {
  const { T } = usePassingProps();
  return (
    <MainLayout>
      <PageTitle text={T("app.home.title")} />
    </MainLayout>
  );
}
