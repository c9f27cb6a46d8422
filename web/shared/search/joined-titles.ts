// Many notes' titles, folded for matching, joined into one text. A query is then one
// search through that text, hop by hop from match to match, instead of a string test a
// note: at 100,000 notes that is the difference between under a millisecond a keystroke
// and most of one. One string in place of a string a note also holds far less.

/**
 * Title `at` runs from `starts[at]` to `starts[at + 1] - 1` of `text`; each is followed
 * by a separator that no query holds, so no match runs from one title into the next.
 */
export interface JoinedTitles {
  text: string;
  starts: Uint32Array;
}

const TITLE_END = "\0";

/** Joins titles already folded for matching. A title holding the separator is cut there. */
export function joinTitles(folded: readonly string[]): JoinedTitles {
  return rejoinTitles(folded.length, (at) => folded[at]!, null, () => -1);
}

/**
 * Joins `count` titles, taking over from `previous` the ones it already holds: `previousAt(at)`
 * is where title `at` stands in `previous`, or -1 to fold it afresh with `fold`. Titles that
 * follow each other there too are taken over as one piece of its text, so a listing patched
 * in one place costs a few pieces, not a string a title.
 */
export function rejoinTitles(
  count: number, fold: (at: number) => string, previous: JoinedTitles | null, previousAt: (at: number) => number,
): JoinedTitles {
  const starts = new Uint32Array(count + 1);
  const parts: string[] = [];
  let length = 0;
  for (let at = 0; at < count;) {
    const from = previous === null ? -1 : previousAt(at);
    if (from < 0) {
      const title = fold(at);
      const kept = title.includes(TITLE_END) ? title.slice(0, title.indexOf(TITLE_END)) : title;
      starts[at] = length;
      parts.push(kept, TITLE_END);
      length += kept.length + 1;
      at += 1;
      continue;
    }
    let end = at + 1;
    while (end < count && previousAt(end) === from + end - at) end += 1;
    const first = previous!.starts[from]!;
    for (let next = at; next < end; next += 1) starts[next] = length + previous!.starts[from + next - at]! - first;
    const last = previous!.starts[from + end - at]!;
    parts.push(previous!.text.slice(first, last));
    length += last - first;
    at = end;
  }
  starts[count] = length;
  return { text: parts.join(""), starts };
}

/** The title that holds offset `offset` of the joined text. */
function titleAt(starts: Uint32Array, offset: number): number {
  let low = 0;
  let high = starts.length - 2;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (starts[middle]! <= offset) low = middle;
    else high = middle - 1;
  }
  return low;
}

/** Calls `visit` once for each title holding every term, in order; never for no terms. */
export function forEachHolding(titles: JoinedTitles, terms: readonly string[], visit: (at: number) => void): void {
  const { text, starts } = titles;
  const count = starts.length - 1;
  if (terms.length === 0 || terms.some((term) => term.includes(TITLE_END))) return;
  // The longest term is the likeliest to be rare: hop on it, look for the others inside each title it is in.
  const lead = terms.reduce((longest, term) => (term.length > longest.length ? term : longest));
  if (lead === "") {
    for (let at = 0; at < count; at += 1) visit(at);
    return;
  }
  for (let from = text.indexOf(lead); from >= 0;) {
    const at = titleAt(starts, from);
    const start = starts[at]!;
    const end = starts[at + 1]! - 1;
    if (terms.every((term) => term === lead || holdsBetween(text, term, start, end))) visit(at);
    from = text.indexOf(lead, end + 1);
  }
}

function holdsBetween(text: string, term: string, start: number, end: number): boolean {
  const found = text.indexOf(term, start);
  return found >= 0 && found + term.length <= end;
}
