// Notes leave the application as HTML: Markdown is rendered, passed through a strict
// allow-list into a small element model, styled for its target and written out.

import type MarkdownIt from "markdown-it";
import type Token from "markdown-it/lib/token.mjs";
import { DOMSerializer } from "@tiptap/pm/model";
import { createMarkdownIt } from "./markdown-it.ts";
import { markTaskLists, pairUnderlines, parseFragment } from "./parse.ts";
import { stripFrontMatter } from "./front-matter.ts";
import { markdownSchemaOf } from "./schema.ts";
import { normalizeLinkTarget } from "./text-rules.ts";

export { stripFrontMatter };

export interface HtmlElement {
  type: "el";
  tag: string;
  attrs: Record<string, string>;
  children: HtmlNode[];
}
export interface HtmlText {
  type: "text";
  text: string;
}
export type HtmlNode = HtmlElement | HtmlText;
export type HtmlModel = HtmlNode[];

export type HtmlTarget = "paste" | "wechat" | "pdf" | "card" | "long";

export interface MarkdownToHtmlOptions {
  theme?: string;
  target: HtmlTarget;
  imageSrc?: (src: string) => string | null;
  lang?: string;
}

// The design system's prose resolver works on any element tree of this shape.
export interface StyleTreeElement {
  readonly tagName: string;
  readonly children: ArrayLike<StyleTreeElement>;
  getAttribute(name: string): string | null;
  setAttribute(name: string, value: string): void;
}
export type ProseStyleResolver = (
  tree: StyleTreeElement,
  options: { theme: "light"; target: HtmlTarget; zh: boolean },
) => string;

let proseStyles: ProseStyleResolver = () => "";

// The page binds the design system's `resolveProseStyles` here at start-up.
export function setProseStyleResolver(resolver: ProseStyleResolver): void {
  proseStyles = resolver;
}

// ---------------------------------------------------------------------------
// Allow-list

const ALLOWED = new Set(
  (
    "p br hr h1 h2 h3 h4 h5 h6 strong b em i s del u ins mark sub sup small code kbd samp var q cite abbr dfn " +
    "ruby rt rp span a img pre blockquote ul ol li dl dt dd figure figcaption table caption thead tbody tfoot tr th td"
  ).split(" "),
);

const DENIED = new Set(
  (
    "script style iframe frame frameset object embed applet param noscript noembed noframes template slot svg math " +
    "canvas audio video source track picture map area input button select textarea option optgroup datalist output " +
    "progress meter dialog link meta base title head xmp plaintext portal"
  ).split(" "),
);

export const BLOCK_TAGS = new Set(
  "p hr h1 h2 h3 h4 h5 h6 pre blockquote ul ol li dl dt dd figure figcaption table caption thead tbody tfoot tr th td".split(" "),
);

const SKIP_BLANK_IN = new Set(["body", "blockquote", "ul", "ol", "li", "dl", "table", "thead", "tbody", "tfoot", "tr", "figure"]);
const VOID = new Set(["br", "hr", "img", "col", "wbr"]);
const MARKERS = new Set(["data-qm-task", "data-qm-align", "data-qm-math", "data-qm-width"]);
const XHTML = "http://www.w3.org/1999/xhtml";

const LANG = /^[A-Za-z]{1,8}(?:-[A-Za-z0-9]{1,8})*$/;
const DIGITS = /^\d{1,4}$/;

// The kept attributes of an allowed element, or null when the element is unwrapped.
function keptAttributes(el: Element, tag: string): Record<string, string> | null {
  const attrs: Record<string, string> = {};
  const get = (name: string) => el.getAttribute(name);
  const lang = get("lang");
  if (lang !== null && LANG.test(lang)) attrs.lang = lang;
  const dir = get("dir")?.toLowerCase();
  if (dir === "ltr" || dir === "rtl" || dir === "auto") attrs.dir = dir;
  const title = get("title");
  if (title) attrs.title = title;
  switch (tag) {
    case "a": {
      const href = normalizeLinkTarget(get("href") ?? "");
      if (href === null) return null;
      attrs.href = href;
      break;
    }
    case "img": {
      const src = get("data-qm-src") || get("src");
      if (src) attrs["data-qm-src"] = src;
      attrs.alt = get("alt") ?? "";
      for (const n of ["width", "height"]) {
        const v = get(n);
        if (v !== null && DIGITS.test(v)) attrs[n] = v;
      }
      if (get("data-qm-width") === "50") attrs["data-qm-width"] = "50";
      break;
    }
    case "ol": {
      const v = get("start");
      if (v !== null && DIGITS.test(v)) attrs.start = v;
      break;
    }
    case "li": {
      const v = get("value");
      if (v !== null && DIGITS.test(v)) attrs.value = v;
      const task = get("data-qm-task");
      if (task === "open" || task === "checked") attrs["data-qm-task"] = task;
      break;
    }
    case "ul":
      if (el.hasAttribute("data-qm-task")) attrs["data-qm-task"] = "";
      break;
    case "th":
    case "td": {
      for (const n of ["colspan", "rowspan"]) {
        const v = get(n);
        if (v !== null && DIGITS.test(v)) attrs[n] = v;
      }
      const align = get("data-qm-align");
      if (align === "left" || align === "center" || align === "right") attrs["data-qm-align"] = align;
      break;
    }
    case "pre":
    case "code":
      if (el.hasAttribute("data-qm-math")) attrs["data-qm-math"] = "";
      break;
  }
  if (tag === "span" && Object.keys(attrs).length === 0) return null;
  return attrs;
}

function walk(parent: Node, allowedParent: string, out: HtmlNode[]): void {
  for (let child = parent.firstChild; child; child = child.nextSibling) {
    if (child.nodeType === 3) {
      const text = child.nodeValue ?? "";
      if (!text) continue;
      if (!/\S/.test(text) && SKIP_BLANK_IN.has(allowedParent)) continue;
      out.push({ type: "text", text });
      continue;
    }
    if (child.nodeType !== 1) continue;
    const el = child as Element;
    let tag = el.localName.toLowerCase();
    if (el.namespaceURI !== XHTML || DENIED.has(tag)) continue;
    if (tag === "strike") tag = "s";
    if (!ALLOWED.has(tag)) {
      walk(el, allowedParent, out);
      continue;
    }
    const attrs = keptAttributes(el, tag);
    if (attrs === null) {
      walk(el, allowedParent, out);
      continue;
    }
    const node: HtmlElement = { type: "el", tag, attrs, children: [] };
    if (!VOID.has(tag)) walk(el, tag, node.children);
    out.push(node);
  }
}

function mergeTexts(nodes: HtmlNode[]): HtmlNode[] {
  const out: HtmlNode[] = [];
  for (const n of nodes) {
    const last = out[out.length - 1];
    if (n.type === "text" && last && last.type === "text") last.text += n.text;
    else {
      if (n.type === "el") n.children = mergeTexts(n.children);
      out.push(n.type === "text" ? { ...n } : n);
    }
  }
  return out;
}

function isBlock(node: HtmlNode): boolean {
  return node.type === "el" && BLOCK_TAGS.has(node.tag);
}

function wrapInlineRuns(nodes: HtmlNode[]): HtmlNode[] {
  const out: HtmlNode[] = [];
  let run: HtmlNode[] = [];
  const flush = () => {
    if (run.some((n) => n.type === "el" || /\S/.test(n.text))) out.push({ type: "el", tag: "p", attrs: {}, children: run });
    run = [];
  };
  for (const n of nodes) {
    if (isBlock(n)) {
      flush();
      out.push(n);
    } else run.push(n);
  }
  flush();
  return out;
}

function parseHtmlBody(html: string): HTMLElement {
  const Parser = (globalThis as { DOMParser?: typeof DOMParser }).DOMParser;
  if (!Parser) throw new Error("sanitizeHtml needs a DOM");
  // A template-free document: scripts in it never run and pictures never load.
  const doc = new Parser().parseFromString(`<!doctype html><html><head></head><body>${html}</body></html>`, "text/html");
  return doc.body;
}

export function sanitizeHtml(html: string): HtmlModel {
  const body = parseHtmlBody(html);
  const out: HtmlNode[] = [];
  walk(body, "body", out);
  return wrapInlineRuns(mergeTexts(out));
}

// ---------------------------------------------------------------------------
// Markdown to the model

function escapeText(s: string): string {
  return s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

function escapeAttr(s: string): string {
  return escapeText(s).replace(/"/g, "&quot;");
}

let htmlMd: MarkdownIt | null = null;

function altText(children: Token[] | null): string {
  let text = "";
  for (const c of children ?? []) {
    if (c.type === "text" || c.type === "text_special" || c.type === "code_inline") text += c.content;
    else if (c.type === "softbreak" || c.type === "hardbreak") text += "\n";
    else if (c.type === "image") text += altText(c.children);
  }
  return text;
}

const LONE_U = /^<\/?u(?:\s[^>]*)?>$/i;

function htmlInstance(): MarkdownIt {
  if (htmlMd) return htmlMd;
  const md = createMarkdownIt({ tables: "tokens" });
  const rules = md.renderer.rules;
  rules.text_special = (tokens, idx) => escapeText(tokens[idx]!.content);
  rules.raw_block = (tokens, idx) => {
    const t = tokens[idx]!;
    if (t.info !== "math") return "";
    const source = escapeText(t.content.replace(/\n+$/, ""));
    return `<pre data-qm-math><code data-qm-math>${source}</code></pre>\n`;
  };
  rules.raw_inline = (tokens, idx) => {
    const t = tokens[idx]!;
    if (t.info === "math") return `<code data-qm-math>${escapeText(t.content)}</code>`;
    return escapeText(t.content);
  };
  rules.html_inline = (tokens, idx) => (LONE_U.test(tokens[idx]!.content.trim()) ? "" : tokens[idx]!.content);
  rules.underline_open = () => "<u>";
  rules.underline_close = () => "</u>";
  rules.image = (tokens, idx) => {
    const t = tokens[idx]!;
    const src = t.attrGet("src") ?? "";
    let out = `<img data-qm-src="${escapeAttr(src)}" alt="${escapeAttr(altText(t.children))}"`;
    const title = t.attrGet("title");
    if (title) out += ` title="${escapeAttr(title)}"`;
    if (src.endsWith("#w50")) out += ` data-qm-width="50"`;
    return out + ">";
  };
  htmlMd = md;
  return md;
}

function isBoldThroughout(children: Token[]): boolean {
  let depth = 0;
  let content = false;
  for (const c of children) {
    if (c.type === "strong_open") depth++;
    else if (c.type === "strong_close") depth--;
    else if (depth === 0) {
      if (c.type === "text" && !/\S/.test(c.content)) continue;
      return false;
    } else content = true;
  }
  return content;
}

function tableHeaders(tokens: Token[]): Token[] {
  const out: Token[] = [];
  for (let i = 0; i < tokens.length; i++) {
    const t = tokens[i]!;
    if (t.type !== "table_open") {
      out.push(t);
      continue;
    }
    let close = i;
    while (close < tokens.length && !(tokens[close]!.type === "table_close" && tokens[close]!.level === t.level)) close++;
    let table = tokens.slice(i, close + 1);
    const theadOpen = table.findIndex((x) => x.type === "thead_open");
    const theadClose = table.findIndex((x) => x.type === "thead_close");
    const bodyRows = table.filter((x) => x.type === "tr_open").length - (theadOpen >= 0 ? 1 : 0);
    if (theadOpen >= 0 && bodyRows >= 1) {
      const headerInlines = table.slice(theadOpen, theadClose).filter((x) => x.type === "inline");
      if (headerInlines.every((x) => !/\S/.test(x.content))) table = table.slice(0, theadOpen).concat(table.slice(theadClose + 1));
    }
    // First cells of body rows that are all bold become header cells.
    const firsts: { open: number; inline: Token; close: number }[] = [];
    let inThead = false;
    for (let k = 0; k < table.length; k++) {
      const x = table[k]!;
      if (x.type === "thead_open") inThead = true;
      if (x.type === "thead_close") inThead = false;
      if (x.type === "tr_open" && !inThead && table[k + 1]?.type === "td_open") {
        let c = k + 1;
        while (table[c]!.type !== "td_close") c++;
        firsts.push({ open: k + 1, inline: table[k + 2]!, close: c });
      }
    }
    const nonEmpty = firsts.filter((f) => /\S/.test(f.inline.content));
    if (nonEmpty.length && nonEmpty.every((f) => isBoldThroughout(f.inline.children ?? []))) {
      for (const f of firsts) {
        table[f.open]!.type = "th_open";
        table[f.open]!.tag = "th";
        table[f.close]!.type = "th_close";
        table[f.close]!.tag = "th";
        f.inline.children = (f.inline.children ?? []).filter((x) => x.type !== "strong_open" && x.type !== "strong_close");
      }
    }
    out.push(...table);
    i = close;
  }
  return out;
}

function renderTokens(text: string): string {
  const md = htmlInstance();
  const env = {};
  let tokens = md.parse(text, env);
  for (const t of tokens) if (t.type === "inline" && t.children) pairUnderlines(t.children);
  tokens = tableHeaders(tokens);
  markTaskLists(tokens);
  const TokenCtor = tokens[0]?.constructor as (new (type: string, tag: string, nesting: number) => Token) | undefined;
  for (let i = 0; i < tokens.length; i++) {
    const t = tokens[i]!;
    if (t.type === "task_list_open") t.attrSet("data-qm-task", "");
    if (t.type === "task_item_open") {
      const checked = t.attrGet("checked") === "true";
      t.attrs = [["data-qm-task", checked ? "checked" : "open"]];
      const inline = tokens.slice(i).find((x) => x.type === "inline");
      if (inline && TokenCtor) {
        const box = new TokenCtor("text", "", 0);
        box.content = checked ? "☑ " : "☐ ";
        inline.children = [box, ...(inline.children ?? [])];
      }
    }
    if (t.type === "th_open" || t.type === "td_open") {
      const m = /text-align:\s*(left|center|right)/.exec(t.attrGet("style") ?? "");
      t.attrs = m ? [["data-qm-align", m[1]!]] : null;
    }
  }
  return md.renderer.render(tokens, md.options, env);
}

function trimPre(nodes: HtmlNode[]): void {
  for (const n of nodes) {
    if (n.type !== "el") continue;
    if (n.tag === "pre") {
      const last = lastText(n);
      if (last && last.text.endsWith("\n")) last.text = last.text.slice(0, -1);
    } else trimPre(n.children);
  }
}

function lastText(el: HtmlElement): HtmlText | null {
  for (let i = el.children.length - 1; i >= 0; i--) {
    const c = el.children[i]!;
    if (c.type === "text") return c;
    const inner = lastText(c);
    if (inner) return inner;
  }
  return null;
}

export function markdownToModel(markdown: string): HtmlModel {
  const text = stripFrontMatter(markdown).replace(/\r\n?/g, "\n");
  const model = sanitizeHtml(renderTokens(text));
  trimPre(model);
  return model;
}

// ---------------------------------------------------------------------------
// Writing

export function serializeModel(model: HtmlModel): string {
  let out = "";
  for (const n of model) {
    if (n.type === "text") {
      out += escapeText(n.text);
      continue;
    }
    out += "<" + n.tag;
    for (const [name, value] of Object.entries(n.attrs)) {
      if (MARKERS.has(name) || name === "style") continue;
      out += ` ${name}="${escapeAttr(value)}"`;
    }
    if (n.attrs.style !== undefined) out += ` style="${escapeAttr(n.attrs.style)}"`;
    out += ">";
    if (VOID.has(n.tag)) continue;
    out += serializeModel(n.children) + `</${n.tag}>`;
  }
  return out;
}

class StyleNode implements StyleTreeElement {
  readonly children: StyleNode[];
  constructor(private readonly el: HtmlElement) {
    this.children = el.children.filter((c): c is HtmlElement => c.type === "el").map((c) => new StyleNode(c));
  }
  get tagName(): string {
    return this.el.tag.toUpperCase();
  }
  getAttribute(name: string): string | null {
    return this.el.attrs[name] ?? null;
  }
  setAttribute(name: string, value: string): void {
    this.el.attrs[name] = value;
  }
}

export function guessLanguage(text: string): string {
  const han = (text.match(/\p{Script=Han}/gu) ?? []).length;
  const latin = (text.match(/[A-Za-z]/g) ?? []).length;
  return han >= 1 && han * 3 >= latin ? "zh" : "en";
}

function resolvePictures(nodes: HtmlModel, imageSrc: (src: string) => string | null): HtmlModel {
  const out: HtmlModel = [];
  for (const n of nodes) {
    if (n.type === "el" && n.tag === "img") {
      const src = n.attrs["data-qm-src"];
      const url = src !== undefined ? imageSrc(src) : null;
      if (url) {
        const attrs: Record<string, string> = {};
        for (const [k, v] of Object.entries(n.attrs)) {
          if (k === "data-qm-src") attrs.src = url;
          else attrs[k] = v;
        }
        out.push({ ...n, attrs });
      } else if (n.attrs.alt) out.push({ type: "text", text: n.attrs.alt });
      continue;
    }
    if (n.type === "el") n.children = resolvePictures(n.children, imageSrc);
    out.push(n);
  }
  return mergeTexts(out);
}

export function markdownToHtml(markdown: string, options: MarkdownToHtmlOptions): { html: string; text: string } {
  let model = markdownToModel(markdown);
  const text = modelToPlainText(model);
  if (options.target === "pdf" || options.target === "card" || options.target === "long") {
    model = resolvePictures(model, options.imageSrc ?? (() => null));
  }
  const lang = options.lang ?? guessLanguage(text);
  const root: HtmlElement = { type: "el", tag: "div", attrs: { lang }, children: model };
  const style = proseStyles(new StyleNode(root), { theme: "light", target: options.target, zh: lang === "zh" });
  const html =
    "<!doctype html>\n" +
    `<html lang="${escapeAttr(lang)}"><head><meta charset="utf-8">` +
    `<meta http-equiv="Content-Type" content="text/html; charset=utf-8"></head>` +
    `<body><div lang="${escapeAttr(lang)}" style="${escapeAttr(style)}">${serializeModel(model)}</div></body></html>`;
  return { html, text };
}

// ---------------------------------------------------------------------------
// Plain-text flavour

function inlineText(nodes: HtmlNode[], inPre: boolean): string {
  let out = "";
  let afterBr = false;
  for (const n of nodes) {
    if (n.type === "text") {
      let t = n.text;
      if (!inPre) t = t.replace(/[ \t]*\n[ \t]*/g, "\n");
      if (afterBr && t.startsWith("\n")) t = t.slice(1);
      out += t;
      afterBr = false;
      continue;
    }
    afterBr = false;
    switch (n.tag) {
      case "br":
        out += "\n";
        afterBr = true;
        break;
      case "img":
        out += n.attrs.alt ?? "";
        break;
      case "rt":
      case "rp":
        break;
      case "a": {
        const text = inlineText(n.children, inPre);
        const href = n.attrs.href ?? "";
        const bare = href.replace(/^mailto:/, "");
        if (!/\S/.test(text)) out += bare;
        else if (text !== href && text !== bare && text !== href.replace(/^https?:\/\//, "")) out += `${text} (${bare})`;
        else out += text;
        break;
      }
      default:
        if (BLOCK_TAGS.has(n.tag)) out += "\n" + blockPieces(n).join("\n") + "\n";
        else out += inlineText(n.children, inPre || n.tag === "pre");
    }
  }
  return out;
}

function listText(list: HtmlElement): string {
  const lines: string[] = [];
  const ordered = list.tag === "ol";
  const task = list.attrs["data-qm-task"] !== undefined;
  let number = ordered && list.attrs.start ? Number(list.attrs.start) : 1;
  for (const item of list.children) {
    if (item.type !== "el" || item.tag !== "li") continue;
    let prefix = "• ";
    if (ordered) {
      if (item.attrs.value) number = Number(item.attrs.value);
      prefix = `${number}. `;
      number++;
    } else if (task) prefix = "";
    const parts: string[] = [];
    let run: HtmlNode[] = [];
    const flush = () => {
      const t = inlineText(run, false).trim();
      if (t) parts.push(t);
      run = [];
    };
    for (const c of item.children) {
      if (c.type === "el" && (c.tag === "ul" || c.tag === "ol")) {
        flush();
        parts.push(listText(c));
      } else if (c.type === "el" && BLOCK_TAGS.has(c.tag)) {
        flush();
        parts.push(...blockPieces(c));
      } else run.push(c);
    }
    flush();
    const body = parts.join("\n").split("\n");
    lines.push(prefix + (body[0] ?? ""));
    for (const l of body.slice(1)) lines.push(l ? "    " + l : l);
  }
  return lines.join("\n");
}

function blockPieces(node: HtmlNode): string[] {
  if (node.type === "text") {
    const t = node.text.trim();
    return t ? [t] : [];
  }
  switch (node.tag) {
    case "ul":
    case "ol":
      return [listText(node)];
    case "blockquote":
    case "figure":
    case "dl":
      return node.children.flatMap(blockPieces);
    case "pre":
      return [inlineText(node.children, true)];
    case "hr":
      return [];
    case "table": {
      const rows: string[] = [];
      const visit = (n: HtmlNode) => {
        if (n.type !== "el") return;
        if (n.tag === "tr") {
          rows.push(
            n.children
              .filter((c): c is HtmlElement => c.type === "el")
              .map((c) => inlineText(c.children, false).replace(/\s*\n\s*/g, " ").trim())
              .join("\t"),
          );
        } else n.children.forEach(visit);
      };
      visit(node);
      return [rows.join("\n")];
    }
    default: {
      const t = inlineText(node.children, false).replace(/^\n+|\n+$/g, "");
      return /\S/.test(t) ? [t] : [];
    }
  }
}

export function modelToPlainText(model: HtmlModel): string {
  const pieces = model.flatMap(blockPieces);
  let text = pieces
    .join("\n\n")
    .split("\n")
    .map((l) => l.replace(/[ \t]+$/, ""))
    .join("\n");
  text = text.replace(/^\n+/, "").replace(/\s+$/, "");
  return text ? text + "\n" : "";
}

// ---------------------------------------------------------------------------
// Pictures

export function resolveNoteImagePath(baseDir: string, src: string): string | null {
  let path = src.split(/[#?]/)[0] ?? "";
  if (!path || path.startsWith("/") || path.includes("\\") || path.includes("\0")) return null;
  if (/^[A-Za-z][A-Za-z0-9+.-]*:/.test(path)) return null;
  if (!/%(?![0-9A-Fa-f]{2})/.test(path)) {
    try {
      path = decodeURIComponent(path);
    } catch {
      // left as written
    }
  }
  path = path.normalize("NFC");
  const parts: string[] = [];
  for (const seg of [...baseDir.split("/"), ...path.split("/")]) {
    if (!seg || seg === ".") continue;
    if (seg === "..") {
      if (!parts.length) return null;
      parts.pop();
    } else parts.push(seg);
  }
  return parts.length ? parts.join("/") : null;
}

// A picture source ending in "#w50" is shown at half width.
export function withPictureWidth(src: string, width: 50 | 100): string {
  const base = src.replace(/#.*$/, "");
  return width === 50 ? base + "#w50" : src.endsWith("#w50") ? src.slice(0, -4) : src;
}

// ---------------------------------------------------------------------------
// Preview of Markdown in the editor's own HTML

const previewCache = new Map<string, HTMLElement>();

export function renderMarkdownPreview(markdown: string): HTMLElement {
  const cached = previewCache.get(markdown);
  if (cached) return cached.cloneNode(true) as HTMLElement;
  const schema = markdownSchemaOf();
  const doc = parseFragment(stripFrontMatter(markdown), schema);
  const document = globalThis.document;
  const div = document.createElement("div");
  div.className = "kd-prose";
  div.appendChild(DOMSerializer.fromSchema(schema).serializeFragment(doc.content, { document }));
  const needsBreak = div.querySelectorAll("p, h1, h2, h3, h4, h5, h6, pre > code");
  needsBreak.forEach((el) => {
    if (el.childNodes.length === 0) {
      const br = document.createElement("br");
      br.className = "ProseMirror-trailingBreak";
      el.appendChild(br);
    }
  });
  div.querySelectorAll('input[type="checkbox"]').forEach((box) => {
    box.setAttribute("tabindex", "-1");
    box.setAttribute("aria-hidden", "true");
  });
  if (previewCache.size >= 32) previewCache.delete(previewCache.keys().next().value as string);
  previewCache.set(markdown, div);
  return div.cloneNode(true) as HTMLElement;
}
