import { describe, expect, it } from "vitest";
import { nonColourTokens, themeColours, token, tokenSheet, TOKEN_DOCUMENT } from "../../shared/design/tokens.ts";

describe("design tokens", () => {
  it("hold 27 colours per theme and the named scales", () => {
    expect(TOKEN_DOCUMENT.color.tokens).toHaveLength(27);
    expect(themeColours("dark").paper).toBe("#0c0c0c");
    expect(token("radius-md")).toBe("16px");
    expect(token("nav-height")).toBe("56px");
    expect(Object.keys(nonColourTokens()).filter((name) => name.startsWith("type-"))).toHaveLength(84);
    expect(() => token("nope")).toThrow("no design token nope");
  });

  it("make a sheet with light values at the root and dark values under both dark rules", () => {
    const sheet = tokenSheet();
    const root = sheet.slice(0, sheet.indexOf('[data-theme="dark"]'));
    expect(root).toContain("--paper: #f7f7f7;");
    expect(root).toContain("--type-cjk-body-line: 26px;");
    expect(root).toContain("--shadow-float: 0 1px 2px rgba(23, 23, 23, 0.06)");
    const explicitDark = sheet.slice(sheet.indexOf(':root[data-theme="dark"]'), sheet.indexOf("@media"));
    const systemDark = sheet.slice(sheet.indexOf("@media (prefers-color-scheme: dark)"));
    for (const part of [explicitDark, systemDark]) {
      expect(part).toContain("--paper: #0c0c0c;");
      expect(part).toContain("color-scheme: dark;");
      expect(part).not.toContain("--space-1");
    }
    expect(systemDark).toContain(':root:not([data-theme="light"])');
  });
});
