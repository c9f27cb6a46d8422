// Lays a note out as the export captures it. The strip is one page high and
// flows the note into columns exactly one page wide, side by side: column k is
// page k, captured at x = k × w. The engine's fragmentation rules do most of
// the paging; the repair passes move what they leave wrong (a heading alone at
// the foot of a page, a table whose top stays behind, a table running over).
// For a long image the strip is one column as tall as the note.

import { EXPORT_MONO_STACK } from "../shared/design/tokens.ts";

export interface ExportJob {
  id: number;
  mode: "pdf" | "cards" | "long";
  page: { w: number; h: number; margin: { t: number; r: number; b: number; l: number } };
  tile: number;
  maxHeight: number;
  html: string;
  watermark: string;
}

export interface LayoutResult {
  pages: number;
  height: number;
  headingFixes: number;
  tableSplits: number;
  tall: number;
}

const PAPER = "#f7f7f7";
const MUTED_INK = "#636363";
const LABEL_SIZE = "11px";
const LABEL_LINE_HEIGHT = "14px";
const LABEL_LETTER_SPACING = "0.08em";

const BLOCKS = "pre, figure, table, blockquote, ul, ol, li, tr";
const HEADINGS = "h1, h2, h3, h4, h5, h6";
const MAX_CYCLES = 3;
const MAX_HEADING_MOVES = 50;
const MAX_TABLE_SPLITS = 60;

export const WATERMARK_STYLE =
  `font-family: ${EXPORT_MONO_STACK}; font-size: ${LABEL_SIZE}; line-height: ${LABEL_LINE_HEIGHT}; ` +
  `letter-spacing: ${LABEL_LETTER_SPACING}; color: ${MUTED_INK}; white-space: nowrap; overflow: hidden; ` +
  "text-overflow: ellipsis";

interface Sizes {
  w: number;
  h: number;
  t: number;
  r: number;
  b: number;
  l: number;
  cw: number;
  ch: number;
}

function sizesOf(job: ExportJob): Sizes {
  const { w, h, margin } = job.page;
  return { w, h, ...margin, cw: w - margin.l - margin.r, ch: h - margin.t - margin.b };
}

// Printing (the PDF path) lays no columns out: there the strip is one plain
// block in the printer's page box, and the repairs' column breaks become page
// breaks. The `!important` lets the rule beat the repairs' inline style.
function printRules(): string {
  return `@media print {
  html, body { overflow: visible; }
  #strip { position: static; width: auto !important; height: auto; padding: 0; column-width: auto; column-count: auto; }
  /* A document with no height prints no page at all: an empty note is one blank page. */
  #strip { min-height: 1px; }
  /* Digits set with the CJK face's localised forms reach the PDF as glyphs without a text mapping:
     drawn, but missing when the text is copied or searched. */
  #strip { font-feature-settings: "locl" 0; }
  #strip [style*="break-before: column"] { break-before: page !important; }
  #strip .qm-sentinel { display: none; }
  #strip img, #strip table, #strip pre, #strip figure { max-width: 100%; }
}`;
}

export function pagedRules(job: ExportJob, background: string): string {
  const s = sizesOf(job);
  return [
    `html, body { margin: 0; padding: 0; overflow: hidden; background: ${background}; }`,
    `#strip { position: absolute; left: 0; top: 0; box-sizing: border-box; height: ${s.h}px; width: ${s.w}px; ` +
      `padding: ${s.t}px ${s.r}px ${s.b}px ${s.l}px; column-width: ${s.cw}px; column-gap: ${s.l + s.r}px; column-fill: auto; ` +
      // "ﬁ" in a PDF copies as one character nobody searches for.
      "font-variant-ligatures: no-common-ligatures; }",
    "#strip :is(h1, h2, h3, h4, h5, h6) { break-after: avoid; break-inside: avoid; }",
    "#strip :is(p, li, blockquote p) { orphans: 2; widows: 2; }",
    "#strip :is(pre, figure, table, blockquote, ul, ol, li, tr, img) { break-inside: avoid; }",
    "#strip thead { display: table-header-group; }",
    "#strip .qm-tall { break-inside: auto; }",
    `#strip img { max-height: ${s.ch - 30}px; object-fit: contain; }`,
    "#strip table { table-layout: fixed; }",
    "#strip pre { white-space: pre-wrap; overflow-wrap: anywhere; }",
    "#strip > div > :first-child { margin-top: 0; }",
    ...(job.mode === "pdf" ? [printRules()] : []),
  ].join("\n");
}

export function longRules(job: ExportJob, background: string): string {
  const s = sizesOf(job);
  return [
    `html, body { margin: 0; padding: 0; overflow: hidden; background: ${background}; }`,
    `#strip { position: absolute; left: 0; top: 0; box-sizing: border-box; width: ${s.w}px; ` +
      `padding: ${s.t}px ${s.r}px ${s.b}px ${s.l}px; font-variant-ligatures: no-common-ligatures; }`,
    "#strip table { table-layout: fixed; }",
    "#strip pre { white-space: pre-wrap; overflow-wrap: anywhere; }",
    "#strip > div > :first-child { margin-top: 0; }",
  ].join("\n");
}

function writeRules(doc: Document, css: string): void {
  let style = doc.getElementById("paged");
  if (!style) {
    style = doc.createElement("style");
    style.id = "paged";
    doc.head.appendChild(style);
  }
  style.textContent = css;
}

// Pictures that cannot be decoded become their alternative text, or nothing.
async function settlePictures(root: Element): Promise<void> {
  const pictures = Array.from(root.querySelectorAll("img"));
  await Promise.all(
    pictures.map(async (img) => {
      try {
        await img.decode();
      } catch {
        const alt = img.getAttribute("alt");
        if (alt) img.replaceWith(img.ownerDocument.createTextNode(alt));
        else img.remove();
      }
    }),
  );
}

class Pager {
  constructor(
    private readonly strip: HTMLElement,
    private readonly sentinel: HTMLElement,
    private readonly w: number,
  ) {}

  pageOf(x: number): number {
    return Math.floor((x + 1) / this.w);
  }

  pagesOf(el: Element): number[] {
    return Array.from(el.getClientRects())
      .filter((r) => r.width !== 0 || r.height !== 0)
      .map((r) => this.pageOf(r.left));
  }

  count(): number {
    return Math.floor(this.sentinel.getBoundingClientRect().left / this.w) + 1;
  }

  widen(count: number): void {
    this.strip.style.width = `${count * this.w}px`;
  }
}

function firstBodyRows(table: HTMLTableElement): HTMLTableRowElement[] {
  const body = table.tBodies[0];
  return body ? Array.from(body.rows) : [];
}

function cellPages(pager: Pager, row: HTMLTableRowElement): number[] {
  return Array.from(row.cells).flatMap((cell) => pager.pagesOf(cell));
}

// The first row of the first body that left the page its first row is on.
function splitRowOf(pager: Pager, table: HTMLTableElement): number | null {
  const rows = firstBodyRows(table);
  if (!rows.length) return null;
  const first = cellPages(pager, rows[0]!);
  if (!first.length) return null;
  const page = Math.min(...first);
  const index = rows.findIndex((row) => cellPages(pager, row).some((p) => p !== page));
  return index > 0 ? index : null;
}

function splitTable(table: HTMLTableElement, at: number): void {
  const doc = table.ownerDocument;
  const copy = table.cloneNode(false) as HTMLTableElement;
  if (table.tHead) copy.appendChild(table.tHead.cloneNode(true));
  const body = doc.createElement("tbody");
  for (const row of firstBodyRows(table).slice(at)) body.appendChild(row);
  copy.appendChild(body);
  copy.style.breakBefore = "column";
  copy.style.marginTop = "0";
  table.after(copy);
}

const startsColumn = (el: HTMLElement) => el.style.breakBefore === "column";

function repairPass(pager: Pager, root: Element): { moves: number; splits: number } {
  let moves = 0;
  let splits = 0;

  for (const table of Array.from(root.querySelectorAll("table"))) {
    if (startsColumn(table)) continue;
    const page = pager.pagesOf(table)[0];
    const row = firstBodyRows(table)[0];
    if (page === undefined || !row) continue;
    if (cellPages(pager, row).some((p) => p > page)) {
      table.style.breakBefore = "column";
      table.style.marginTop = "0";
      moves += 1;
    }
  }

  for (let n = 0; n < MAX_HEADING_MOVES; n++) {
    const stranded = Array.from(root.querySelectorAll<HTMLElement>(HEADINGS)).find((heading) => {
      const next = heading.nextElementSibling;
      if (!next || startsColumn(heading)) return false;
      const own = pager.pagesOf(heading)[0];
      const following = pager.pagesOf(next)[0];
      return own !== undefined && following !== undefined && own < following;
    });
    if (!stranded) break;
    stranded.style.breakBefore = "column";
    moves += 1;
  }

  for (let n = 0; n < MAX_TABLE_SPLITS; n++) {
    let split = false;
    for (const table of Array.from(root.querySelectorAll("table"))) {
      const at = splitRowOf(pager, table);
      if (at === null) continue;
      splitTable(table, at);
      splits += 1;
      split = true;
      break;
    }
    if (!split) break;
  }
  return { moves, splits };
}

function drawCardWatermark(doc: Document, job: ExportJob, count: number): void {
  const text = job.watermark.trim();
  if (!text) return;
  const s = sizesOf(job);
  const line = Number.parseFloat(LABEL_LINE_HEIGHT);
  const lineHeight = Number.isFinite(line) ? line : 14;
  for (let c = 0; c < count; c++) {
    const mark = doc.createElement("div");
    mark.className = "qm-watermark";
    mark.textContent = text;
    mark.setAttribute(
      "style",
      `${WATERMARK_STYLE}; position: absolute; left: ${c * s.w + s.l}px; top: ${s.h - s.b + (s.b - lineHeight) / 2}px; width: ${s.cw}px`,
    );
    doc.body.appendChild(mark);
  }
}

// Lays the job's note out in the page's strip and measures it.
export async function layOut(doc: Document, job: ExportJob): Promise<LayoutResult> {
  const strip = doc.getElementById("strip");
  if (!strip) throw new Error("the export page has no strip");
  const parsed = new DOMParser().parseFromString(job.html, "text/html");
  const source = parsed.body?.firstElementChild;
  if (!source) throw new Error("the export HTML has no body");
  const root = doc.importNode(source, true);
  strip.replaceChildren(root);

  await settlePictures(root);
  await doc.fonts.ready;

  const background = job.mode === "pdf" ? "#fff" : PAPER;
  const s = sizesOf(job);

  if (job.mode === "long") {
    writeRules(doc, longRules(job, background));
    const text = job.watermark.trim();
    if (text) {
      const mark = doc.createElement("div");
      mark.className = "qm-watermark";
      mark.textContent = text;
      mark.setAttribute("style", `${WATERMARK_STYLE}; margin-top: 24px`);
      strip.appendChild(mark);
    }
    const height = Math.ceil(strip.getBoundingClientRect().height);
    return { pages: 0, height, headingFixes: 0, tableSplits: 0, tall: 0 };
  }

  // Tall blocks are measured in one plain column before any paging exists.
  strip.setAttribute("style", `position: absolute; left: 0; top: 0; width: ${s.cw}px`);
  let tall = 0;
  for (const block of Array.from(strip.querySelectorAll(BLOCKS))) {
    if (block.getBoundingClientRect().height > s.ch) {
      block.classList.add("qm-tall");
      tall += 1;
    }
  }
  strip.removeAttribute("style");

  writeRules(doc, pagedRules(job, background));
  const sentinel = doc.createElement("div");
  sentinel.className = "qm-sentinel";
  sentinel.style.height = "1px";
  strip.appendChild(sentinel);
  const pager = new Pager(strip, sentinel, s.w);
  let count = pager.count();
  pager.widen(count);

  let headingFixes = 0;
  let tableSplits = 0;
  for (let cycle = 0; cycle < MAX_CYCLES; cycle++) {
    const { moves, splits } = repairPass(pager, root);
    headingFixes += moves;
    tableSplits += splits;
    if (moves + splits === 0) break;
    const recount = pager.count();
    if (recount !== count) {
      count = recount;
      pager.widen(count);
    }
  }
  count = Math.max(count, pager.count());
  pager.widen(count);

  if (job.mode === "cards") drawCardWatermark(doc, job, count);
  return { pages: count, height: 0, headingFixes, tableSplits, tall };
}
