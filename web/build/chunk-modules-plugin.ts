// Writes which modules each built chunk holds, beside the Vite manifest, so the
// build test can prove what a page can reach (the export page: no React, Tiptap
// or ProseMirror). Kept out of dist: the application does not need it.
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname } from "node:path";
import { fileURLToPath } from "node:url";
import type { Plugin } from "vite";

export const CHUNK_MODULES_FILE = fileURLToPath(new URL("../.cache/chunk-modules.json", import.meta.url));

export function chunkModulesPlugin(): Plugin {
  return {
    name: "qm-chunk-modules",
    apply: "build",
    generateBundle(_options, bundle) {
      const root = fileURLToPath(new URL("..", import.meta.url));
      const modules: Record<string, string[]> = {};
      for (const [file, output] of Object.entries(bundle)) {
        if (output.type === "chunk") modules[file] = output.moduleIds.map((id) => id.replace(root, ""));
      }
      mkdirSync(dirname(CHUNK_MODULES_FILE), { recursive: true });
      writeFileSync(CHUNK_MODULES_FILE, `${JSON.stringify(modules, null, 1)}\n`);
    },
  };
}
