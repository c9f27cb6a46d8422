import { existsSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { buildEditorPage } from "../../build/editor-page.ts";
import { buildFakeHost } from "../../build/fake-host.ts";

export default async function globalSetup(): Promise<void> {
  if (!existsSync(fileURLToPath(new URL("../../dist/index.html", import.meta.url)))) {
    throw new Error("web/dist is missing: run `npm run build` before the page tests");
  }
  await Promise.all([buildFakeHost(), buildEditorPage()]);
}
