// Editor document to Markdown. With hints on it writes the user's own spellings; the
// escaper numbers every place it could escape, so the round trip can keep only the
// escapes a block needs to read back the same.

import { Fragment, type Mark, type Node as PMNode } from "@tiptap/pm/model";
import { MarkdownSerializerState } from "prosemirror-markdown";
import { family, isEmptyParagraph } from "./block-kinds.ts";
import { defaultMarkdownIt } from "./markdown-it.ts";
import { collectReferences, normalizeLabel, type ReferenceMap } from "./parse.ts";

export type EscapeSelection = "all" | "none" | Set<number>;

export interface NeighbourMarkers {
  prev?: string | null;
  next?: string | null;
}

export interface SerializerContext {
  hints: boolean;
  escape: EscapeSelection;
  site: number;
  chosen: Map<PMNode, string>;
  references: ReferenceMap;
  neighbourMarkers: NeighbourMarkers | null;
}

export interface SerializeOptions {
  hints?: boolean;
  escape?: EscapeSelection;
  references?: ReferenceMap;
  neighbourMarkers?: NeighbourMarkers | null;
}

let ctx: SerializerContext = freshContext({});
let rootDoc: PMNode | null = null;
let linkForm: "bare" | "angle" | "inline" | null = null;

function freshContext(options: SerializeOptions): SerializerContext {
  return {
    hints: options.hints ?? true,
    escape: options.escape ?? "all",
    site: 0,
    chosen: new Map(),
    references: options.references ?? new Map(),
    neighbourMarkers: options.neighbourMarkers ?? null,
  };
}

type State = MarkdownSerializerState & {
  out: string;
  delim: string;
  closed: PMNode | null;
  atBlockStart: boolean;
  inTightList: boolean;
  flushClose(size?: number): void;
  atBlank(): boolean;
  esc(str: string, startOfLine?: boolean): string;
};

/**
 * `parent` with the emphasis a link was written inside (its `within` hint) put before the
 * link in its children's marks, so that the delimiters open outside the link as in the
 * file; only emphasis that covers the whole link can. The same node when no link says so.
 */
function withLinksInside(parent: PMNode): PMNode {
  if (!ctx.hints) return parent;
  const children: PMNode[] = [];
  parent.forEach((child) => void children.push(child));
  let changed = false;
  for (let start = 0; start < children.length; ) {
    const link = children[start]!.marks.find((mark) => mark.type.name === "link");
    let end = start + 1;
    while (link && end < children.length && link.isInSet(children[end]!.marks)) end += 1;
    const around = link && typeof link.attrs.within === "string" ? link.attrs.within.split(" ") : [];
    const run = children.slice(start, end);
    const outer = around.flatMap((name) => run[0]!.marks.filter((mark) => mark.type.name === name && run.every((node) => mark.isInSet(node.marks))));
    if (outer.length) {
      changed = true;
      for (let i = start; i < end; i += 1) {
        const node = children[i]!;
        children[i] = node.mark([...outer, ...node.marks.filter((mark) => !outer.includes(mark))]);
      }
    }
    start = end;
  }
  return changed ? parent.copy(Fragment.fromArray(children)) : parent;
}

// The state's constructor is not part of the published typings.
const StateCtor = class extends (MarkdownSerializerState as unknown as new (...args: unknown[]) => { renderInline(parent: PMNode, fromBlockStart?: boolean): void }) {
  override renderInline(parent: PMNode, fromBlockStart = true): void {
    super.renderInline(withLinksInside(parent), fromBlockStart);
  }
} as unknown as new (nodes: unknown, marks: unknown, options: Record<string, unknown>) => State;

// ---------------------------------------------------------------------------
// Escaper

interface Candidate {
  pos: number;
  len: number;
  text: string;
}

export interface LineFlags {
  startOfLine: boolean;
  startOfHeading?: boolean;
  endOfHeading?: boolean;
}

const WORD = /[\p{L}\p{N}_]/u;
const ENTITY_SHAPE = /^&#?[A-Za-z0-9]+;/;

function wsReplacement(run: string): string {
  return run.replace(/[ \t]/g, (c) => (c === " " ? "&#32;" : "&#9;"));
}

function selected(site: number): boolean {
  const e = ctx.escape;
  if (e === "all") return true;
  if (e === "none") return false;
  return e.has(site);
}

export function escapeLine(line: string, flags: LineFlags): string {
  const cands: Candidate[] = [];
  const taken = new Set<number>();
  const add = (pos: number, len: number, text: string) => {
    if (taken.has(pos)) return;
    taken.add(pos);
    cands.push({ pos, len, text });
  };
  const lead = /^[ \t]+/.exec(line);
  if (flags.startOfHeading && !flags.startOfLine && lead) add(0, lead[0].length, wsReplacement(lead[0]));
  if (flags.startOfLine) {
    if (lead) add(0, lead[0].length, wsReplacement(lead[0]));
    else if (/^\+(?=[ \t]|$)/.test(line) || /^[-*>]/.test(line)) add(0, 0, "\\");
    else if (/^#{1,6}(?=[ \t]|$)/.test(line)) add(0, 0, "\\");
    else {
      const num = /^(\d+)[.)](?=[ \t]|$)/.exec(line);
      if (num) add(num[1]!.length, 0, "\\");
      else if (/^=+[ \t]*$/.test(line)) add(0, 0, "\\");
    }
  }
  for (let i = 0; i < line.length; i++) {
    const ch = line[i]!;
    switch (ch) {
      case "\\":
      case "`":
      case "*":
      case "~":
      case "[":
      case "]":
      case "$":
        add(i, 0, "\\");
        break;
      case "_": {
        const before = line[i - 1];
        const after = line[i + 1];
        if (!(before && after && WORD.test(before) && WORD.test(after))) add(i, 0, "\\");
        break;
      }
      case "<":
        if (i + 1 < line.length && !/\s/.test(line[i + 1]!)) add(i, 0, "\\");
        break;
      case "&":
        if (ENTITY_SHAPE.test(line.slice(i))) add(i, 0, "\\");
        break;
    }
  }
  if (line.includes(":") || line.includes("//")) {
    const matches = defaultMarkdownIt().linkify.match(line) ?? [];
    for (const m of matches) {
      if (m.schema === "//") {
        const slash = line.indexOf("/", m.index);
        if (slash >= 0 && slash < m.lastIndex) add(slash, 0, "\\");
      } else {
        const colon = line.indexOf(":", m.index);
        if (colon >= 0 && colon < m.lastIndex) add(colon, 0, "\\");
      }
    }
  }
  if (flags.endOfHeading) {
    const m = /(^|[ \t])(#+)[ \t]*$/.exec(line);
    if (m) add(m.index + m[1]!.length, 0, "\\");
  }
  cands.sort((a, b) => a.pos - b.pos || a.len - b.len);
  let out = "";
  let at = 0;
  for (const c of cands) {
    const site = ctx.site++;
    if (!selected(site)) continue;
    out += line.slice(at, c.pos) + c.text;
    at = c.pos + c.len;
  }
  return out + line.slice(at);
}

// ---------------------------------------------------------------------------
// Writing helpers

// Writes text as it stands; the block prefixes ("> ", list indents) follow each line feed.
function writeLines(state: State, text: string): void {
  const lines = text.split("\n");
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i]!;
    state.flushClose();
    // An empty line gets the prefix without its trailing spaces ("> " gives ">").
    if (state.delim && state.atBlank()) state.out += line ? state.delim : state.delim.replace(/\s+$/, "");
    state.out += line;
    if (i !== lines.length - 1) state.out += "\n";
  }
}

function isHeadingLike(node: PMNode): boolean {
  return node.type.name === "heading" || node.type.name === "title";
}

function hasCode(marks: readonly Mark[]): boolean {
  return marks.some((m) => m.type.name === "code");
}

function codePoints(s: string): number {
  return [...s].length;
}

// The flattened title text of a title or of a title's level-1 heading hint.
export function flattenTitleText(node: PMNode | null | undefined): string {
  if (!node) return "";
  let text = "";
  node.forEach((child) => {
    if (child.isText) text += child.text;
    else if (child.type.name === "hardBreak") text += " ";
    else if (child.type.name === "rawInline") text += child.attrs.source;
    else if (child.type.name === "image") text += child.attrs.alt ?? "";
  });
  return text.replace(/[\r\n]+/g, " ").trim();
}

export function headingHintNode(title: PMNode): PMNode | null {
  const hint = title.attrs.heading as unknown;
  if (!hint || typeof hint !== "object") return null;
  try {
    return title.type.schema.nodeFromJSON(hint);
  } catch {
    return null;
  }
}

// An empty title is still written (as "#") when a level-1 heading follows it, or when it
// came from an empty level-1 heading in the file.
export function emptyTitleWritten(doc: PMNode, title: PMNode): boolean {
  const hint = headingHintNode(title);
  if (hint && flattenTitleText(hint) === "") return true;
  let found = false;
  let decided = false;
  doc.forEach((child) => {
    if (decided || child === title || child.type.name === "title") return;
    if (isEmptyParagraph(child)) return;
    decided = true;
    found = child.type.name === "heading" && child.attrs.level === 1;
  });
  return found;
}

// ---------------------------------------------------------------------------
// Text

function writeText(state: State, node: PMNode, parent: PMNode, index: number): void {
  let text = node.text ?? "";
  if (linkForm === "bare" || linkForm === "angle" || hasCode(node.marks)) {
    writeLines(state, text);
    return;
  }
  const heading = isHeadingLike(parent);
  const last = index === parent.childCount - 1;
  if (index === 0) text = text.replace(/^\n+/, "");
  if (last) text = text.replace(/\s+$/, "");
  if (heading) text = text.replace(/\n/g, " ");
  const lines = text.split("\n").map((l, i, all) => (i < all.length - 1 || last ? l.replace(/[ \t]+$/, "") : l));
  const afterBreak = index > 0 && parent.child(index - 1).type.name === "hardBreak";
  const escaped = lines.map((line, i) =>
    escapeLine(line, {
      startOfLine: i > 0 || state.atBlockStart || (i === 0 && afterBreak),
      startOfHeading: heading && index === 0 && i === 0,
      endOfHeading: heading && last && i === lines.length - 1,
    }),
  );
  writeLines(state, escaped.join("\n"));
}

// ---------------------------------------------------------------------------
// Links and pictures

const BARE_ADDRESS = /^https?:\/\/[^\s<>`*_~[\]\\&$]+$/;
const SCHEME_ADDRESS = /^[A-Za-z][A-Za-z0-9+.-]{1,31}:[^\s<>]*$/;
const EMAIL_TEXT = /^[^\s<>@]+@[^\s<>]+$/;

function bareAllowed(mark: Mark, parent: PMNode, index: number): boolean {
  const href = mark.attrs.href as string;
  if (mark.attrs.title) return false;
  const node = parent.child(index);
  if (!node.isText || node.text !== href) return false;
  if (!BARE_ADDRESS.test(href) || !/[A-Za-z0-9/]$/.test(href)) return false;
  // Emphasis written around the address is outside it in the file, and may go on either side.
  const around = ctx.hints && typeof mark.attrs.within === "string" ? mark.attrs.within.split(" ") : [];
  const outside = node.marks.filter((m) => m !== mark && !m.eq(mark));
  if (outside.length + 1 !== node.marks.length || !outside.every((m) => around.includes(m.type.name))) return false;
  const plain = (n: PMNode) => n.isText && n.marks.every((m) => m.isInSet(outside));
  if (index > 0) {
    const before = parent.child(index - 1);
    const okText = plain(before) && /\s$/.test(before.text!);
    if (!okText && before.type.name !== "hardBreak") return false;
  }
  let trailing = "";
  if (index + 1 < parent.childCount) {
    const after = parent.child(index + 1);
    if (plain(after)) {
      const m = /^[.,;:!?]*(?=\s|$)/.exec(after.text!);
      if (!m) return false;
      trailing = m[0];
    } else if (!(ctx.hints && after.type.name === "hardBreak" && after.attrs.markup === "  ")) {
      return false;
    }
  }
  const found = defaultMarkdownIt().linkify.match(href + trailing) ?? [];
  return found.length === 1 && found[0]!.index === 0 && found[0]!.lastIndex === href.length && found[0]!.url === href;
}

function angleAllowed(mark: Mark, parent: PMNode, index: number): boolean {
  const href = mark.attrs.href as string;
  if (mark.attrs.title) return false;
  const node = parent.child(index);
  if (!node.isText) return false;
  const text = node.text!;
  const covers = text === href || (href.startsWith("mailto:") && text === href.slice(7) && EMAIL_TEXT.test(text));
  if (!covers || !SCHEME_ADDRESS.test(href)) return false;
  if (node.marks[node.marks.length - 1] !== mark && !node.marks[node.marks.length - 1]?.eq(mark)) return false;
  if (index + 1 < parent.childCount && mark.isInSet(parent.child(index + 1).marks)) return false;
  return true;
}

function destination(href: string, destStyle: string | null): string {
  const angle =
    (ctx.hints && destStyle === "angle" && !/[\r\n]/.test(href)) || href === "" || /[\s()<>]/.test(href);
  if (angle) return "<" + href.replace(/[<>\\]/g, "\\$&") + ">";
  // A backslash at the very end would escape the closing parenthesis.
  return href.replace(/\\(?=[!-/:-@[-`{-~]|$)/g, "\\\\");
}

function titlePart(title: string | null, titleStyle: string | null): string {
  if (title == null || title === "") return "";
  if (ctx.hints && titleStyle === "'") return ` '${title.replace(/['\\]/g, "\\$&")}'`;
  if (ctx.hints && titleStyle === "(") return ` (${title.replace(/[()\\]/g, "\\$&")})`;
  return ` "${title.replace(/["\\]/g, "\\$&")}"`;
}

function referenceSuffix(attrs: Record<string, any>, href: string, title: string | null, text: string): string | null {
  if (!ctx.hints || !attrs.refStyle || attrs.refLabel == null) return null;
  const def = ctx.references.get(normalizeLabel(attrs.refLabel));
  if (!def || def.href !== href || (def.title || null) !== (title || null)) return null;
  const same = normalizeLabel(text) === normalizeLabel(attrs.refLabel);
  if (attrs.refStyle === "collapsed" && same) return "[]";
  if (attrs.refStyle === "shortcut" && same) return "";
  return `[${attrs.refLabel}]`;
}

function linkText(mark: Mark, parent: PMNode, index: number): string {
  let text = "";
  for (let i = index - 1; i >= 0; i--) {
    const n = parent.child(i);
    if (!mark.isInSet(n.marks)) break;
    text = (n.isText ? n.text : n.type.name === "image" ? `![${n.attrs.alt ?? ""}]` : (n.attrs.source ?? "")) + text;
  }
  return text;
}

// ---------------------------------------------------------------------------
// Lists

const BULLETS = ["-", "*", "+"];
const DELIMITERS = [".", ")"];

function previousBlock(parent: PMNode, index: number): PMNode | null {
  for (let i = index - 1; i >= 0; i--) {
    const n = parent.child(i);
    if (!isEmptyParagraph(n)) return n;
  }
  return null;
}

function chooseMarker(node: PMNode, parent: PMNode, index: number): string {
  const allowed = family(node) === "ordered" ? DELIMITERS : BULLETS;
  const hint = node.attrs.markup as string | null;
  const preferred = ctx.hints && hint && allowed.includes(hint) ? hint : null;
  const avoid = new Set<string>();
  const alone = rootDoc && rootDoc.childCount === 1 && rootDoc.firstChild === node && parent === rootDoc;
  if (alone && ctx.neighbourMarkers) {
    if (ctx.neighbourMarkers.prev) avoid.add(ctx.neighbourMarkers.prev);
    if (ctx.neighbourMarkers.next) avoid.add(ctx.neighbourMarkers.next);
  } else {
    const before = previousBlock(parent, index);
    if (before && family(before) === family(node)) {
      const m = ctx.chosen.get(before);
      if (m) avoid.add(m);
    }
  }
  const candidates = preferred ? [preferred, ...allowed] : allowed;
  const marker = candidates.find((c) => !avoid.has(c)) ?? candidates[0]!;
  ctx.chosen.set(node, marker);
  return marker;
}

function orderedNumbers(node: PMNode): string[] {
  const start = (node.attrs.start as number) ?? 1;
  const nums: (string | null)[] = [];
  node.forEach((item) => nums.push((item.attrs.num as string | null) ?? null));
  const carried = nums.filter((n): n is string => n != null);
  if (ctx.hints && carried.length >= 2 && carried.every((n) => n === carried[0]) && Number(carried[0]) === start) {
    return nums.map((n, i) => n ?? String(start + i)).map(() => carried[0]!);
  }
  return nums.map((n, i) => (i === 0 && ctx.hints && n != null && Number(n) === start ? n : String(start + i)));
}

function renderList(state: State, node: PMNode, parent: PMNode, index: number): void {
  const marker = chooseMarker(node, parent, index);
  const firsts: string[] =
    family(node) === "ordered" ? orderedNumbers(node).map((n) => n + marker + " ") : node.content.content.map(() => marker + " ");
  const tight = !(ctx.hints && node.attrs.tight === false);
  const firstItemEmpty = !!node.firstChild?.firstChild && isEmptyParagraph(node.firstChild.firstChild) && node.firstChild.childCount > 1;
  if (state.closed && (family(state.closed) === family(node) || firstItemEmpty)) state.flushClose(2);
  else if (state.inTightList) state.flushClose(1);
  const prevTight = state.inTightList;
  state.inTightList = tight;
  node.forEach((child, _off, i) => {
    if (i && tight) state.flushClose(1);
    const first = firsts[i]!;
    state.wrapBlock(" ".repeat(first.length), first, node, () => state.render(child, node, i));
  });
  state.inTightList = prevTight;
}

// ---------------------------------------------------------------------------
// Tables

function cellText(state: State, cell: PMNode, bold: boolean): string {
  let para = cell.firstChild;
  if (!para || para.childCount === 0) return "";
  if (bold) {
    const boldType = para.type.schema.marks.bold!;
    const children: PMNode[] = [];
    para.forEach((n) => children.push(n.mark(boldType.create().addToSet(n.marks))));
    para = para.copy(Fragment.fromArray(children));
  }
  const inner = new StateCtor(NODES, MARKS, state.options as Record<string, unknown>);
  inner.esc = state.esc;
  inner.renderInline(para);
  return inner.out.replace(/\n/g, " ").replace(/\|/g, "\\|").trim();
}

function renderTable(state: State, node: PMNode): void {
  const rows: string[][] = [];
  const headerCol = node.attrs.headerCol === true;
  const headerRow = node.attrs.headerRow !== false;
  node.forEach((row, _o, ri) => {
    const cells: string[] = [];
    row.forEach((cell, _c, ci) => cells.push(cellText(state, cell, headerCol && ci === 0 && !(headerRow && ri === 0))));
    rows.push(cells);
  });
  const firstRow = node.firstChild;
  const columns = Math.max(1, firstRow?.childCount ?? 0);
  const aligns: (string | null)[] = [];
  for (let i = 0; i < columns; i++) aligns.push(firstRow && i < firstRow.childCount ? (firstRow.child(i).attrs.align as string | null) : null);
  const line = (cells: string[]) => {
    let out = "|";
    for (let i = 0; i < columns; i++) {
      const c = cells[i] ?? "";
      out += c ? ` ${c} |` : "  |";
    }
    return out;
  };
  const delimRow =
    "| " +
    aligns.map((a) => (a === "left" ? ":---" : a === "center" ? ":---:" : a === "right" ? "---:" : "---")).join(" | ") +
    " |";
  const lines: string[] = [];
  if (headerRow) {
    lines.push(line(rows[0] ?? []), delimRow, ...rows.slice(1).map(line));
  } else {
    lines.push(line([]), delimRow, ...rows.map(line));
  }
  writeLines(state, lines.join("\n"));
  state.closeBlock(node);
}

// ---------------------------------------------------------------------------
// Node and mark rules

type NodeRule = (state: State, node: PMNode, parent: PMNode, index: number) => void;

const HR_SPELLING = /^([-*_])(?:[ \t]*\1){2,}$/;

function codeBlock(state: State, node: PMNode): void {
  const text = node.textContent;
  const markup = node.attrs.markup as string | null;
  const indented =
    ctx.hints &&
    markup === "" &&
    /\S/.test(text) &&
    !/^[ \t]*\n/.test(text) &&
    !/\n[ \t]*$/.test(text);
  if (indented) {
    state.wrapBlock("    ", null, node, () => writeLines(state, text));
    return;
  }
  const ch = ctx.hints && markup && markup.startsWith("~") ? "~" : "`";
  let len = ctx.hints && markup && markup.length >= 3 ? markup.length : 3;
  const runs = text.match(ch === "~" ? /~{3,}/g : /`{3,}/g) ?? [];
  for (const r of runs) len = Math.max(len, r.length + 1);
  const fence = ch.repeat(len);
  const language = (node.attrs.language as string | null) ?? "";
  const infoHint = ((node.attrs.info as string | null) ?? "").trim();
  const info = ctx.hints && infoHint && infoHint.split(/\s+/)[0] === language ? infoHint : language;
  state.write(fence + info + "\n");
  // An empty block's fences stand on consecutive lines: a line between them reads back the
  // same, but it is one nobody typed.
  if (text) {
    writeLines(state, text);
    state.out += "\n";
  }
  state.write(fence);
  state.closeBlock(node);
}

function heading(state: State, node: PMNode): void {
  const level = node.attrs.level as number;
  const markup = node.attrs.markup as string | null;
  const text = node.textContent;
  if (ctx.hints && level <= 2 && (markup === "=" || markup === "-") && /\S/.test(flattenTitleText(node))) {
    state.renderInline(node, true);
    const lastLine = text.split("\n").pop() ?? "";
    state.write("\n" + markup.repeat(Math.max(3, codePoints(lastLine))));
  } else {
    state.write("#".repeat(level) + " ");
    state.renderInline(node, false);
  }
  state.closeBlock(node);
}

function title(state: State, node: PMNode, parent: PMNode): void {
  const text = node.textContent.replace(/[\r\n]+/g, " ").trim();
  if (!text) {
    if (emptyTitleWritten(parent, node)) {
      state.write("#");
      state.closeBlock(node);
    }
    return;
  }
  if (ctx.hints && node.attrs.markup === "=") {
    state.renderInline(node, true);
    state.write("\n" + "=".repeat(Math.max(3, codePoints(text))));
  } else {
    state.write("# ");
    state.renderInline(node, false);
  }
  state.closeBlock(node);
}

const NODES: Record<string, NodeRule> = {
  doc: (state, node) => state.renderContent(node),
  paragraph(state, node, parent) {
    if (node.childCount === 0) {
      if (parent.type.name === "doc") {
        state.write("");
        state.closeBlock(node);
      }
      return;
    }
    state.renderInline(node);
    state.closeBlock(node);
  },
  heading,
  title,
  blockquote(state, node) {
    state.wrapBlock("> ", null, node, () => state.renderContent(node));
  },
  codeBlock,
  horizontalRule(state, node) {
    const markup = (node.attrs.markup as string | null) ?? "";
    state.write(ctx.hints && HR_SPELLING.test(markup) ? markup : "---");
    state.closeBlock(node);
  },
  bulletList: renderList,
  taskList: renderList,
  orderedList: renderList,
  listItem(state, node) {
    state.renderContent(node);
  },
  taskItem(state, node) {
    state.write(node.attrs.checked ? "[x] " : "[ ] ");
    state.renderContent(node);
  },
  hardBreak(state, node, parent, index) {
    if (isHeadingLike(parent)) {
      state.write(" ");
      return;
    }
    for (let i = index + 1; i < parent.childCount; i++) {
      if (parent.child(i).type !== node.type) {
        state.write(ctx.hints && node.attrs.markup === "  " ? "  \n" : "\\\n");
        return;
      }
    }
  },
  image(state, node) {
    const a = node.attrs;
    const alt = (a.alt as string | null) ?? "";
    const suffix = referenceSuffix(a, a.src as string, a.title as string | null, alt);
    // The alt reads back as plain text, so whatever would become markup inside the
    // brackets is escaped like running text; the alt of a shortcut or collapsed
    // reference is also its label and is written as it stands.
    const written = suffix === "" || suffix === "[]"
      ? alt
      : alt.split("\n").map((line, i) => escapeLine(line, { startOfLine: i > 0 })).join("\n");
    state.write("![");
    writeLines(state, written);
    state.out += "]";
    if (suffix != null) state.out += suffix;
    else state.out += "(" + destination(a.src as string, a.destStyle) + titlePart(a.title, a.titleStyle) + ")";
  },
  rawBlock(state, node) {
    writeLines(state, node.attrs.source as string);
    state.closeBlock(node);
  },
  rawInline(state, node) {
    writeLines(state, node.attrs.source as string);
  },
  table: renderTable,
  text: writeText,
};

function codeTicks(node: PMNode | null, open: boolean): string {
  const text = node?.isText ? node.text! : "";
  let longest = 0;
  for (const m of text.match(/`+/g) ?? []) longest = Math.max(longest, m.length);
  const ticks = "`".repeat(longest + 1);
  // A span of spaces only is kept as it is: padding it would read back as more spaces.
  const pad = !/^ +$/.test(text) && (text.includes("`") || (text.startsWith(" ") && text.endsWith(" ")));
  if (!pad) return ticks;
  return open ? ticks + " " : " " + ticks;
}

const MARKS = {
  italic: {
    open: (_s: State, mark: Mark) => (ctx.hints && mark.attrs.markup === "_" ? "_" : "*"),
    close: (_s: State, mark: Mark) => (ctx.hints && mark.attrs.markup === "_" ? "_" : "*"),
    mixable: true,
    expelEnclosingWhitespace: true,
  },
  bold: {
    open: (_s: State, mark: Mark) => (ctx.hints && mark.attrs.markup === "__" ? "__" : "**"),
    close: (_s: State, mark: Mark) => (ctx.hints && mark.attrs.markup === "__" ? "__" : "**"),
    mixable: true,
    expelEnclosingWhitespace: true,
  },
  strike: { open: "~~", close: "~~", mixable: true, expelEnclosingWhitespace: true },
  underline: { open: "<u>", close: "</u>", mixable: true },
  code: {
    open: (_s: State, _m: Mark, parent: PMNode, index: number) => codeTicks(parent.child(index), true),
    close: (_s: State, _m: Mark, parent: PMNode, index: number) => codeTicks(index > 0 ? parent.child(index - 1) : null, false),
    escape: false,
  },
  link: {
    open(_s: State, mark: Mark, parent: PMNode, index: number) {
      const markup = mark.attrs.markup as string | null;
      let form: "bare" | "angle" | "inline" = "inline";
      if (ctx.hints && markup === "autolink") form = angleAllowed(mark, parent, index) ? "angle" : "inline";
      else if (ctx.hints && markup === "linkify") form = bareAllowed(mark, parent, index) ? "bare" : "inline";
      else if (!ctx.hints || !markup) {
        if (bareAllowed(mark, parent, index)) form = "bare";
        else if (angleAllowed(mark, parent, index)) form = "angle";
      }
      linkForm = form;
      return form === "bare" ? "" : form === "angle" ? "<" : "[";
    },
    close(_s: State, mark: Mark, parent: PMNode, index: number) {
      const form = linkForm;
      linkForm = null;
      if (form === "bare") return "";
      if (form === "angle") return ">";
      const a = mark.attrs;
      const suffix = referenceSuffix(a, a.href, a.title, linkText(mark, parent, index));
      if (suffix != null) return "]" + suffix;
      return "](" + destination(a.href, a.destStyle) + titlePart(a.title, a.titleStyle) + ")";
    },
    mixable: true,
  },
};

// ---------------------------------------------------------------------------
// Entry points

export interface SerializeResult {
  text: string;
  sites: number;
}

export function serializeDocument(doc: PMNode, options: SerializeOptions = {}): SerializeResult {
  const savedCtx = ctx;
  const savedRoot = rootDoc;
  const savedLink = linkForm;
  ctx = freshContext(options);
  rootDoc = doc;
  linkForm = null;
  try {
    const state = new StateCtor(NODES, MARKS, {
      tightLists: true,
      hardBreakNodeName: "hardBreak",
      strict: false,
    });
    state.esc = (str: string, startOfLine = false) => escapeLine(str, { startOfLine });
    state.renderContent(doc);
    let text = state.out.replace(/\n+$/, "");
    if (!/\S/.test(text)) text = "";
    return { text, sites: ctx.site };
  } finally {
    ctx = savedCtx;
    rootDoc = savedRoot;
    linkForm = savedLink;
  }
}

export function canonicalMarkdown(doc: PMNode, references?: ReferenceMap): string {
  return serializeDocument(doc, { hints: false, escape: "all", references: references ?? new Map() }).text;
}

export function selectionMarkdown(doc: PMNode, from: number, to: number): string {
  const slice = doc.slice(from, to);
  let content = slice.content;
  // Inline content alone is wrapped in a paragraph so it is written as a block.
  if (content.childCount && content.firstChild!.isInline) {
    content = Fragment.from(doc.type.schema.nodes.paragraph!.create(null, content));
  }
  let piece: PMNode;
  try {
    piece = doc.type.create(null, content);
  } catch {
    piece = doc.type.schema.nodes.doc!.createAndFill(null, content) ?? doc;
  }
  return canonicalMarkdown(piece, collectReferences(doc));
}
