// Real Markdown for the type-and-delete property: every CommonMark example, the project's
// Markdown fixtures, and the READMEs and manuals that the installed npm packages ship
// (read at test time from web/node_modules, so the corpus is whatever the lock file gives).
import { readdirSync, readFileSync, statSync } from "node:fs";
import { createRequire } from "node:module";
import { join, relative } from "node:path";
import { fileURLToPath } from "node:url";

export interface CorpusNote {
  source: "commonmark" | "fixtures" | "packages";
  name: string;
  md: string;
}

const WEB = fileURLToPath(new URL("../..", import.meta.url));
const require = createRequire(import.meta.url);

function commonmark(): CorpusNote[] {
  const examples = (require("commonmark-spec") as { tests: { markdown: string; number: number }[] }).tests;
  return examples.map((ex) => ({ source: "commonmark", name: `example ${ex.number}`, md: ex.markdown }));
}

function fixtures(): CorpusNote[] {
  const dir = join(WEB, "../tests/markdown/fixtures");
  return readdirSync(dir)
    .filter((name) => name.endsWith(".md"))
    .sort()
    .map((name) => ({ source: "fixtures", name, md: readFileSync(join(dir, name), "utf8") }));
}

function markdownFiles(dir: string, out: string[]): void {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) markdownFiles(path, out);
    else if (entry.isFile() && /\.(md|markdown)$/i.test(entry.name)) out.push(path);
  }
}

const decoder = new TextDecoder("utf-8", { fatal: true });

function packages(): CorpusNote[] {
  const files: string[] = [];
  markdownFiles(join(WEB, "node_modules"), files);
  const notes: CorpusNote[] = [];
  for (const file of files.sort()) {
    const size = statSync(file).size;
    // Empty stubs say nothing; very long changelogs only make the lane slow.
    if (size < 64 || size > 64 * 1024) continue;
    try {
      notes.push({ source: "packages", name: relative(join(WEB, "node_modules"), file), md: decoder.decode(readFileSync(file)) });
    } catch {
      // Not UTF-8: a note the library would refuse to open.
    }
  }
  return notes;
}

export function fullCorpus(): CorpusNote[] {
  return [...commonmark(), ...fixtures(), ...packages()];
}

/**
 * The fixed sample CI runs: every fixture, every 10th CommonMark example and every 8th
 * package file (fixed strides, so a run is repeatable and a failure reproducible).
 */
export function sampleCorpus(): CorpusNote[] {
  const every = <T>(list: T[], stride: number) => list.filter((_, index) => index % stride === 0);
  return [...every(commonmark(), 10), ...fixtures(), ...every(packages(), 8)];
}
