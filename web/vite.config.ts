import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";
import { chunkModulesPlugin } from "./build/chunk-modules-plugin.ts";
import { tokensPlugin } from "./build/tokens-plugin.ts";

const page = (name: string) => fileURLToPath(new URL(name, import.meta.url));

export default defineConfig({
  base: "/",
  plugins: [tokensPlugin(), react(), chunkModulesPlugin()],
  server: { port: 1425, strictPort: true },
  preview: { port: 4173, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // WebKitGTK 2.50 runs the pages inside the application.
    target: "safari16",
    manifest: true,
    // The licences of the npm packages the pages hold, beside the manifest (the program packages neither):
    // the native build writes them into the third-party notices.
    license: { fileName: ".vite/third-party-npm.json" },
    // Pages must not carry inline scripts or style attributes (the security policy allows neither script).
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    rolldownOptions: {
      input: {
        index: page("index.html"),
        capture: page("capture.html"),
        export: page("export.html"),
      },
    },
  },
  test: {
    include: ["test/unit/**/*.test.ts", "test/unit/**/*.test.tsx", "test/markdown/**/*.test.ts"],
    environment: "node",
    // The Markdown corpus tests run every CommonMark example several ways.
    testTimeout: 60_000,
    restoreMocks: true,
    // The prose rules are read from the component sheet's source (?raw), so CSS must load as written.
    css: true,
  },
});
