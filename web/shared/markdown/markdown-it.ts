// markdown-it configured for notes: addresses kept byte for byte, escapes and entities as
// their own tokens, and rules that keep what the editor cannot show as verbatim source.

import MarkdownIt from "markdown-it";
import type StateBlock from "markdown-it/lib/rules_block/state_block.mjs";
import type StateCore from "markdown-it/lib/rules_core/state_core.mjs";
import type StateInline from "markdown-it/lib/rules_inline/state_inline.mjs";
import type Token from "markdown-it/lib/token.mjs";

export type TablesMode = "raw" | "tokens" | undefined;

export interface MarkdownItOptions {
  tables?: TablesMode;
}

type BlockRule = (state: StateBlock, startLine: number, endLine: number, silent: boolean) => boolean;
type InlineRule = (state: StateInline, silent: boolean) => boolean;
export type CoreRule = (state: StateCore) => void;

/** A ruler's rules in their order, which markdown-it keeps in a list it does not type. */
export function rulesOf<Fn>(ruler: unknown): { name: string; enabled: boolean; fn: Fn }[] {
  return (ruler as { __rules__: { name: string; enabled: boolean; fn: Fn }[] }).__rules__;
}

function lineText(state: StateBlock, line: number): string {
  return state.src.slice(state.bMarks[line]! + state.tShift[line]!, state.eMarks[line]!);
}

function sourceLines(state: StateBlock, begin: number, end: number): string {
  const text = state.getLines(begin, end, state.blkIndent, false);
  return text.endsWith("\n") ? text.slice(0, -1) : text;
}

function pushRaw(state: StateBlock, kind: string, begin: number, end: number): void {
  const token = state.push("raw_block", "", 0);
  token.block = true;
  token.map = [begin, end];
  token.info = kind;
  token.content = sourceLines(state, begin, end);
}

// markdown-it stops at its nesting limit and drops whatever lies deeper (a note of 200
// nested quotes would lose its text on the first save of that block). Just above the
// limit the rest of the container is kept as written, in one raw block.
function tooDeep(state: StateBlock, startLine: number, endLine: number, silent: boolean): boolean {
  const limit = (state.md.options as { maxNesting?: number }).maxNesting ?? 100;
  if (silent || state.level < limit - 2) return false;
  pushRaw(state, "html", startLine, endLine);
  state.line = endLine;
  return true;
}

// Runs the rule; on success its tokens give way to one raw block of `kind`.
function rawWrapper(original: BlockRule, kind: string): BlockRule {
  return (state, startLine, endLine, silent) => {
    if (silent) return original(state, startLine, endLine, silent);
    const mark = state.tokens.length;
    if (!original(state, startLine, endLine, false)) return false;
    state.tokens.length = mark;
    pushRaw(state, kind, startLine, state.line);
    return true;
  };
}

export function countTableCells(line: string): number {
  const segments: string[] = [];
  let current = "";
  for (let i = 0; i < line.length; i++) {
    const ch = line[i]!;
    if (ch === "|" && (i === 0 || line[i - 1] !== "\\")) {
      segments.push(current);
      current = "";
    } else {
      current += ch;
    }
  }
  segments.push(current);
  let count = segments.length;
  if (segments[0]!.trim() === "") count--;
  if (segments.length > 1 && segments[segments.length - 1]!.trim() === "") count--;
  return Math.max(count, 0);
}

// A table whose body rows are wider than its header cannot be shown as a grid without
// losing cells, so it stays verbatim.
function guardedTable(original: BlockRule): BlockRule {
  return (state, startLine, endLine, silent) => {
    if (silent) return original(state, startLine, endLine, silent);
    const mark = state.tokens.length;
    if (!original(state, startLine, endLine, false)) return false;
    let header = 0;
    for (let i = mark; i < state.tokens.length; i++) {
      const t = state.tokens[i]!;
      if (t.type === "th_open") header++;
      if (t.type === "thead_close") break;
    }
    const end = state.line;
    for (let line = startLine + 2; line < end; line++) {
      const text = lineText(state, line).trim();
      if (text && countTableCells(text) > header) {
        state.tokens.length = mark;
        pushRaw(state, "table", startLine, end);
        return true;
      }
    }
    return true;
  };
}

const mathBlock: BlockRule = (state, startLine, endLine, silent) => {
  if (state.sCount[startLine]! - state.blkIndent >= 4) return false;
  const first = lineText(state, startLine);
  if (!first.startsWith("$$")) return false;
  const rest = first.slice(2).trim();
  let closing = -1;
  if (rest.length >= 2 && rest.endsWith("$$")) {
    closing = startLine;
  } else {
    for (let line = startLine + 1; line < endLine; line++) {
      const text = lineText(state, line);
      const blank = state.bMarks[line]! + state.tShift[line]! >= state.eMarks[line]!;
      if (!blank && state.sCount[line]! < state.blkIndent) break;
      if (text.trim().endsWith("$$")) {
        closing = line;
        break;
      }
    }
  }
  if (closing < 0) return false;
  if (silent) return true;
  state.line = closing + 1;
  pushRaw(state, "math", startLine, closing + 1);
  return true;
};

const mathInline: InlineRule = (state, silent) => {
  const src = state.src;
  const start = state.pos;
  const max = state.posMax;
  if (src.charCodeAt(start) !== 0x24) return false;
  let end: number;
  if (src.startsWith("$$", start)) {
    const close = src.indexOf("$$", start + 2);
    if (close < 0 || close === start + 2 || close + 2 > max) return false;
    end = close + 2;
  } else {
    const next = src[start + 1];
    if (start + 1 >= max || next === " " || next === "\t" || next === "\n" || next === "$") return false;
    end = -1;
    for (let i = start + 2; i < max; i++) {
      if (src.charCodeAt(i) !== 0x24) continue;
      const before = src[i - 1];
      if (before === "\\" || before === " " || before === "\t" || before === "\n") continue;
      const after = src.charCodeAt(i + 1);
      if (i + 1 < max && after >= 0x30 && after <= 0x39) continue;
      end = i + 1;
      break;
    }
    if (end < 0) return false;
  }
  if (!silent) {
    const token = state.push("raw_inline", "", 0);
    token.info = "math";
    token.content = src.slice(start, end);
  }
  state.pos = end;
  return true;
};

function hardBreakSpelling(original: InlineRule, markup: string): InlineRule {
  return (state, silent) => {
    const mark = state.tokens.length;
    if (!original(state, silent)) return false;
    if (!silent) {
      for (let i = mark; i < state.tokens.length; i++) {
        const t = state.tokens[i]!;
        if (t.type === "hardbreak") t.markup = markup;
      }
    }
    return true;
  };
}

export interface RefHints {
  refStyle: "full" | "collapsed" | "shortcut" | null;
  refLabel: string | null;
  destStyle: "angle" | null;
  titleStyle: string | null;
}

function isWs(ch: string | undefined): boolean {
  return ch === " " || ch === "\t" || ch === "\n";
}

function refHints(state: StateInline, start: number, end: number, image: boolean): RefHints | null {
  const src = state.src;
  const bracket = image ? start + 1 : start;
  const savedMax = state.posMax;
  state.posMax = end;
  const labelEnd = state.md.helpers.parseLinkLabel(state, bracket, !image);
  state.posMax = savedMax;
  if (labelEnd < 0) return null;
  const text = src.slice(bracket + 1, labelEnd);
  const after = labelEnd + 1;
  const hints: RefHints = { refStyle: null, refLabel: null, destStyle: null, titleStyle: null };
  if (after < end && src[after] === "(") {
    let p = after + 1;
    while (p < end && isWs(src[p])) p++;
    if (src[p] === "<") hints.destStyle = "angle";
    const dest = state.md.helpers.parseLinkDestination(src, p, end);
    if (dest.ok) {
      let q = dest.pos;
      if (isWs(src[q])) {
        while (q < end && isWs(src[q])) q++;
        const ch = src[q];
        if (ch === '"' || ch === "'" || ch === "(") hints.titleStyle = ch;
      }
    }
    return hints;
  }
  if (after < end && src[after] === "[") {
    let p = after + 1;
    while (p < end && src[p] !== "]") p += src[p] === "\\" ? 2 : 1;
    const label = src.slice(after + 1, Math.min(p, end));
    if (label) {
      hints.refStyle = "full";
      hints.refLabel = label;
    } else {
      hints.refStyle = "collapsed";
      hints.refLabel = text;
    }
    return hints;
  }
  hints.refStyle = "shortcut";
  hints.refLabel = text;
  return hints;
}

function referenceHints(original: InlineRule, image: boolean): InlineRule {
  return (state, silent) => {
    const mark = state.tokens.length;
    const start = state.pos;
    if (!original(state, silent)) return false;
    if (silent) return true;
    // A link without text has nothing to carry a link mark in the editor; it is kept as
    // its source so that saving never drops it.
    const last = state.tokens.length;
    if (!image && last >= mark + 2 && state.tokens[last - 2]!.type === "link_open" && state.tokens[last - 1]!.type === "link_close") {
      state.tokens.length = last - 2;
      const raw = state.push("raw_inline", "", 0);
      raw.info = "html";
      raw.content = state.src.slice(start, state.pos);
      return true;
    }
    const want = image ? "image" : "link_open";
    let token: Token | undefined;
    for (let i = mark; i < state.tokens.length; i++) {
      if (state.tokens[i]!.type === want) {
        token = state.tokens[i];
        break;
      }
    }
    if (token) {
      const hints = refHints(state, start, state.pos, image);
      if (hints) token.meta = { ...(token.meta ?? {}), ...hints };
    }
    return true;
  };
}

// markdown-it turns every line ending into "\n" and NUL into U+FFFD by replacing them all,
// which copies the whole text also where there is nothing to replace (a note is read with
// line feeds only): the copy is made only where one of them occurs.
function normalizeWhenNeeded(original: CoreRule): CoreRule {
  return (state) => {
    if (state.src.indexOf("\r") < 0 && state.src.indexOf("\0") < 0) return;
    original(state);
  };
}

// Without the fuzzy guesses a link is found only where a scheme's name occurs ("https:",
// "//"...), so a text holding none of the names' last characters has none, and the
// linkifier's own tests (a long Unicode pattern run on every text) need not run on it.
function linkifyPrefilter(md: MarkdownIt): void {
  const linkify = md.linkify as unknown as {
    __compiled__: Record<string, unknown>;
    __opts__: { fuzzyLink: boolean; fuzzyEmail: boolean };
    pretest(text: string): boolean;
    test(text: string): boolean;
  };
  if (linkify.__opts__.fuzzyLink || linkify.__opts__.fuzzyEmail) return;
  const names = Object.keys(linkify.__compiled__).filter((name) => name && linkify.__compiled__[name]);
  const lasts = [...new Set(names.map((name) => name[name.length - 1]!))];
  if (!lasts.length || lasts.some((c) => c.toLowerCase() !== c.toUpperCase())) return;
  const mayLink = (text: string) => lasts.some((c) => text.includes(c));
  const { pretest, test } = linkify;
  linkify.pretest = (text) => mayLink(text) && pretest.call(linkify, text);
  linkify.test = (text) => mayLink(text) && test.call(linkify, text);
}

export function createMarkdownIt(options: MarkdownItOptions = {}): MarkdownIt {
  const md = new MarkdownIt("default", { html: true, linkify: true, typographer: false });
  md.linkify.set({ fuzzyLink: false, fuzzyEmail: false, fuzzyIP: false });
  linkifyPrefilter(md);
  const normalize = rulesOf<CoreRule>(md.core.ruler).find((r) => r.name === "normalize")!.fn;
  md.core.ruler.at("normalize", normalizeWhenNeeded(normalize));
  md.normalizeLink = (url: string) => url;
  md.normalizeLinkText = (text: string) => text;
  md.core.ruler.disable("text_join");

  const blockRules = rulesOf<BlockRule>(md.block.ruler);
  const ruleOf = (name: string) => blockRules.find((r) => r.name === name)!.fn;
  const inlineRules = rulesOf<InlineRule>(md.inline.ruler);
  const inlineOf = (name: string) => inlineRules.find((r) => r.name === name)!.fn;

  const table = ruleOf("table");
  if (options.tables === "raw") {
    md.block.ruler.at("table", rawWrapper(table, "table"), { alt: ["paragraph", "reference"] });
  } else if (options.tables !== "tokens") {
    md.block.ruler.at("table", guardedTable(table), { alt: ["paragraph", "reference"] });
  }
  md.block.ruler.at("reference", rawWrapper(ruleOf("reference"), "refdef"));
  md.block.ruler.before(blockRules[0]!.name, "too_deep", tooDeep, { alt: [] });
  // Display math never interrupts a paragraph: "$$" inside running text stays text.
  md.block.ruler.before("fence", "math_block", mathBlock, { alt: [] });
  md.inline.ruler.after("escape", "math_inline", mathInline);
  md.inline.ruler.at("newline", hardBreakSpelling(inlineOf("newline"), "  "));
  md.inline.ruler.at("escape", hardBreakSpelling(inlineOf("escape"), "\\"));
  md.inline.ruler.at("link", referenceHints(inlineOf("link"), false));
  md.inline.ruler.at("image", referenceHints(inlineOf("image"), true));
  return md;
}

let defaultInstance: MarkdownIt | null = null;

// Shared by the parser, the serialiser's escaper and the reference collector.
export function defaultMarkdownIt(): MarkdownIt {
  if (!defaultInstance) defaultInstance = createMarkdownIt();
  return defaultInstance;
}
