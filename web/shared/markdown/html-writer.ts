// The editor's document as the HTML element model: one writer per node and mark, as the
// Markdown serialiser has. Raw HTML the note holds is foreign input and passes the
// allow-list; everything else is written straight into the model.

import type { Mark, Node as PMNode } from "@tiptap/pm/model";
import {
  ALLOWED,
  DENIED,
  escapeAttr,
  escapeText,
  mergeTexts,
  SKIP_BLANK_IN,
  sanitizeFragment,
  trimPre,
  VOID,
  wrapInlineRuns,
  type HtmlElement,
  type HtmlModel,
  type HtmlNode,
  type HtmlText,
} from "./html-model.ts";
import { defaultMarkdownIt } from "./markdown-it.ts";
import { collectReferences, parseMarkdown, type ReferenceMap } from "./parse.ts";
import { emptyTitleWritten, flattenTitleText, headingHintNode } from "./serialize.ts";
import { normalizeLinkTarget } from "./text-rules.ts";

// Inline raw HTML waits as its source until its text block is read by the sanitiser.
interface RawHtml {
  type: "raw";
  html: string;
}
type Piece = HtmlText | RawHtml | InlineElement;
interface InlineElement extends Omit<HtmlElement, "children"> {
  children: Piece[];
}

interface Context {
  doc: PMNode;
  // The note's reference definitions, read when a table kept verbatim needs them.
  references: ReferenceMap | null;
}

const el = (tag: string, attrs: Record<string, string> = {}, children: Piece[] = []): InlineElement => ({
  type: "el",
  tag,
  attrs,
  children,
});
const block = (tag: string, attrs: Record<string, string> = {}, children: HtmlNode[] = []): HtmlElement => ({
  type: "el",
  tag,
  attrs,
  children,
});
const text = (t: string): HtmlText => ({ type: "text", text: t });

// ---------------------------------------------------------------------------
// Marks

type MarkWriter = (mark: Mark) => InlineElement | null;

const MARKS: Record<string, MarkWriter> = {
  bold: () => el("strong"),
  italic: () => el("em"),
  strike: () => el("s"),
  underline: () => el("u"),
  code: () => el("code"),
  link(mark) {
    // An address the link rule refuses leaves its text without a link.
    const href = normalizeLinkTarget((mark.attrs.href as string | null) ?? "");
    if (href === null) return null;
    const attrs: Record<string, string> = {};
    if (mark.attrs.title) attrs.title = mark.attrs.title as string;
    attrs.href = href;
    return el("a", attrs);
  },
};

// Marks over the same text nest in this order, outermost first; inline code holds only
// its text, so it is always innermost.
const NESTING = ["link", "italic", "bold", "strike", "underline", "code"];
const rank = (m: Mark) => {
  const i = NESTING.indexOf(m.type.name);
  return i < 0 ? NESTING.length : i;
};
const innermost = (m: Mark) => (m.type.name === "code" ? 1 : 0);

// ---------------------------------------------------------------------------
// Inline content

const LONE_U = /^<\/?u(?:\s[^>]*)?>$/i;

function decodeEntity(source: string): string {
  const utils = defaultMarkdownIt().utils;
  const numeric = /^&#(x[0-9a-f]{1,6}|[0-9]{1,7});$/i.exec(source);
  if (numeric) {
    const digits = numeric[1]!;
    const code = digits[0] === "x" || digits[0] === "X" ? parseInt(digits.slice(1), 16) : parseInt(digits, 10);
    return utils.isValidEntityCode(code) ? utils.fromCodePoint(code) : "\uFFFD";
  }
  return utils.unescapeAll(source);
}

type InlineWriter = (node: PMNode, out: Piece[]) => void;

const INLINE: Record<string, InlineWriter> = {
  text: (node, out) => out.push(text(node.text!)),
  // A line feed follows a break, as Markdown renderers write it.
  hardBreak: (_node, out) => out.push(el("br"), text("\n")),
  image(node, out) {
    const src = (node.attrs.src as string | null) ?? "";
    const attrs: Record<string, string> = {};
    if (node.attrs.title) attrs.title = node.attrs.title as string;
    if (src) attrs["data-qm-src"] = src;
    attrs.alt = (node.attrs.alt as string | null) ?? "";
    if (src.endsWith("#w50")) attrs["data-qm-width"] = "50";
    out.push(el("img", attrs));
  },
  rawInline(node, out) {
    const source = (node.attrs.source as string) ?? "";
    switch (node.attrs.kind) {
      case "math":
        out.push(el("code", { "data-qm-math": "" }, [text(source)]));
        break;
      case "entity":
        out.push(text(decodeEntity(source)));
        break;
      default:
        // A "<u>" without its partner underlines nothing.
        if (!LONE_U.test(source.trim())) out.push({ type: "raw", html: source });
    }
  },
};

// Mark elements nest the way the text reads: of the marks that begin at a node, the one
// that runs on longest opens first, so it holds the others.
function writeInline(parent: PMNode, out: Piece[], prefix = ""): void {
  const nodes: PMNode[] = [];
  parent.forEach((n) => nodes.push(n));
  // runEnds[i] maps each mark of node i to the index after the last node its run covers.
  const runEnds: Map<Mark, number>[] = new Array(nodes.length);
  for (let i = nodes.length - 1; i >= 0; i--) {
    const ends = new Map<Mark, number>();
    for (const m of nodes[i]!.marks) {
      let end = i + 1;
      for (const [next, e] of runEnds[i + 1] ?? []) if (next.eq(m)) end = e;
      ends.set(m, end);
    }
    runEnds[i] = ends;
  }
  const open: { mark: Mark; children: Piece[] }[] = [];
  const target = () => (open.length ? open[open.length - 1]!.children : out);
  if (prefix) out.push(text(prefix));
  nodes.forEach((node, i) => {
    let keep = 0;
    while (keep < open.length && open[keep]!.mark.isInSet(node.marks)) keep++;
    open.length = keep;
    const ends = runEnds[i]!;
    const starting = node.marks
      .filter((m) => !open.some((o) => o.mark.eq(m)))
      .sort((a, b) => innermost(a) - innermost(b) || ends.get(b)! - ends.get(a)! || rank(a) - rank(b));
    for (const mark of starting) {
      const element = MARKS[mark.type.name]?.(mark) ?? null;
      if (element) target().push(element);
      // A mark without an element (a refused link) lets its text through as it is.
      open.push({ mark, children: element ? element.children : target() });
    }
    const write = INLINE[node.type.name];
    if (write) write(node, target());
    else if (node.textContent) target().push(text(node.textContent));
  });
}

function hasRaw(pieces: Piece[]): boolean {
  return pieces.some((p) => p.type === "raw" || (p.type === "el" && hasRaw(p.children)));
}

// The written pieces as HTML text, every attribute kept, raw HTML as written. A code
// block's text gets back the final line feed the sanitiser takes off a `pre`.
function piecesHtml(pieces: readonly Piece[]): string {
  let out = "";
  for (const p of pieces) {
    if (p.type === "raw") out += p.html;
    else if (p.type === "text") out += escapeText(p.text);
    else {
      out += "<" + p.tag;
      for (const [name, value] of Object.entries(p.attrs)) out += ` ${name}="${escapeAttr(value)}"`;
      out += ">";
      if (VOID.has(p.tag)) continue;
      out += piecesHtml(p.children) + (codeText.has(p) ? "\n" : "") + `</${p.tag}>`;
    }
  }
  return out;
}

// The `code` elements of code blocks.
const codeText = new WeakSet<object>();

// Pieces without raw HTML are model nodes already.
function settled(pieces: Piece[]): HtmlNode[] {
  return pieces as HtmlNode[];
}

// A text block holding raw HTML is read by the sanitiser as a whole, so tags the note
// opens and closes around its text pair up as a browser pairs them. `tag` null writes
// the content alone into `parent` (a cell, or an item of a tight list).
function textblock(tag: string | null, node: PMNode, out: HtmlNode[], parent: string, prefix = ""): void {
  const inline: Piece[] = [];
  writeInline(node, inline, prefix);
  if (!hasRaw(inline)) {
    if (tag) out.push(block(tag, {}, settled(inline)));
    else out.push(...settled(inline));
  } else if (tag) out.push(...sanitizeFragment(`<${tag}>${piecesHtml(inline)}</${tag}>`, parent));
  else out.push(...sanitizeFragment(piecesHtml(inline), parent));
}

// ---------------------------------------------------------------------------
// Blocks

type BlockWriter = (node: PMNode, out: HtmlNode[], ctx: Context, parent: string) => void;

function blocks(node: PMNode, out: HtmlNode[], ctx: Context, parent: string): void {
  const children: PMNode[] = [];
  node.forEach((c) => children.push(c));
  for (let i = 0; i < children.length; i++) {
    const child = children[i]!;
    const open = isRawHtml(child) ? openElements(child.attrs.source as string, []) : [];
    if (!open.some((tag) => ALLOWED.has(tag) || DENIED.has(tag))) {
      writeBlock(child, out, ctx, parent);
      continue;
    }
    // An HTML block that leaves an element open holds the blocks after it until a later
    // HTML block closes it, as in a browser: they are read as one piece of HTML.
    let html = child.attrs.source + "\n";
    let stack = open;
    while (stack.length && ++i < children.length) {
      const next = children[i]!;
      if (isRawHtml(next)) {
        html += next.attrs.source + "\n";
        stack = openElements(next.attrs.source as string, stack);
      } else {
        const written: HtmlNode[] = [];
        writeBlock(next, written, ctx, parent);
        html += piecesHtml(written) + "\n";
      }
    }
    out.push(...rawHtml(html, parent));
  }
}

function isRawHtml(node: PMNode): boolean {
  return node.type.name === "rawBlock" && node.attrs.kind === "html";
}

function rawHtml(html: string, parent: string): HtmlNode[] {
  const model = sanitizeFragment(html, parent);
  trimPre(model);
  return model;
}

const VOID_HTML = new Set("area base br col embed hr img input link meta param source track wbr".split(" "));
const TAG = /<!--[\s\S]*?-->|<[?!][^>]*>|<(\/?)([A-Za-z][A-Za-z0-9-]*)(?:[^>"']|"[^"]*"|'[^']*')*?(\/?)>/g;

// The elements still open after `html`, given those open before it (a close tag also
// ends the elements opened inside it, as a browser ends them).
function openElements(html: string, before: string[]): string[] {
  const stack = [...before];
  for (const m of html.matchAll(TAG)) {
    const name = m[2]?.toLowerCase();
    if (!name) continue;
    if (m[1]) {
      const at = stack.lastIndexOf(name);
      if (at >= 0) stack.length = at;
    } else if (!m[3] && !VOID_HTML.has(name)) stack.push(name);
  }
  return stack;
}

function writeBlock(node: PMNode, out: HtmlNode[], ctx: Context, parent: string): void {
  const write = BLOCKS[node.type.name];
  if (write) write(node, out, ctx, parent);
  else if (node.isTextblock) textblock("p", node, out, parent);
  else blocks(node, out, ctx, parent);
}

// Items of a tight list show their paragraphs' text without a paragraph element; the
// line feed that parts that text from a block before or after it stays with the text.
function listItem(node: PMNode, li: HtmlElement, tight: boolean, ctx: Context, box: string): void {
  let afterBlock = false;
  node.forEach((child, _offset, index) => {
    const prefix = index === 0 ? box : "";
    if (tight && child.type.name === "paragraph") {
      if (afterBlock) li.children.push(text("\n"));
      textblock(null, child, li.children, "li", prefix);
      // Code and raw blocks start on the text's own line, every other block on the next.
      const next = index + 1 < node.childCount ? node.child(index + 1).type.name : null;
      if (next && next !== "codeBlock" && next !== "rawBlock") li.children.push(text("\n"));
      afterBlock = false;
      return;
    }
    if (child.type.name === "paragraph" && prefix) textblock("p", child, li.children, "li", prefix);
    else writeBlock(child, li.children, ctx, "li");
    afterBlock = true;
  });
}

function list(tag: "ul" | "ol", task: boolean): BlockWriter {
  return (node, out, ctx) => {
    const tight = node.attrs.tight !== false;
    const element = block(tag, task ? { "data-qm-task": "" } : {});
    if (tag === "ol") {
      // The first number as written: "0." starts at zero, which the list node cannot hold.
      const num = node.firstChild?.attrs.num as string | null | undefined;
      const start = num != null && /^\d+$/.test(num) ? Number(num) : Number(node.attrs.start ?? 1);
      if (start !== 1 && /^\d{1,4}$/.test(String(start))) element.attrs.start = String(start);
    }
    node.forEach((item) => {
      const li = block("li");
      let box = "";
      if (task) {
        const checked = item.attrs.checked === true;
        li.attrs["data-qm-task"] = checked ? "checked" : "open";
        box = checked ? "☑ " : "☐ ";
      }
      listItem(item, li, tight, ctx, box);
      element.children.push(li);
    });
    out.push(element);
  };
}

function row(node: PMNode): HtmlElement {
  const tr = block("tr");
  node.forEach((cell) => {
    const attrs: Record<string, string> = {};
    const align = cell.attrs.align as string | null;
    if (align === "left" || align === "center" || align === "right") attrs["data-qm-align"] = align;
    const tag = cell.type.name === "tableHeader" ? "th" : "td";
    const element = block(tag, attrs);
    cell.forEach((para) => textblock(null, para, element.children, tag));
    tr.children.push(element);
  });
  return tr;
}

function table(node: PMNode, out: HtmlNode[]): void {
  const element = block("table");
  const rows: PMNode[] = [];
  node.forEach((r) => rows.push(r));
  let body = rows;
  if (node.attrs.headerRow !== false && rows.length) {
    element.children.push(block("thead", {}, [row(rows[0]!)]));
    body = rows.slice(1);
  }
  if (body.length) element.children.push(block("tbody", {}, body.map(row)));
  out.push(element);
}

const BLOCKS: Record<string, BlockWriter> = {
  paragraph(node, out, _ctx, parent) {
    // Blank lines the note keeps between blocks are no paragraph of their own.
    if (node.childCount) textblock("p", node, out, parent);
  },
  heading: (node, out, _ctx, parent) => textblock(`h${Math.min(6, Math.max(1, Number(node.attrs.level) || 1))}`, node, out, parent),
  title(node, out, ctx, parent) {
    const written = node.textContent.replace(/[\r\n]+/g, " ").trim();
    const heading = headingHintNode(node);
    // The heading the title came from keeps its formatting while its text is unchanged.
    if (heading && flattenTitleText(heading) === written) textblock("h1", heading, out, parent);
    else if (written) out.push(block("h1", {}, [text(written)]));
    else if (emptyTitleWritten(ctx.doc, node)) out.push(block("h1"));
  },
  blockquote(node, out, ctx) {
    const element = block("blockquote");
    blocks(node, element.children, ctx, "blockquote");
    out.push(element);
  },
  codeBlock(node, out) {
    const code = block("code", {}, node.textContent ? [text(node.textContent)] : []);
    codeText.add(code);
    out.push(block("pre", {}, [code]));
  },
  horizontalRule: (_node, out) => out.push(block("hr")),
  bulletList: list("ul", false),
  orderedList: list("ol", false),
  taskList: list("ul", true),
  table: (node, out) => table(node, out),
  rawBlock(node, out, ctx, parent) {
    const source = (node.attrs.source as string) ?? "";
    switch (node.attrs.kind) {
      case "html":
        out.push(...rawHtml(source + "\n", parent));
        break;
      case "math":
        out.push(block("pre", { "data-qm-math": "" }, [block("code", { "data-qm-math": "" }, [text(source.replace(/\n+$/, ""))])]));
        break;
      case "table": {
        // A table wider than its header stays verbatim in the note; it shows, as the
        // editor shows it, as the table Markdown reads with the extra cells left out.
        ctx.references ??= collectReferences(ctx.doc);
        const { doc } = parseMarkdown(source, { tables: "tokens", references: ctx.references });
        blocks(doc, out, ctx, parent);
        break;
      }
      // Reference definitions are no content of their own.
    }
  },
};

// Whitespace between blocks is layout, not text: the allow-list drops it the same way.
function tidy(nodes: HtmlNode[], parent: string): HtmlNode[] {
  const out: HtmlNode[] = [];
  for (const n of nodes) {
    if (n.type === "text") {
      if (!n.text || (!/\S/.test(n.text) && SKIP_BLANK_IN.has(parent))) continue;
      out.push(n);
    } else {
      n.children = tidy(n.children, n.tag);
      out.push(n);
    }
  }
  return out;
}

export function documentToModel(doc: PMNode): HtmlModel {
  const ctx: Context = { doc, references: null };
  const out: HtmlNode[] = [];
  blocks(doc, out, ctx, "body");
  return wrapInlineRuns(tidy(mergeTexts(out), "body"));
}
