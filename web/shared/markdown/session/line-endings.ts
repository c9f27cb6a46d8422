// Line endings: the body's lines however they end, the note's own ending style, and
// the conversions between that style and the line feeds the writers produce.

export interface BodyLines {
  starts: number[];
  contentEnds: number[];
}

export function splitBodyLines(body: string): BodyLines {
  const starts: number[] = [0];
  const contentEnds: number[] = [];
  if (!body.includes("\r")) {
    // Line feeds only: the engine's own search is many times faster than a loop by hand.
    for (let i = body.indexOf("\n"); i >= 0; i = body.indexOf("\n", i + 1)) {
      contentEnds.push(i);
      starts.push(i + 1);
    }
    contentEnds.push(body.length);
    return { starts, contentEnds };
  }
  for (let i = 0; i < body.length; i++) {
    const c = body.charCodeAt(i);
    if (c === 10 || c === 13) {
      contentEnds.push(i);
      if (c === 13 && body.charCodeAt(i + 1) === 10) i++;
      starts.push(i + 1);
    }
  }
  contentEnds.push(body.length);
  return { starts, contentEnds };
}

export function lineEndingStyle(text: string): string {
  if (!text.includes("\r")) return "\n";
  let crlf = 0;
  let lf = 0;
  for (let i = 0; i < text.length; i++) {
    if (text.charCodeAt(i) !== 10) continue;
    if (i > 0 && text.charCodeAt(i - 1) === 13) crlf++;
    else lf++;
  }
  return crlf > lf ? "\r\n" : "\n";
}

export const toLf = (s: string) => (s.includes("\r") ? s.replace(/\r\n?/g, "\n") : s);

export function withEol(text: string, eol: string): string {
  return eol === "\n" ? text : text.replace(/\n/g, eol);
}

// A blank line, however the lines end: the two halves of one CRLF are one line ending.
export const BLANK_LINE = /(?:\r\n|\r(?!\n)|\n)[ \t]*(?:\r\n|\r|\n)/;
