// A small reader for the plain rule blocks of our own style sheets: selectors,
// declarations, var() references and calc() of numbers and px.

export interface CssRule {
  selectors: string[];
  declarations: [string, string][];
}

function splitTopLevel(text: string, separator: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let quote: string | null = null;
  let start = 0;
  for (let index = 0; index < text.length; index += 1) {
    const char = text[index] as string;
    if (quote) {
      if (char === quote) quote = null;
    } else if (char === '"' || char === "'") quote = char;
    else if (char === "(" || char === "[") depth += 1;
    else if (char === ")" || char === "]") depth -= 1;
    else if (char === separator && depth === 0) {
      parts.push(text.slice(start, index));
      start = index + 1;
    }
  }
  parts.push(text.slice(start));
  return parts;
}

/** The rule blocks of a sheet (nested at-rules are skipped whole). */
export function parseRules(sheet: string): CssRule[] {
  const text = sheet.replace(/\/\*[\s\S]*?\*\//g, "");
  const rules: CssRule[] = [];
  let index = 0;
  while (index < text.length) {
    const open = text.indexOf("{", index);
    if (open < 0) break;
    const prelude = text.slice(index, open).trim();
    let depth = 1;
    let close = open + 1;
    for (; close < text.length && depth > 0; close += 1) {
      if (text[close] === "{") depth += 1;
      else if (text[close] === "}") depth -= 1;
    }
    const body = text.slice(open + 1, close - 1);
    if (!prelude.startsWith("@")) {
      rules.push({
        selectors: splitTopLevel(prelude, ",").map((selector) => selector.trim().replace(/\s+/g, " ")),
        declarations: splitTopLevel(body, ";")
          .map((declaration) => declaration.trim())
          .filter((declaration) => declaration.includes(":"))
          .map((declaration) => {
            const colon = declaration.indexOf(":");
            return [declaration.slice(0, colon).trim(), declaration.slice(colon + 1).trim()] as [string, string];
          }),
      });
    }
    index = close;
  }
  return rules;
}

/** The text between two marker comments of a sheet, or null when either is missing. */
export function section(sheet: string, startMarker: string, endMarker: string): string | null {
  const start = sheet.search(new RegExp(`/\\*\\s*${startMarker}`));
  if (start < 0) return null;
  const end = sheet.slice(start).search(new RegExp(`/\\*\\s*${endMarker}`));
  if (end < 0) return null;
  return sheet.slice(start, start + end);
}

/** Declarations of one exact selector, merged over every rule that lists it; the last declaration wins. */
export function declarationsOf(rules: CssRule[], selector: string): Map<string, string> | null {
  let found = false;
  const out = new Map<string, string>();
  for (const rule of rules) {
    if (!rule.selectors.includes(selector)) continue;
    found = true;
    for (const [property, value] of rule.declarations) out.set(property, value);
  }
  return found ? out : null;
}

const MAX_DEPTH = 16;

/** Replaces var() references from `variables`, recursively; `where` names the place for error messages. */
export function resolveVars(value: string, variables: Record<string, string>, where: string, depth = 0): string {
  if (!value.includes("var(")) return value;
  if (depth > MAX_DEPTH) throw new Error(`var() cycle in ${where}`);
  let out = "";
  let index = 0;
  while (index < value.length) {
    const start = value.indexOf("var(", index);
    if (start < 0) {
      out += value.slice(index);
      break;
    }
    out += value.slice(index, start);
    let depthParen = 1;
    let end = start + 4;
    for (; end < value.length && depthParen > 0; end += 1) {
      if (value[end] === "(") depthParen += 1;
      else if (value[end] === ")") depthParen -= 1;
    }
    const inner = value.slice(start + 4, end - 1);
    const [name, ...rest] = splitTopLevel(inner, ",");
    const variable = (name as string).trim().replace(/^--/, "");
    const fallback = rest.length > 0 ? rest.join(",").trim() : null;
    const known = variables[variable];
    if (known !== undefined) out += resolveVars(known, variables, where, depth + 1);
    else if (fallback !== null) out += resolveVars(fallback, variables, where, depth + 1);
    else throw new Error(`unknown variable --${variable} in ${where}`);
    index = end;
  }
  return out;
}

function round3(value: number): number {
  return Math.round(value * 1000) / 1000;
}

/** Evaluates calc() of plain numbers and px values with + - * /. */
export function evaluateCalc(value: string): string {
  return value.replace(/calc\(([^()]*)\)/g, (whole, expression: string) => {
    const tokens = expression.match(/-?\d*\.?\d+(?:px)?|[+\-*/]/g);
    if (!tokens) return whole;
    const units = new Set<string>();
    const operands: (number | string)[] = tokens.map((token) => {
      if (/^[+\-*/]$/.test(token)) return token;
      if (token.endsWith("px")) units.add("px");
      return parseFloat(token);
    });
    // Multiplication and division first.
    const sums: (number | string)[] = [];
    for (let index = 0; index < operands.length; index += 1) {
      const item = operands[index] as number | string;
      if ((item === "*" || item === "/") && typeof sums[sums.length - 1] === "number") {
        const next = operands[index + 1] as number;
        const left = sums.pop() as number;
        sums.push(item === "*" ? left * next : left / next);
        index += 1;
      } else sums.push(item);
    }
    let total = sums[0] as number;
    for (let index = 1; index < sums.length; index += 2) {
      const operand = sums[index + 1] as number;
      total = sums[index] === "+" ? total + operand : total - operand;
    }
    return `${round3(total)}${units.has("px") ? "px" : ""}`;
  });
}
