// A list's markers in its source: which marker it uses, the same list spelled with
// another, and an item renumbered with its continuation lines moved to match.

export function markerOf(text: string): string | null {
  const m = /^[ \t]*(?:([-*+])|\d{1,9}([.)]))(?=[ \t]|$)/m.exec(text);
  return m ? (m[1] ?? m[2] ?? null) : null;
}

export function respell(text: string, ordered: boolean, marker: string): string {
  const lines = text.split("\n");
  const first = ordered ? /^([ \t]*)\d+[.)]/.exec(lines[0]!) : /^([ \t]*)[-*+](?=[ \t]|$)/.exec(lines[0]!);
  if (!first) return text;
  const indent = first[1]!;
  const re = ordered
    ? new RegExp(`^(${escapeRe(indent)}\\d+)[.)]`)
    : new RegExp(`^(${escapeRe(indent)})[-*+](?=[ \\t]|$)`);
  return lines.map((l) => l.replace(re, (_m, head: string) => head + marker)).join("\n");
}

function escapeRe(s: string): string {
  return s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

export function renumber(text: string, oldNum: string, newNum: number): string | null {
  const lines = text.split("\n");
  const m = /^([ \t]*)(\d+)([.)])([ \t]*)/.exec(lines[0]!);
  if (!m || m[2] !== oldNum) return null;
  const next = String(newNum);
  lines[0] = m[1]! + next + lines[0]!.slice(m[1]!.length + oldNum.length);
  const delta = next.length - oldNum.length;
  if (delta === 0) return lines.join("\n");
  const after = m[4]!;
  const spaces = after.length >= 1 && after.length <= 4 && !after.includes("\t") ? after.length : 1;
  const contentIndent = m[1]!.length + oldNum.length + 1 + spaces;
  for (let i = 1; i < lines.length; i++) {
    const l = lines[i]!;
    if (!/\S/.test(l)) continue;
    const lead = /^ */.exec(l)![0].length;
    if (lead < contentIndent) continue;
    lines[i] = delta > 0 ? " ".repeat(delta) + l : l.slice(-delta);
  }
  return lines.join("\n");
}

export function leadingNumber(slice: string): string | null {
  const m = /^[ \t]*(\d+)/.exec(slice);
  return m ? m[1]! : null;
}
