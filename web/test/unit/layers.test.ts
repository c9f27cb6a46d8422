// The folders of the pages stack in layers: shared/ knows no page, the main
// window's ground/ knows no feature, and only the window's assembly (shell/,
// main.tsx, browser-hooks.ts) reaches into shell/. An import in the wrong
// direction fails here rather than growing a cycle unnoticed.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const WEB = resolve(dirname(fileURLToPath(import.meta.url)), "../..");

function sources(folder: string): string[] {
  return readdirSync(join(WEB, folder), { recursive: true, encoding: "utf8" })
    .filter((name) => /\.(ts|tsx)$/.test(name))
    .map((name) => join(folder, name));
}

/** Every relative module a source names: static, side-effect, re-export and dynamic imports alike. */
function relativeImports(text: string): string[] {
  const found: string[] = [];
  const pattern = /(?:\bfrom\s*|\bimport\s*\(?\s*)(["'])(\.{1,2}\/[^"']+)\1/g;
  for (const match of text.matchAll(pattern)) found.push(match[2]!);
  return found;
}

/** [importer, imported] pairs, both relative to web/. */
function edges(folder: string): Array<[string, string]> {
  return sources(folder).flatMap((file) =>
    relativeImports(readFileSync(join(WEB, file), "utf8")).map((spec): [string, string] =>
      [file, relative(WEB, resolve(WEB, dirname(file), spec))]));
}

const inside = (path: string, folder: string) => path.startsWith(`${folder}/`);

describe("the pages' layers", () => {
  it("find every kind of relative import and nothing else", () => {
    const text = [
      'import { a } from "../ground/a.ts";',
      "import type { B } from './b.ts';",
      'import "./side.css";',
      'export { c } from "../c.ts";',
      'void import("./later.ts");',
      'import React from "react";',
      'const text = "./not-an-import.ts";',
    ].join("\n");
    expect(relativeImports(text)).toEqual(["../ground/a.ts", "./b.ts", "./side.css", "../c.ts", "./later.ts"]);
  });

  it("keep the main window's ground free of its features", () => {
    const wrong = edges("main/ground").filter(([, target]) => !inside(target, "main/ground") && !inside(target, "shared"));
    expect(sources("main/ground").length).toBeGreaterThan(0);
    expect(wrong).toEqual([]);
  });

  it("let only the window's assembly reach into shell/", () => {
    const assembly = (file: string) => inside(file, "main/shell") || file === "main/main.tsx" || file === "main/browser-hooks.ts";
    const wrong = edges("main").filter(([file, target]) => inside(target, "main/shell") && !assembly(file));
    expect(wrong).toEqual([]);
  });

  it("keep shared/ free of every page", () => {
    const pages = ["main", "capture", "export"];
    const wrong = edges("shared").filter(([, target]) => pages.some((page) => inside(target, page)));
    expect(wrong).toEqual([]);
  });
});
