import { MainLayout } from "../layout/MainLayout";

export default function NotFound() {
  return (
    <MainLayout>
      <div className="p-8 text-4xl font-bold">404</div>
    </MainLayout>
  );
}
