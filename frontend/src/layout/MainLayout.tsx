import type { ReactNode } from "react";
import { LeftNav } from "./LeftNav";
import { UpdateNotice } from "./UpdateNotice";

/** Every page draws itself inside this layout, the error and not-found pages too. */
export function MainLayout({ children }: { children: ReactNode }) {
  return (
    <div aria-label="Main Layout" className="scrollbar-hide flex h-screen w-full flex-row overflow-hidden">
      <LeftNav />
      <div role="separator" aria-orientation="vertical" className="h-screen w-divider shrink-0 bg-divider" />
      <main className="scrollbar-hide flex h-screen w-full flex-col overflow-y-auto">{children}</main>
      <UpdateNotice />
    </div>
  );
}

/** The frame of a page that shows its title only. */
export function PageTitle({ text }: { text: string }) {
  return <h1 className="p-8 text-2xl font-bold">{text}</h1>;
}
