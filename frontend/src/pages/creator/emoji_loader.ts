// Emoji images for the SVG renderer, fetched from the fixed folders of the
// emoji sets. Downloads are cached per set and code points (a pending one is
// shared, a failed one stays failed); finished addresses per set, kind and text.
// A failed emoji is left out of the image and reported once per page life.
import { emoji_code_points, emoji_set_key, emoji_url } from "./creator_logic";

export interface EmojiEnv {
  fetch_text(url: string): Promise<string>;
  /** Told once, at the first emoji that could not be loaded. */
  on_first_failure(error: unknown): void;
}

function base64_of_text(text: string): string {
  const bytes = new TextEncoder().encode(text);
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

/** What a failed emoji is drawn as: nothing (an empty picture rather than the font's missing-glyph box). */
export const NO_EMOJI = "data:image/svg+xml;base64," + btoa('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1 1"/>');

export class EmojiLoader {
  private downloads = new Map<string, Promise<string>>();
  private addresses = new Map<string, string>();
  private failure_told = false;

  constructor(private readonly env: EmojiEnv) {}

  /** The renderer's asset loader: an emoji's data address (NO_EMOJI when it failed), undefined for other kinds. */
  async load(set: string, kind: string, text: string): Promise<string | undefined> {
    if (kind !== "emoji") return undefined;
    const key = emoji_set_key(set);
    const address_key = `${key}:${kind}:${text}`;
    const known = this.addresses.get(address_key);
    if (known) return known;
    const download_key = `${key}:${emoji_code_points(text)}`;
    let download = this.downloads.get(download_key);
    if (!download) {
      download = this.env.fetch_text(emoji_url(key, text));
      this.downloads.set(download_key, download);
    }
    try {
      const address = "data:image/svg+xml;base64," + base64_of_text(await download);
      this.addresses.set(address_key, address);
      return address;
    } catch (error) {
      if (!this.failure_told) {
        this.failure_told = true;
        this.env.on_first_failure(error);
      }
      return NO_EMOJI;
    }
  }
}

/** A GET of an emoji file; a status other than 2xx fails. */
export async function fetch_emoji_text(url: string): Promise<string> {
  const answer = await fetch(url, { credentials: "omit", referrerPolicy: "no-referrer" });
  if (!answer.ok) throw new Error(`${answer.status} ${url}`);
  return answer.text();
}
