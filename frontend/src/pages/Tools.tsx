import { MainLayout } from "../layout/MainLayout";
import { ToolsPage } from "./tools/ToolsPage";

export default function Tools() {
  return (
    <MainLayout>
      <ToolsPage />
    </MainLayout>
  );
}
