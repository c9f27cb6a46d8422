// Tidy spacing for mixed CJK and Latin text: one space between CJK and Latin,
// full-width punctuation inside CJK text, no spaces beside full-width
// punctuation. Code, links written as their address, bare addresses and spaces
// that separate differently emphasised text are never touched.
import { closeHistory } from "@tiptap/pm/history";
import type { Fragment, Mark, Node as PMNode } from "@tiptap/pm/model";
import type { EditorState, Transaction } from "@tiptap/pm/state";
import { Transform } from "@tiptap/pm/transform";
import { codePointAt, isTidyCjk, isTidyLatin } from "./classes.ts";

interface Cell {
  ch: string;
  /** UTF-16 offset of the original character in its segment; null for an inserted one. */
  orig: number | null;
  origCh: string;
  /** Fixed group id, or -1 when free. */
  group: number;
  kept: boolean;
  marks: readonly Mark[];
}

const FULL_WIDTH = new Set([..."，。、；：！？（）《》〈〉【】「」『』〔〕〖〗～"]);
const FULL_WIDTH_CLOSE = new Set([..."）》〉】」』〕〗"]);
const QUOTE_LIKE = new Set([..."“”‘’…—"]);
const HALF_TO_FULL: Record<string, string> = { ",": "，", ";": "；", ":": "：", "!": "！", "?": "？" };
const EMPHASIS = ["bold", "italic", "strike"];

const isCjk = (ch: string) => isTidyCjk(ch, 0, codePointAt(ch, 0));
const isLatin = (ch: string) => isTidyLatin(ch, 0, codePointAt(ch, 0));
const isAsciiDigit = (ch: string) => ch >= "0" && ch <= "9" && ch.length === 1;

const emphasisOf = (marks: readonly Mark[]) =>
  EMPHASIS.filter((name) => marks.some((mark) => mark.type.name === name)).join(",");

const ADDRESS = /(?:https?:\/\/|ftp:\/\/|file:\/\/|mailto:|www\.)[\x21-\x7e]*|[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)+/gi;
const PREFIX_ONLY = /^(?:https?:\/\/|ftp:\/\/|file:\/\/|mailto:|www\.)$/i;

function trimAddress(address: string): string {
  let text = address;
  for (;;) {
    const last = text.at(-1);
    if (last === undefined || !".,;:!?'\")]>".includes(last)) return text;
    if (last === ")") {
      let depth = 0;
      for (const char of text.slice(0, -1)) {
        if (char === "(") depth += 1;
        else if (char === ")") depth = Math.max(0, depth - 1);
      }
      if (depth > 0) return text;
    }
    text = text.slice(0, -1);
  }
}

class Segment {
  cells: Cell[] = [];
  private groups = 0;

  constructor(readonly start: number) {}

  push(text: string, marks: readonly Mark[], offset: number): void {
    for (let index = 0; index < text.length;) {
      const cp = codePointAt(text, index);
      const ch = String.fromCodePoint(cp);
      this.cells.push({ ch, orig: offset + index, origCh: ch, group: -1, kept: false, marks });
      index += ch.length;
    }
  }

  private newGroup(): number {
    this.groups += 1;
    return this.groups;
  }

  /** Code spans, links that show their own address and bare addresses become fixed groups. */
  markFixed(): void {
    const cells = this.cells;
    for (let index = 0; index < cells.length;) {
      if (!cells[index]!.marks.some((mark) => mark.type.name === "code")) {
        index += 1;
        continue;
      }
      const group = this.newGroup();
      while (index < cells.length && cells[index]!.marks.some((mark) => mark.type.name === "code")) {
        cells[index]!.group = group;
        index += 1;
      }
    }
    for (let index = 0; index < cells.length;) {
      const link = cells[index]!.marks.find((mark) => mark.type.name === "link");
      if (!link) {
        index += 1;
        continue;
      }
      let end = index;
      while (end < cells.length && link.isInSet(cells[end]!.marks)) end += 1;
      const text = cells.slice(index, end).map((cell) => cell.ch).join("");
      const href = String(link.attrs.href ?? "");
      if (text === href || `mailto:${text}` === href) {
        const group = this.newGroup();
        for (let at = index; at < end; at += 1) cells[at]!.group = group;
      }
      index = end;
    }
  }

  /** Spaces between differently emphasised text stay as they are. */
  markKeptSpaces(): void {
    const cells = this.cells;
    for (let index = 1; index < cells.length; index += 1) {
      if (cells[index]!.ch !== " ") continue;
      let end = index;
      while (end < cells.length && cells[end]!.ch === " ") end += 1;
      if (end < cells.length) {
        const emphases = new Set(cells.slice(index - 1, end + 1).map((cell) => emphasisOf(cell.marks)));
        if (emphases.size > 1) for (let at = index; at < end; at += 1) cells[at]!.kept = true;
      }
      index = end;
    }
  }

  markAddresses(): void {
    const cells = this.cells;
    const text = cells.map((cell) => cell.ch).join("");
    const cellAt: number[] = [];
    cells.forEach((cell, index) => {
      for (let unit = 0; unit < cell.ch.length; unit += 1) cellAt.push(index);
    });
    for (const match of text.matchAll(ADDRESS)) {
      const address = trimAddress(match[0]);
      if (address === "" || PREFIX_ONLY.test(address)) continue;
      const first = cellAt[match.index]!;
      const last = cellAt[match.index + address.length - 1]!;
      let fixed = false;
      for (let at = first; at <= last; at += 1) if (cells[at]!.group >= 0) fixed = true;
      if (fixed) continue;
      const group = this.newGroup();
      for (let at = first; at <= last; at += 1) cells[at]!.group = group;
      if (first > 0) cells[first - 1]!.kept = true;
      if (last + 1 < cells.length) cells[last + 1]!.kept = true;
    }
  }

  private free(index: number): boolean {
    return this.cells[index]!.group < 0;
  }

  private freeSpace(index: number): boolean {
    const cell = this.cells[index]!;
    return cell.group < 0 && cell.ch === " ";
  }

  private before(index: number): number {
    let at = index - 1;
    while (at >= 0 && this.freeSpace(at)) at -= 1;
    return at;
  }

  private after(index: number): number {
    let at = index + 1;
    while (at < this.cells.length && this.freeSpace(at)) at += 1;
    return at;
  }

  private edgeOr(index: number, test: (ch: string) => boolean): boolean {
    return index < 0 || index >= this.cells.length || test(this.cells[index]!.ch);
  }

  private is(index: number, test: (ch: string) => boolean): boolean {
    return index >= 0 && index < this.cells.length && test(this.cells[index]!.ch);
  }

  private replace(index: number, ch: string): boolean {
    const cell = this.cells[index]!;
    if (cell.ch === ch) return false;
    cell.ch = ch;
    return true;
  }

  bracketRule(): boolean {
    const cells = this.cells;
    const pairs: [number, number, string, string][] = [];
    const open: number[] = [];
    const quotes: number[] = [];
    cells.forEach((cell, index) => {
      if (!this.free(index)) return;
      if (cell.ch === "(") open.push(index);
      else if (cell.ch === ")" && open.length > 0) pairs.push([open.pop()!, index, "（", "）"]);
      else if (cell.ch === "\"") quotes.push(index);
    });
    for (let at = 0; at + 1 < quotes.length; at += 2) pairs.push([quotes[at]!, quotes[at + 1]!, "“", "”"]);
    let changed = false;
    const compatible = (ch: string) => isCjk(ch) || FULL_WIDTH.has(ch);
    for (const [first, last, opening, closing] of pairs) {
      if (cells[first]!.kept || cells[last]!.kept) continue;
      const outerBefore = this.before(first);
      const outerAfter = this.after(last);
      if (!this.edgeOr(outerBefore, compatible) || !this.edgeOr(outerAfter, compatible)) continue;
      const inner = cells.slice(first + 1, last);
      if (!inner.some((cell) => cell.ch !== " ")) continue;
      if (!inner.some((cell) => isCjk(cell.ch)) && !this.is(outerBefore, isCjk) && !this.is(outerAfter, isCjk)) continue;
      changed = this.replace(first, opening) || changed;
      changed = this.replace(last, closing) || changed;
    }
    return changed;
  }

  punctuationRule(): boolean {
    const cells = this.cells;
    const cjkBefore = (index: number) => this.is(this.before(index), (ch) => isCjk(ch) || FULL_WIDTH_CLOSE.has(ch));
    let changed = false;
    for (let index = 0; index < cells.length;) {
      const cell = cells[index]!;
      if (this.free(index) && cell.ch in HALF_TO_FULL) {
        let end = index;
        while (end < cells.length && this.free(end) && cells[end]!.ch in HALF_TO_FULL) end += 1;
        if (!cells.slice(index, end).some((run) => run.kept) && cjkBefore(index)) {
          for (let at = index; at < end; at += 1) changed = this.replace(at, HALF_TO_FULL[cells[at]!.ch]!) || changed;
        }
        index = end;
        continue;
      }
      if (this.free(index) && cell.ch === "." && !cell.kept && cells[index - 1]?.ch !== "." && cells[index + 1]?.ch !== "."
        && cjkBefore(index)) {
        const next = cells[index + 1]?.ch;
        if (next === undefined || next === " " || isCjk(next) || FULL_WIDTH.has(next)) changed = this.replace(index, "。") || changed;
      }
      index += 1;
    }
    return changed;
  }

  spaceRemoval(): void {
    const cells = this.cells;
    for (let end = cells.length - 1; end > 0; end -= 1) {
      if (!this.freeSpace(end)) continue;
      let start = end;
      while (start > 0 && this.freeSpace(start - 1)) start -= 1;
      const runEnd = end + 1;
      if (start > 0 && runEnd < cells.length && !cells.slice(start, runEnd).some((cell) => cell.kept)) {
        const left = cells[start - 1]!.ch;
        const right = cells[runEnd]!.ch;
        const cjkOrFull = (ch: string) => isCjk(ch) || FULL_WIDTH.has(ch);
        if (FULL_WIDTH.has(left) || FULL_WIDTH.has(right)
          || (QUOTE_LIKE.has(left) && cjkOrFull(right)) || (QUOTE_LIKE.has(right) && cjkOrFull(left))) {
          cells.splice(start, runEnd - start);
        }
      }
      end = start;
    }
  }

  spaceAddition(): void {
    const cells = this.cells;
    const latinAt = (index: number) => {
      const ch = cells[index]!.ch;
      return isLatin(ch) || ((ch === "%" || ch === "‰") && index > 0 && isAsciiDigit(cells[index - 1]!.ch));
    };
    let index = cells.length - 1;
    while (index > 0) {
      if (this.freeSpace(index)) {
        index -= 1;
        continue;
      }
      const previous = this.before(index);
      if (previous < 0) break;
      const here = cells[index]!;
      const there = cells[previous]!;
      if ((isCjk(here.ch) && latinAt(previous)) || (latinAt(index) && isCjk(there.ch))) {
        const spaces = index - previous - 1;
        if (spaces === 0) {
          if (!(here.group >= 0 && here.group === there.group)) {
            const marks = here.marks.filter((mark) => mark.isInSet(there.marks));
            cells.splice(index, 0, { ch: " ", orig: null, origCh: "", group: -1, kept: false, marks });
          }
        } else if (spaces >= 2 && !cells.slice(previous + 1, index).some((cell) => cell.kept)) {
          cells.splice(previous + 2, spaces - 1);
        }
      }
      index = previous;
    }
  }
}

type Edit =
  | { kind: "insert"; pos: number; marks: readonly Mark[] }
  | { kind: "delete"; from: number; to: number }
  | { kind: "replace"; from: number; to: number; text: string; marks: readonly Mark[] };

function segmentEdits(segment: Segment, original: Cell[]): Edit[] {
  const edits: Edit[] = [];
  const present = new Set<number>();
  let previousEnd = segment.start;
  for (const cell of segment.cells) {
    if (cell.orig === null) {
      edits.push({ kind: "insert", pos: previousEnd, marks: cell.marks });
      continue;
    }
    present.add(cell.orig);
    const from = segment.start + cell.orig;
    previousEnd = from + cell.origCh.length;
    if (cell.ch !== cell.origCh) edits.push({ kind: "replace", from, to: previousEnd, text: cell.ch, marks: cell.marks });
  }
  for (const cell of original) {
    if (!present.has(cell.orig!)) {
      const from = segment.start + cell.orig!;
      edits.push({ kind: "delete", from, to: from + cell.origCh.length });
    }
  }
  return edits;
}

function tidySegment(segment: Segment): Edit[] {
  if (segment.cells.length === 0) return [];
  const original = [...segment.cells];
  segment.markFixed();
  segment.markKeptSpaces();
  segment.markAddresses();
  for (let pass = 0; pass < 8; pass += 1) {
    const brackets = segment.bracketRule();
    const punctuation = segment.punctuationRule();
    if (!brackets && !punctuation) break;
  }
  segment.spaceRemoval();
  segment.spaceAddition();
  return segmentEdits(segment, original);
}

function textblockEdits(block: PMNode, contentStart: number): Edit[] {
  const edits: Edit[] = [];
  let segment: Segment | null = null;
  block.forEach((child, offset) => {
    if (child.isText) {
      segment ??= new Segment(contentStart + offset);
      segment.push(child.text ?? "", child.marks, contentStart + offset - segment.start);
      return;
    }
    if (segment) edits.push(...tidySegment(segment));
    segment = null;
  });
  if (segment) edits.push(...tidySegment(segment));
  return edits;
}

const editStart = (edit: Edit) => (edit.kind === "insert" ? edit.pos : edit.from);

/** The block's content with the edits applied (positions relative to the block's content). */
function editedContent(block: PMNode, edits: Edit[], contentStart: number): Fragment {
  // Last to first; at one position the character's own change goes before a space inserted in front of it.
  edits.sort((a, b) => editStart(b) - editStart(a) || (a.kind === "insert" ? 1 : 0) - (b.kind === "insert" ? 1 : 0));
  const schema = block.type.schema;
  // A transform over the block alone counts positions from the start of the block's content.
  const transform = new Transform(block);
  const at = (pos: number) => pos - contentStart;
  for (const edit of edits) {
    if (edit.kind === "insert") transform.insert(at(edit.pos), schema.text(" ", edit.marks));
    else if (edit.kind === "delete") transform.delete(at(edit.from), at(edit.to));
    else transform.replaceWith(at(edit.from), at(edit.to), schema.text(edit.text, edit.marks));
  }
  return transform.doc.content;
}

/**
 * The transaction that tidies `range` (the whole document when absent), closed as
 * its own undo step, or null when nothing would change.
 */
export function tidySpacing(state: EditorState, range?: { from: number; to: number }): Transaction | null {
  const from = range ? Math.max(0, Math.min(range.from, range.to)) : 0;
  const to = range ? Math.min(state.doc.content.size, Math.max(range.from, range.to)) : state.doc.content.size;
  // One replacement per changed block keeps a long note's tidy linear.
  const blocks: { start: number; end: number; content: Fragment }[] = [];
  state.doc.nodesBetween(from, to, (node, pos) => {
    const name = node.type.name;
    if (name === "table" || name === "codeBlock" || name === "rawBlock") return false;
    if (!node.isTextblock) return true;
    const start = pos + 1;
    const edits = textblockEdits(node, start).filter((edit) =>
      edit.kind === "insert" ? edit.pos >= from && edit.pos <= to : edit.from >= from && edit.to <= to);
    if (edits.length > 0) blocks.push({ start, end: start + node.content.size, content: editedContent(node, edits, start) });
    return false;
  });
  if (blocks.length === 0) return null;
  const tr = state.tr;
  for (const block of blocks.reverse()) tr.replaceWith(block.start, block.end, block.content);
  return closeHistory(tr);
}
