import { CircularProgress } from "@heroui/react";

type Colour = "primary" | "secondary" | "success" | "warning" | "danger" | "default";

/** The loading mark: a circular progress mark centred in a row. */
export function Loading({ color = "primary" }: { color?: Colour }) {
  return (
    <div className="flex w-full flex-row items-center justify-center py-8">
      <CircularProgress color={color} aria-label="Loading" />
    </div>
  );
}
