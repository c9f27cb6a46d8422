// The built pages: what the shell serves must hold to the security policy (one
// module script, nothing inline) and the export page must stay free of the editor.
import { readFileSync } from "node:fs";
import { expect, test } from "@playwright/test";
import { CHUNK_MODULES_FILE } from "../../build/chunk-modules-plugin.ts";

const dist = (file: string) => readFileSync(new URL(`../../dist/${file}`, import.meta.url), "utf8");

const PAGES = [
  { file: "index.html", title: "Quillmere", lang: "en", root: '<div id="root"></div>' },
  { file: "capture.html", title: "Quillmere", lang: "en", root: '<body class="qm-capture-page">' },
  { file: "export.html", title: "Quillmere export", lang: "zh-CN", root: '<div id="strip"></div>' },
];

test.describe("built pages", () => {
  for (const page of PAGES) {
    test(page.file, () => {
      const html = dist(page.file);
      const scripts = [...html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/g)];
      expect(scripts).toHaveLength(1);
      expect(scripts[0]![1]).toMatch(/type="module"/);
      expect(scripts[0]![1]).toMatch(/src="\/assets\/[^"]+\.js"/);
      expect(scripts[0]![2]!.trim()).toBe("");
      expect(html).not.toMatch(/\sstyle=/);
      expect(html).not.toMatch(/<style\b/);
      expect(html).toContain(`<title>${page.title}</title>`);
      expect(html).toContain(`<html lang="${page.lang}">`);
      expect(html).toContain(page.root);
    });
  }

  test("no React, Tiptap or ProseMirror module is reachable from export.html or capture.html", () => {
    const manifest = JSON.parse(dist(".vite/manifest.json")) as Record<string, {
      file: string; imports?: string[]; dynamicImports?: string[];
    }>;
    const modules = JSON.parse(readFileSync(CHUNK_MODULES_FILE, "utf8")) as Record<string, string[]>;
    const reachable = (entry: string, dynamic = true) => {
      const seen = new Set<string>();
      const visit = (key: string) => {
        if (seen.has(key)) return;
        seen.add(key);
        for (const next of [...(manifest[key]?.imports ?? []), ...(dynamic ? manifest[key]?.dynamicImports ?? [] : [])]) visit(next);
      };
      visit(entry);
      return [...seen].flatMap((key) => modules[manifest[key]!.file] ?? []);
    };
    const editorish = /node_modules\/(react|react-dom|scheduler|@tiptap\/|prosemirror-)/;
    expect(reachable("export.html").filter((id) => editorish.test(id))).toEqual([]);
    expect(reachable("index.html").some((id) => /node_modules\/react-dom\//.test(id))).toBe(true);
    // The capture panel is plain DOM: no React at all (the stores' hooks live with the main window)
    // and no editor. Only a browser tab loads the simulated workspace (a dynamic import), which
    // brings the Markdown layer.
    expect(reachable("capture.html", false).filter((id) => editorish.test(id))).toEqual([]);
  });
});
