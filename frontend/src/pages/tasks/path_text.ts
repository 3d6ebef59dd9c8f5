// Long paths in the result view: shortened in the middle, so the start (where
// it lives) and the end (the file's name) stay readable in a narrow column.

/** `text` when it has at most `max` characters, else its head and tail joined by "…". */
export function shorten_middle(text: string, max: number): string {
  const chars = Array.from(text); // whole characters, never half a surrogate pair
  if (chars.length <= max || max < 3) return text;
  const keep = max - 1;
  const tail = Math.ceil(keep / 2);
  return chars.slice(0, keep - tail).join("") + "…" + chars.slice(chars.length - tail).join("");
}
