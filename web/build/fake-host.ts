// Builds the fake host into one script for Playwright's addInitScript.
import { fileURLToPath } from "node:url";
import { build } from "vite";

export const FAKE_HOST_FILE = fileURLToPath(new URL("../.cache/fake-host.js", import.meta.url));

export async function buildFakeHost(): Promise<string> {
  await build({
    configFile: false,
    logLevel: "warn",
    build: {
      outDir: fileURLToPath(new URL("../.cache", import.meta.url)),
      emptyOutDir: false,
      minify: false,
      target: "es2022",
      lib: {
        entry: fileURLToPath(new URL("../test/fake-host/fake-host.ts", import.meta.url)),
        formats: ["iife"],
        name: "QmFakeHost",
        fileName: () => "fake-host.js",
      },
    },
  });
  return FAKE_HOST_FILE;
}
