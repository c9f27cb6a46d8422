// The project's hand-made Markdown notes (tests/markdown/fixtures), found from web/, where
// the tests run (under jsdom a module's own URL is no file URL to go by).
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";

const FIXTURES = join(process.cwd(), "../tests/markdown/fixtures");

export const FIXTURE_NAMES = readdirSync(FIXTURES)
  .filter((name) => name.endsWith(".md"))
  .sort();

export const fixture = (name: string) => readFileSync(join(FIXTURES, name), "utf8");
