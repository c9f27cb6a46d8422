// The export watermark as the field keeps it: no control characters, at most
// 80 code points (the library counts the same way), never half a surrogate pair.
import { withoutControls } from "../ground/line-paste.ts";

export const WATERMARK_LIMIT = 80;

/** The text the field keeps after an input: control characters removed, cut to the limit at a code point. */
export function cleanWatermark(text: string): string {
  const cleaned = withoutControls(text);
  const points = [...cleaned];
  return points.length <= WATERMARK_LIMIT ? cleaned : points.slice(0, WATERMARK_LIMIT).join("");
}

export const WATERMARK_STORE_DELAY_MS = 500;
