// A turning ring in the current text colour.
const SIZES = { sm: "h-4 w-4 border-2", md: "h-10 w-10 border-[3px]" } as const;

export function Spinner({ size = "md", className = "" }: { size?: keyof typeof SIZES; className?: string }) {
  return (
    <span
      role="progressbar"
      aria-label="Loading"
      className={`inline-block shrink-0 animate-spin rounded-full border-solid border-current border-b-transparent ${SIZES[size]} ${className}`}
    />
  );
}
