// The buttons of the first page and the navigation. They look like the
// component kit's buttons but are plain buttons, so the window's first page
// runs without the kit: it is loaded with the first dialog or page that uses it.
import type { ButtonHTMLAttributes } from "react";
import { Spinner } from "./Spinner";

type Variant = "solid" | "flat" | "light" | "plain";
type Colour = "default" | "primary";
type Size = "sm" | "icon" | "custom";

const BASE =
  "z-0 group inline-flex items-center box-border appearance-none select-none whitespace-nowrap font-normal " +
  "subpixel-antialiased overflow-hidden tap-highlight-transparent active:scale-[0.97] outline-none " +
  "focus-visible:z-10 focus-visible:outline-2 focus-visible:outline-focus focus-visible:outline-offset-2 " +
  "transition-transform-colors-opacity motion-reduce:transition-none disabled:pointer-events-none disabled:opacity-disabled";

// "custom": the caller's classes give the size, the corners and the alignment.
const SIZES: Record<Size, string> = {
  sm: "justify-center px-3 min-w-16 h-8 text-tiny gap-2 rounded-small",
  icon: "justify-center px-0 min-w-8 w-8 h-8 text-tiny rounded-small",
  custom: "",
};

const LOOKS: Record<Variant, Record<Colour, string>> = {
  solid: {
    default: "bg-default text-default-foreground hover:opacity-hover",
    primary: "bg-primary text-primary-foreground hover:opacity-hover",
  },
  flat: {
    default: "bg-default/40 text-default-700 hover:opacity-hover",
    primary: "bg-primary/20 text-primary-600 hover:opacity-hover",
  },
  light: {
    default: "bg-transparent text-default-foreground hover:bg-default/40",
    primary: "bg-transparent text-primary hover:bg-primary/20",
  },
  // No background of its own: the caller's classes give it.
  plain: { default: "text-default-foreground", primary: "text-primary" },
};

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: Variant;
  color?: Colour;
  size?: Size;
  /**
   * Shows a spinner in place of the content and takes no clicks. Unlike a
   * disabled button it keeps the focus, so a dialog it opens once loaded
   * hands the focus back to it.
   */
  loading?: boolean;
}

export function Button({ variant = "solid", color = "default", size = "sm", loading = false, className, children, disabled, type, onClick, ...rest }: ButtonProps) {
  return (
    <button
      type={type ?? "button"}
      disabled={disabled}
      aria-disabled={loading || undefined}
      aria-busy={loading || undefined}
      className={[BASE, SIZES[size], LOOKS[variant][color], className].filter(Boolean).join(" ")}
      onClick={loading ? undefined : onClick}
      {...rest}
    >
      {loading ? <Spinner size="sm" /> : children}
    </button>
  );
}
