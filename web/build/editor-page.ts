// Builds the editor test page for Playwright, outside dist: it is served only
// to page tests, through a route, never by the application.
import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import { build } from "vite";
import { tokensPlugin } from "./tokens-plugin.ts";

export const EDITOR_PAGE_DIR = fileURLToPath(new URL("../.cache/editor-page", import.meta.url));
export const EDITOR_PAGE_BASE = "/__editor__/";

export async function buildEditorPage(): Promise<void> {
  await build({
    configFile: false,
    root: fileURLToPath(new URL("..", import.meta.url)),
    base: EDITOR_PAGE_BASE,
    logLevel: "warn",
    plugins: [tokensPlugin(), react()],
    build: {
      outDir: EDITOR_PAGE_DIR,
      emptyOutDir: true,
      target: "es2022",
      minify: false,
      assetsInlineLimit: 0,
      rolldownOptions: { input: { editor: fileURLToPath(new URL("../test/editor-page/editor.html", import.meta.url)) } },
    },
  });
}
