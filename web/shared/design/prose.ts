// Inline prose styles for text that leaves the application (rich-text copy,
// WeChat copy, PDF, image cards, long image). The values come from the prose
// section of the component sheet's source (imported raw, so minification in the
// build cannot drop the section markers), parsed once when the module loads.
import accentSheet from "./styles/accent.css?raw";
import componentSheet from "./styles/kd.css?raw";
import { declarationsOf, evaluateCalc, parseRules, resolveVars, section, type CssRule } from "./css-rules.ts";
import { nonColourTokens, themeColours, type ThemeId, EXPORT_MONO_STACK } from "./tokens.ts";

export type ProseTarget = "paste" | "wechat" | "pdf" | "card" | "long";

export interface ProseOptions {
  theme: ThemeId;
  target: ProseTarget;
  zh: boolean;
}

/** The element interface the resolver needs; DOM elements satisfy it. */
export interface ProseElement {
  readonly tagName: string;
  readonly children: ArrayLike<ProseElement>;
  getAttribute(name: string): string | null;
  setAttribute(name: string, value: string): void;
}

export function isExportTarget(target: string): target is "pdf" | "card" | "long" {
  return target === "pdf" || target === "card" || target === "long";
}

const EXPORT_SANS = "'PingFang SC', 'Noto Sans CJK SC', -apple-system, BlinkMacSystemFont, 'Hiragino Sans GB', 'Helvetica Neue', Helvetica, Arial, sans-serif";
const PASTE_SANS = "-apple-system, BlinkMacSystemFont, 'PingFang SC', 'Hiragino Sans GB', 'Microsoft YaHei', 'Helvetica Neue', Helvetica, Arial, sans-serif";

type Row = [selector: string, properties: string[]];

const TEXT = ["color", "font-family", "font-size", "line-height"];
const HEADING = ["color", "font-weight", "font-size", "line-height"];

/** Element rows: which properties each element takes from which prose rule. */
const ROWS: Record<string, Row[]> = {
  wrapper: [[".kd-prose", ["color", "font-family", "font-size", "font-weight", "line-height", "text-align", "overflow-wrap"]]],
  p: [[".kd-prose p", ["line-height"]]],
  li: [[".kd-prose li", ["line-height"]]],
  h1: [[".kd-prose h1", [...HEADING, "letter-spacing"]]],
  h2: [[".kd-prose h2", [...HEADING, "letter-spacing"]]],
  h3: [[".kd-prose h3", HEADING]],
  h4: [[".kd-prose h4", HEADING]],
  h5: [[".kd-prose h5", HEADING]],
  h6: [[".kd-prose h6", ["color", "font-weight", "font-family", "font-size", "line-height", "letter-spacing", "text-transform"]]],
  th: [[".kd-prose th", ["padding", "border", "text-align", "vertical-align", "overflow-wrap", "font-weight", "background", "line-height"]]],
  td: [[".kd-prose td", ["padding", "border", "text-align", "vertical-align", "overflow-wrap", "line-height"]]],
  strong: [[".kd-prose strong", ["font-weight"]]],
  b: [[".kd-prose b", ["font-weight"]]],
  em: [[".kd-prose em", ["font-style"]]],
  i: [[".kd-prose i", ["font-style"]]],
  s: [[".kd-prose s", ["color", "text-decoration", "text-decoration-thickness"]]],
  del: [[".kd-prose del", ["color", "text-decoration", "text-decoration-thickness"]]],
  u: [[".kd-prose u", ["text-decoration"]]],
  a: [[".kd-prose a", ["color", "text-decoration", "text-decoration-color", "text-decoration-thickness", "text-underline-offset"]]],
  code: [[".kd-prose code", ["font-family", "font-size", "line-height", "padding", "border-radius", "background"]]],
  pre: [[".kd-prose pre", ["display", "padding", "border-radius", "background", "font-family", "font-size", "line-height", "white-space", "overflow-wrap", "tab-size"]]],
  ul: [[".kd-prose ul", ["padding-inline-start"]]],
  ol: [[".kd-prose ol", ["padding-inline-start"]]],
  blockquote: [[".kd-prose blockquote", ["padding-inline-start", "border-inline-start", "color", "line-height"]]],
  hr: [[".kd-prose hr", ["height", "border", "border-top"]]],
  table: [[".kd-prose table", ["width", "border-collapse"]]],
  img: [[".kd-prose img", ["display", "max-width", "height", "border-radius"]]],
  figcaption: [[".kd-prose figcaption", ["font-size", "line-height", "color"]]],
  taskList: [[".kd-prose ul[data-qm-task]", ["list-style", "padding-inline-start"]]],
  nestedTaskList: [[".kd-prose li > ul[data-qm-task]", ["padding-inline-start"]]],
  checkedTask: [['.kd-prose li[data-qm-task="checked"]', ["color"]]],
  halfWidthImage: [['.kd-prose img[data-qm-width="50"]', ["max-width"]]],
};

/** Chinese rows, applied over the element rows when the element is Chinese. */
const ZH_ROWS: Record<string, Row[]> = {
  wrapper: [[".kd-prose:lang(zh)", ["line-height"]]],
  p: [[".kd-prose p:lang(zh)", ["line-height"]]],
  li: [[".kd-prose li:lang(zh)", ["line-height"]]],
  td: [[".kd-prose td:lang(zh)", ["line-height"]]],
  th: [[".kd-prose th:lang(zh)", ["line-height"]]],
  blockquote: [[".kd-prose blockquote:lang(zh)", ["line-height"]]],
  h1: [[".kd-prose h1:lang(zh)", ["line-height", "letter-spacing"]]],
  h2: [[".kd-prose h2:lang(zh)", ["letter-spacing"]]],
  h3: [[".kd-prose h3:lang(zh)", ["line-height"]]],
  h4: [[".kd-prose h4:lang(zh)", ["line-height"]]],
  h5: [[".kd-prose h5:lang(zh)", ["line-height"]]],
  h6: [[".kd-prose h6:lang(zh)", ["font-family", "font-size", "line-height", "text-transform"]]],
  pre: [[".kd-prose pre:lang(zh)", ["line-height"]]],
  figcaption: [[".kd-prose figcaption:lang(zh)", ["line-height"]]],
};

const PHYSICAL: Record<string, string> = {
  "padding-inline-start": "padding-left",
  "border-inline-start": "border-left",
  "inline-size": "width",
  "max-inline-size": "max-width",
  "block-size": "height",
};

const INHERITED = [
  "color", "font-family", "font-size", "font-weight", "font-style", "line-height", "letter-spacing", "text-align",
  "overflow-wrap", "text-transform", "white-space", "tab-size",
];
const TEXT_BLOCKS = new Set(["p", "h1", "h2", "h3", "h4", "h5", "h6", "li", "blockquote", "pre", "th", "td", "figcaption", "dt", "dd"]);
const BLOCKS = new Set(["p", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "li", "blockquote", "pre", "table", "hr", "figure", "figcaption", "dl", "dt", "dd"]);
const HEADINGS = new Set(["h1", "h2", "h3", "h4", "h5", "h6"]);

interface ProseSheet {
  rules: CssRule[];
  accentRoot: Map<string, string>;
  accentDark: Map<string, string>;
  hooks: Map<string, string>;
  zhHooks: Map<string, string>;
}

function readSheet(component: string, accent: string): ProseSheet {
  const prose = section(component, "Prose: running text", "Onboarding:");
  if (prose === null) throw new Error("bundle.css has no Prose section");
  const rules = parseRules(prose);
  const accentRules = parseRules(accent);
  const customs = (map: Map<string, string> | null) =>
    new Map([...(map ?? new Map<string, string>())].filter(([property]) => property.startsWith("--")));
  return {
    rules,
    accentRoot: customs(declarationsOf(accentRules, ":root")),
    accentDark: customs(declarationsOf(accentRules, ':root[data-theme="dark"]')),
    hooks: customs(declarationsOf(rules, ".kd-prose")),
    zhHooks: customs(declarationsOf(rules, ".kd-prose:lang(zh)")),
  };
}

type Declarations = [string, string][];

/** Compiles the rows for one theme, target and language into ready declarations. */
function compile(sheet: ProseSheet, { theme, target, zh }: ProseOptions) {
  const variables: Record<string, string> = {
    ...nonColourTokens(undefined, theme),
    ...themeColours(theme),
    ...Object.fromEntries([...sheet.accentRoot].map(([key, value]) => [key.slice(2), value])),
    ...(theme === "dark" ? Object.fromEntries([...sheet.accentDark].map(([key, value]) => [key.slice(2), value])) : {}),
    ...Object.fromEntries([...sheet.hooks].map(([key, value]) => [key.slice(2), value])),
    ...(zh ? Object.fromEntries([...sheet.zhHooks].map(([key, value]) => [key.slice(2), value])) : {}),
    "font-sans": isExportTarget(target) ? EXPORT_SANS : PASTE_SANS,
    "font-mono": EXPORT_MONO_STACK,
  };
  const build = (rows: Row[]): Declarations => rows.flatMap(([selector, properties]) => {
    const declared = declarationsOf(sheet.rules, selector);
    if (declared === null) throw new Error(`Prose has no rule ${selector}`);
    return properties.map((property): [string, string] => {
      const value = declared.get(property);
      if (value === undefined) throw new Error(`Prose rule ${selector} sets no ${property}`);
      const where = `${selector} { ${property} }`;
      return [PHYSICAL[property] ?? property, evaluateCalc(resolveVars(value, variables, where))];
    });
  });
  const rows = Object.fromEntries(Object.entries(ROWS).map(([name, row]) => [name, build(row)]));
  const zhRows = Object.fromEntries(Object.entries(ZH_ROWS).map(([name, row]) => [name, build(row)]));
  return { rows, zhRows };
}

const SHEET = readSheet(componentSheet, accentSheet);
const compiled = new Map<string, ReturnType<typeof compile>>();

function compiledFor(options: ProseOptions) {
  const key = `${options.theme}/${options.target}/${options.zh}`;
  let entry = compiled.get(key);
  if (!entry) {
    entry = compile(SHEET, options);
    compiled.set(key, entry);
  }
  return entry;
}

/** For tests: compile from other sheet texts, to check the errors of a damaged sheet. */
export function compileProse(component: string, accent: string, options: ProseOptions) {
  return compile(readSheet(component, accent), options);
}

function styleText(declarations: Map<string, string>): string {
  return [...declarations].map(([property, value]) => `${property}: ${value}`).join("; ");
}

function rhythm(element: ProseElement, parent: ProseElement | null, previous: ProseElement | null): string {
  if (previous === null) return "0";
  const tag = element.tagName.toLowerCase();
  const parentTag = parent?.tagName.toLowerCase() ?? "";
  const previousTag = previous.tagName.toLowerCase();
  let top: number;
  if (parentTag === "ul" || parentTag === "ol") top = 4;
  else if (parentTag === "li") top = tag === "ul" || tag === "ol" ? 4 : 8;
  else if (parentTag === "td" || parentTag === "th" || parentTag === "figure") top = 8;
  else if (tag === "h1") top = 32;
  else if (tag === "h2" || tag === "hr" || previousTag === "hr") top = 24;
  else if (HEADINGS.has(tag) && tag !== "h1" && tag !== "h2") top = 16;
  else if (HEADINGS.has(previousTag)) top = 8;
  else top = 12;
  return `${top}px 0 0`;
}

/**
 * Writes a style attribute onto every element below `tree` and answers the style
 * text for the wrapper element that will hold them.
 */
export function resolveProseStyles(tree: ProseElement, options: ProseOptions): string {
  const { rows, zhRows } = compiledFor(options);
  const rowOf = (name: string) => rows[name] ?? [];
  const wrapper = new Map<string, string>([...rowOf("wrapper"), ...(options.zh ? zhRows.wrapper ?? [] : [])]);
  wrapper.set("margin", "0");

  const visit = (element: ProseElement, parent: ProseElement | null, previous: ProseElement | null,
    inherited: Map<string, string>, parentZh: boolean, insidePre: boolean, listDepth: number) => {
    const tag = element.tagName.toLowerCase();
    const lang = element.getAttribute("lang");
    const zh = lang === null ? parentZh : lang.toLowerCase().startsWith("zh");
    const own = new Map<string, string>();
    const apply = (declarations: Declarations | undefined) => {
      for (const [property, value] of declarations ?? []) own.set(property, value);
    };
    const parentTag = parent?.tagName.toLowerCase() ?? "";
    const task = element.getAttribute("data-qm-task");
    if (tag === "ul" && task !== null) {
      apply(rowOf("taskList"));
      if (parentTag === "li") apply(rowOf("nestedTaskList"));
    } else if (!(tag === "code" && insidePre)) {
      apply(rows[tag]);
      if (zh) apply(zhRows[tag]);
    }
    if (tag === "li" && task === "checked") apply(rowOf("checkedTask"));
    if ((tag === "td" || tag === "th") && element.getAttribute("data-qm-align")) {
      own.set("text-align", element.getAttribute("data-qm-align") as string);
    }
    if (tag === "img" && element.getAttribute("data-qm-width") === "50") apply(rowOf("halfWidthImage"));
    if (tag === "u" && !own.has("text-decoration")) own.set("text-decoration", "underline");
    if (options.target === "wechat" && task === null) {
      if (tag === "ul") own.set("list-style-type", ["disc", "circle", "square"][Math.min(listDepth, 2)] as string);
      if (tag === "ol") own.set("list-style-type", "decimal");
    }
    if (TEXT_BLOCKS.has(tag)) {
      for (const property of TEXT) {
        const value = inherited.get(property);
        if (!own.has(property) && value !== undefined) own.set(property, value);
      }
    }
    if (BLOCKS.has(tag)) own.set("margin", rhythm(element, parent, previous));
    element.setAttribute("style", styleText(own));

    const carried = new Map(inherited);
    for (const property of INHERITED) {
      const value = own.get(property);
      if (value !== undefined) carried.set(property, value);
    }
    const nextDepth = listDepth + (tag === "ul" || tag === "ol" ? 1 : 0);
    let before: ProseElement | null = null;
    for (const child of Array.from(element.children)) {
      visit(child, element, before, carried, zh, insidePre || tag === "pre", nextDepth);
      before = child;
    }
  };

  let before: ProseElement | null = null;
  const rootInherited = new Map([...wrapper].filter(([property]) => INHERITED.includes(property)));
  for (const child of Array.from(tree.children)) {
    visit(child, null, before, rootInherited, options.zh, false, 0);
    before = child;
  }
  return styleText(wrapper);
}
