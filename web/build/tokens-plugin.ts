// Serves the generated token sheet to the pages as "virtual:qm-tokens.css".
// The sheet is rebuilt from shared/design/tokens.json on every build, so it
// never lives in the repository. The accent sheet follows it in the same file:
// it overrides token values, so it must come later in the cascade, and Vite
// orders the CSS of separate chunks by chunk, not by import.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import type { Plugin } from "vite";
import { tokenSheet, type TokenDocument } from "../shared/design/tokens.ts";

const VIRTUAL_ID = "virtual:qm-tokens.css";
const RESOLVED_ID = "\0qm-tokens.css";
const TOKENS_FILE = fileURLToPath(new URL("../shared/design/tokens.json", import.meta.url));
const ACCENT_FILE = fileURLToPath(new URL("../shared/design/styles/accent.css", import.meta.url));

export function tokensPlugin(): Plugin {
  return {
    name: "qm-tokens",
    resolveId(id) {
      return id === VIRTUAL_ID ? RESOLVED_ID : undefined;
    },
    load(id) {
      if (id !== RESOLVED_ID) return undefined;
      this.addWatchFile(TOKENS_FILE);
      this.addWatchFile(ACCENT_FILE);
      const source = JSON.parse(readFileSync(TOKENS_FILE, "utf8")) as TokenDocument;
      return `${tokenSheet(source)}\n${readFileSync(ACCENT_FILE, "utf8")}`;
    },
  };
}
