// Real Markdown for the type-and-delete property: every CommonMark example, the project's
// Markdown fixtures, the READMEs and manuals that the installed npm packages ship (read at
// test time from web/node_modules, so the corpus is whatever the lock file gives), and the
// Markdown documentation of the machine's Debian packages (read at test time from
// /usr/share/doc, so whatever tools/apt-packages.txt installed: manuals, release notes,
// front matter, tables padded by hand, footnotes, HTML comments; nothing of it is copied
// into the project).
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { createRequire } from "node:module";
import { join, relative } from "node:path";
import { fileURLToPath } from "node:url";
import { gunzipSync } from "node:zlib";

export interface CorpusNote {
  source: "commonmark" | "fixtures" | "packages" | "debian";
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

function markdownFiles(dir: string, out: string[], name: RegExp): void {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) markdownFiles(path, out, name);
    else if (entry.isFile() && name.test(entry.name)) out.push(path);
  }
}

const decoder = new TextDecoder("utf-8", { fatal: true });

/** The Markdown files below `root` as notes, named by their path there. */
function notesUnder(source: CorpusNote["source"], root: string, name: RegExp): CorpusNote[] {
  if (!existsSync(root)) return [];
  const files: string[] = [];
  markdownFiles(root, files, name);
  const notes: CorpusNote[] = [];
  for (const file of files.sort()) {
    // Debian compresses the longer documents.
    const bytes = file.endsWith(".gz") ? gunzipSync(readFileSync(file)) : statSync(file).size <= 64 * 1024 ? readFileSync(file) : null;
    // Empty stubs say nothing; very long changelogs only make the lane slow.
    if (!bytes || bytes.length < 64 || bytes.length > 64 * 1024) continue;
    try {
      notes.push({ source, name: relative(root, file), md: decoder.decode(bytes) });
    } catch {
      // Not UTF-8: a note the library would refuse to open.
    }
  }
  return notes;
}

const packages = () => notesUnder("packages", join(WEB, "node_modules"), /\.(md|markdown)$/i);
// Folders that are links to another package's are left out: their files are there already.
const debian = () => notesUnder("debian", "/usr/share/doc", /\.(md|markdown)(\.gz)?$/i);

export function fullCorpus(): CorpusNote[] {
  return [...commonmark(), ...fixtures(), ...packages(), ...debian()];
}

/**
 * The fixed sample CI runs: every fixture, every 10th CommonMark example, every 8th
 * package file and every 16th Debian document (fixed strides, so a run is repeatable and
 * a failure reproducible).
 */
export function sampleCorpus(): CorpusNote[] {
  const every = <T>(list: T[], stride: number) => list.filter((_, index) => index % stride === 0);
  return [...every(commonmark(), 10), ...fixtures(), ...every(packages(), 8), ...every(debian(), 16)];
}
