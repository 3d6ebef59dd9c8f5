// What the component kit's parts need around them: links and buttons with an
// address move through the page's router. Loaded only with those parts (see
// lazy_with_kit.tsx).
import { HeroUIProvider } from "@heroui/react";
import type { ReactNode } from "react";
import { useHref, useNavigate } from "react-router-dom";

export function KitProvider({ children }: { children: ReactNode }) {
  const navigate = useNavigate();
  return (
    <HeroUIProvider navigate={navigate} useHref={useHref}>
      {children}
    </HeroUIProvider>
  );
}
