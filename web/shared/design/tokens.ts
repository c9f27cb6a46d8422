// The design tokens as plain values for page code, and the token sheet that the
// build turns into the pages' first style sheet. tokens.json is the one source;
// the native side embeds the same file.
import doc from "./tokens.json" with { type: "json" };

export type ThemeId = "light" | "dark";

interface ScaleToken {
  name: string;
  value: string | { light: string; dark: string };
}

export interface TokenDocument {
  name: string;
  version: number;
  color: {
    themes: { id: string; name: string }[];
    tokens: { name: string; value: { light: string; dark: string }; usage: string }[];
  };
  type: {
    fonts: { family: string; file: string; weight: string; style: string }[];
    families: { sans: string; mono: string; serif: string };
    groups: {
      name: string;
      styles: {
        name: string;
        fontSize: string;
        lineHeight: string;
        fontWeight: number;
        letterSpacing: string;
        sample: string;
        usage: string;
      }[];
    }[];
  };
  spacing: { note?: string; tokens: ScaleToken[] };
  radius: { note?: string; tokens: ScaleToken[] };
  stroke: { note?: string; tokens: ScaleToken[] };
  shadow: { note?: string; tokens: ScaleToken[] };
  duration: { note?: string; tokens: ScaleToken[] };
  easing: { note?: string; tokens: ScaleToken[] };
  distance: { note?: string; tokens: ScaleToken[] };
  layout: { note?: string; tokens: ScaleToken[] };
}

export const TOKEN_DOCUMENT: TokenDocument = doc;

const SCALES = ["spacing", "radius", "stroke", "shadow", "duration", "easing", "distance", "layout"] as const;

function scaleValue(value: ScaleToken["value"], theme: ThemeId): string {
  return typeof value === "string" ? value : value[theme];
}

/** Every token that is not a colour, as custom-property name (without "--") → value, for one theme. */
export function nonColourTokens(source: TokenDocument = TOKEN_DOCUMENT, theme: ThemeId = "light"): Record<string, string> {
  const out: Record<string, string> = {};
  out["font-sans"] = source.type.families.sans;
  out["font-mono"] = source.type.families.mono;
  out["font-serif"] = source.type.families.serif;
  for (const group of source.type.groups) {
    for (const style of group.styles) {
      out[`type-${style.name}-size`] = style.fontSize;
      out[`type-${style.name}-line`] = style.lineHeight;
      out[`type-${style.name}-weight`] = String(style.fontWeight);
      out[`type-${style.name}-tracking`] = style.letterSpacing;
    }
  }
  for (const scale of SCALES) {
    for (const token of source[scale].tokens) out[token.name] = scaleValue(token.value, theme);
  }
  return out;
}

/** The colours of one theme, token name → value (the design system's own signal colours). */
export function themeColours(theme: ThemeId, source: TokenDocument = TOKEN_DOCUMENT): Record<string, string> {
  const out: Record<string, string> = {};
  for (const token of source.color.tokens) out[token.name] = token.value[theme];
  return out;
}

function declarations(values: Record<string, string>, indent: string): string {
  return Object.entries(values)
    .map(([name, value]) => `${indent}--${name}: ${value};`)
    .join("\n");
}

/** Values that change with the theme: colours and themed shadows. */
function themed(source: TokenDocument, theme: ThemeId): Record<string, string> {
  const out = themeColours(theme, source);
  for (const token of source.shadow.tokens) {
    if (typeof token.value !== "string") out[token.name] = token.value[theme];
  }
  return out;
}

/**
 * The token sheet: light values on the root; dark values under an explicit dark
 * theme, and under a dark system appearance unless the page chose light.
 */
export function tokenSheet(source: TokenDocument = TOKEN_DOCUMENT): string {
  const dark = declarations(themed(source, "dark"), "    ");
  return [
    `/* ${source.name} ${source.version}: generated from tokens.json */`,
    ":root {",
    "  color-scheme: light;",
    declarations({ ...nonColourTokens(source, "light"), ...themed(source, "light") }, "  "),
    "}",
    ':root[data-theme="dark"] {',
    "  color-scheme: dark;",
    dark.replaceAll("\n    ", "\n  ").replace(/^ {4}/, "  "),
    "}",
    "@media (prefers-color-scheme: dark) {",
    '  :root:not([data-theme="light"]) {',
    "    color-scheme: dark;",
    dark,
    "  }",
    "}",
    "",
  ].join("\n");
}

/** A non-colour token by name; throws on a name the token file lacks (a build defect). */
export function token(name: string): string {
  const value = nonColourTokens()[name];
  if (value === undefined) throw new Error(`no design token ${name}`);
  return value;
}

/** The mono stack used by exported pages, which cannot rely on the packaged web fonts. */
// Named faces, not the system's fallback: a PDF printed from a fallback face maps
// some CJK glyphs to no text at all.
export const EXPORT_MONO_STACK = "ui-monospace, 'SF Mono', Menlo, Consolas, 'Noto Sans Mono CJK SC', 'PingFang SC', 'Microsoft YaHei', monospace";
