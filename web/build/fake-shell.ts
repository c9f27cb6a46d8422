// Builds the fake shell into one script for Playwright's addInitScript.
import { fileURLToPath } from "node:url";
import { build } from "vite";

export const FAKE_SHELL_FILE = fileURLToPath(new URL("../.cache/fake-shell.js", import.meta.url));

export async function buildFakeShell(): Promise<string> {
  await build({
    configFile: false,
    logLevel: "warn",
    build: {
      outDir: fileURLToPath(new URL("../.cache", import.meta.url)),
      emptyOutDir: false,
      minify: false,
      target: "es2022",
      lib: {
        entry: fileURLToPath(new URL("../test/fake-shell/fake-shell.ts", import.meta.url)),
        formats: ["iife"],
        name: "QmFakeShell",
        fileName: () => "fake-shell.js",
      },
    },
  });
  return FAKE_SHELL_FILE;
}
