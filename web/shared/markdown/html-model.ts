// The element model notes leave the application in: a strict allow-list over any HTML,
// the model's HTML text and its plain-text flavour. Nothing here needs the editor.

import { normalizeLinkTarget } from "./text-rules.ts";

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

export const ALLOWED = new Set(
  (
    "p br hr h1 h2 h3 h4 h5 h6 strong b em i s del u ins mark sub sup small code kbd samp var q cite abbr dfn " +
    "ruby rt rp span a img pre blockquote ul ol li dl dt dd figure figcaption table caption thead tbody tfoot tr th td"
  ).split(" "),
);

export const DENIED = new Set(
  (
    "script style iframe frame frameset object embed applet param noscript noembed noframes template slot svg math " +
    "canvas audio video source track picture map area input button select textarea option optgroup datalist output " +
    "progress meter dialog link meta base title head xmp plaintext portal"
  ).split(" "),
);

export const BLOCK_TAGS = new Set(
  "p hr h1 h2 h3 h4 h5 h6 pre blockquote ul ol li dl dt dd figure figcaption table caption thead tbody tfoot tr th td".split(" "),
);

export const SKIP_BLANK_IN = new Set(["body", "blockquote", "ul", "ol", "li", "dl", "table", "thead", "tbody", "tfoot", "tr", "figure"]);
export const VOID = new Set(["br", "hr", "img", "col", "wbr"]);
export const MARKERS = new Set(["data-qm-task", "data-qm-align", "data-qm-math", "data-qm-width"]);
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

export function mergeTexts(nodes: HtmlNode[]): HtmlNode[] {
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

export function wrapInlineRuns(nodes: HtmlNode[]): HtmlNode[] {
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
  return wrapInlineRuns(sanitizeFragment(html, "body"));
}

// The allowed nodes of HTML that stands inside an element `parent` of the model.
export function sanitizeFragment(html: string, parent: string): HtmlNode[] {
  const body = parseHtmlBody(html);
  const out: HtmlNode[] = [];
  walk(body, parent, out);
  return mergeTexts(out);
}

// ---------------------------------------------------------------------------
// Escaping

export function escapeText(s: string): string {
  return s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

export function escapeAttr(s: string): string {
  return escapeText(s).replace(/"/g, "&quot;");
}

export function trimPre(nodes: HtmlNode[]): void {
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

export function resolvePictures(nodes: HtmlModel, imageSrc: (src: string) => string | null): HtmlModel {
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

// The model as one self-contained HTML document for its target, with its plain text.
export function htmlDocument(source: HtmlModel, options: MarkdownToHtmlOptions): { html: string; text: string } {
  let model = source;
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

