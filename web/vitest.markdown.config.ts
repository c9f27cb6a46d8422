import { defineConfig } from "vitest/config";

// The Markdown layer's tests; the page configuration picks up test/markdown as well.
export default defineConfig({
  test: {
    include: ["test/markdown/**/*.test.ts"],
    environment: "node",
    testTimeout: 60_000,
  },
});
