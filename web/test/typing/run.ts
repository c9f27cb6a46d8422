// The typing lane: the typing table and the type-and-delete property, with real key
// events, in one engine, on the built main window (web/dist) served from 127.0.0.1;
// with the table, whether the engine shows a picture it cannot decode as its Markdown.
//   tsx test/typing/run.ts --engine chromium|webkitgtk [--all] [--table] [--property] [--grep TEXT] [--shard K/N]
// Ends with "N passed, N failed" and writes .cache/reports/typing-<engine>.json.
import { createServer, type Server } from "node:http";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";
import { TYPING_CASES, type Caret, type TypingCase } from "./cases.ts";
import { NEW_NOTE_CASES, type NewNoteCase } from "./new-note-cases.ts";
import { fullCorpus, sampleCorpus, type CorpusNote } from "./corpus.ts";
import { freePort, openChromium, openWebKit, type Engine, type Step } from "./engines.ts";
import { PAGE_HELPERS } from "./page-helpers.ts";
import { RED_HEIC, RED_PNG } from "../picture-files.ts";
import { markdownNormalForm, parseMarkdown } from "../../shared/markdown/index.ts";

const WEB = fileURLToPath(new URL("../..", import.meta.url));
const DIST = join(WEB, "dist");

const { values: options } = parseArgs({
  options: {
    engine: { type: "string", default: "chromium" },
    all: { type: "boolean", default: process.env.QM_TYPING_ALL === "1" },
    table: { type: "boolean", default: false },
    property: { type: "boolean", default: false },
    grep: { type: "string" },
    verbose: { type: "boolean", default: false },
    // The K-th of N lanes side by side over the corpus: every N-th note, from the K-th.
    shard: { type: "string" },
  },
});
const shard = (() => {
  if (!options.shard) return { k: 1, n: 1 };
  const m = /^(\d+)\/(\d+)$/.exec(options.shard);
  const k = m ? Number(m[1]) : 0;
  const n = m ? Number(m[2]) : 0;
  if (!m || k < 1 || k > n) throw new Error(`--shard takes K/N with 1 <= K <= N, not ${options.shard}`);
  return { k, n };
})();
const runTable = options.table || !options.property;
const runProperty = options.property || !options.table;

const TYPES: Record<string, string> = {
  ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".woff2": "font/woff2", ".svg": "image/svg+xml", ".json": "application/json",
};

/** A page of the lane's origin that runs none of the program. */
const BLANK = "/blank.html";

async function serveDist(): Promise<{ server: Server; origin: string }> {
  const port = await freePort();
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url ?? "/", "http://x").pathname);
    if (path === BLANK) {
      response.writeHead(200, { "content-type": "text/html" }).end("<!doctype html><title>blank</title>");
      return;
    }
    const file = normalize(join(DIST, path === "/" ? "index.html" : path));
    if (!file.startsWith(DIST)) {
      response.writeHead(404).end();
      return;
    }
    try {
      const body = readFileSync(file);
      response.writeHead(200, { "content-type": TYPES[extname(file)] ?? "application/octet-stream" }).end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise<void>((resolve) => server.listen(port, "127.0.0.1", resolve));
  return { server, origin: `http://127.0.0.1:${port}` };
}

const PICTURES_CASE = "pictures: a HEIC shows its Markdown, a PNG beside it draws";

const show = (text: string) => JSON.stringify(text.length > 400 ? `${text.slice(0, 200)}…${text.slice(-200)}` : text);

/** How much two texts share at their start, and then at their end. */
function commonEnds(before: string, after: string): { prefix: number; suffix: number } {
  let prefix = 0;
  while (prefix < before.length && before[prefix] === after[prefix]) prefix += 1;
  let suffix = 0;
  const room = Math.min(before.length, after.length) - prefix;
  while (suffix < room && before[before.length - 1 - suffix] === after[after.length - 1 - suffix]) suffix += 1;
  return { prefix, suffix };
}

/**
 * Whether `after` is `before` with one insertion: `key`, with at most two line feeds on
 * either side (what gives it a paragraph of its own), each followed by the indentation or
 * quote markers of the block it stands in, and a space where the key follows a list
 * marker, a heading's or a quote's that stood alone on its line (its indentation where it
 * opens a line), and one between the key and the closing sequence of an empty heading.
 */
function gainsOnly(before: string, after: string, key: string): boolean {
  const { prefix, suffix } = commonEnds(before, after);
  if (prefix + suffix !== before.length) return false;
  const inserted = after.slice(prefix, after.length - suffix);
  const linefeeds = "(?:\\r?\\n[ \\t>]*){0,2}";
  const head = before.slice(0, prefix);
  const space = /(?:^|\n)[ \t>]*(?:[-+*]|\d{1,9}[.)]|#{1,6}|>)$/.test(head) ? " ?" : /(?:^|\n)$/.test(head) ? "[ \\t>]*" : "";
  const beforeClosing = /(?:^|\n)[ \t]{0,3}#{1,6}[ \t]+$/.test(head) && /^#+[ \t]*(?:\r?\n|$)/.test(before.slice(prefix)) ? " ?" : "";
  return new RegExp(`^${linefeeds}${space}${key}${beforeClosing}${linefeeds}$`).test(inserted);
}

/** Whether `after` is `before` with one or two line feeds inserted, each with the indentation or quote markers after it. */
function gainsLineFeedsOnly(before: string, after: string): boolean {
  const { prefix, suffix } = commonEnds(before, after);
  return prefix + suffix === before.length && /^(?:\r?\n[ \t>]*){1,2}$/.test(after.slice(prefix, after.length - suffix));
}

const readsAs = (md: string) => markdownNormalForm(parseMarkdown(md).doc);

/**
 * `after` without the backslashes it gained before ASCII punctuation, or null when it
 * gained none: a key written as typed can make its neighbours read otherwise (a letter
 * before `**foo*` leaves no emphasis, one after `[foo]:` makes a definition), and then
 * the fewest escapes that keep them as they were are all it may add.
 */
function withoutAddedEscapes(before: string, after: string): string | null {
  const { prefix, suffix } = commonEnds(before, after);
  const was = before.slice(prefix, before.length - suffix);
  const now = after.slice(prefix, after.length - suffix);
  const rest = after.slice(after.length - suffix);
  let kept = "";
  let at = 0;
  let added = 0;
  for (let i = 0; i < now.length; i += 1) {
    const next = i + 1 < now.length ? now[i + 1]! : rest[0] ?? "";
    if (now[i] === "\\" && was[at] !== "\\" && /[!-\/:-@[-`{-~]/.test(next)) {
      added += 1;
      continue;
    }
    if (was[at] === now[i]) at += 1;
    kept += now[i];
  }
  return added ? after.slice(0, prefix) + kept + rest : null;
}

/**
 * Where the key gained two to four spaces before it after a list marker alone on its line,
 * `after` with one space fewer and with only one; else null. The item's content may have to
 * start further in, past an indented block after it that stands outside the list (`-  x`
 * before `  foo`).
 */
function withFewerSpaces(before: string, after: string): { oneLess: string; one: string } | null {
  const { prefix, suffix } = commonEnds(before, after);
  if (!/(?:^|\n)[ \t>]*(?:[-+*]|\d{1,9}[.)])$/.test(before.slice(0, prefix))) return null;
  const spaces = /^ {2,4}(?! )/.exec(after.slice(prefix, after.length - suffix));
  if (!spaces) return null;
  const without = (n: number) => after.slice(0, prefix) + after.slice(prefix + n);
  return { oneLess: without(1), one: without(spaces[0].length - 1) };
}

/**
 * Whether the key changed only itself: the file gains the key (see gainsOnly), or, where the
 * key written as typed would make the file read otherwise, the key and the fewest spaces or
 * escapes that keep the file reading as before.
 */
function keyChangesOnlyItself(before: string, after: string, key: string): boolean {
  if (gainsOnly(before, after, key)) return true;
  const fewer = withFewerSpaces(before, after);
  if (fewer !== null) return gainsOnly(before, fewer.one, key) && readsAs(fewer.oneLess) !== readsAs(after);
  const asTyped = withoutAddedEscapes(before, after);
  return asTyped !== null && gainsOnly(before, asTyped, key) && readsAs(asTyped) !== readsAs(after);
}

/** The first place two texts differ, for a failure line a person can read. */
function firstDifference(want: string, got: string): string {
  let at = 0;
  while (at < want.length && want[at] === got[at]) at += 1;
  const from = Math.max(0, at - 30);
  return `at ${at}: want ${JSON.stringify(want.slice(from, at + 30))} got ${JSON.stringify(got.slice(from, at + 30))}`;
}

/** What changed between two texts, with a little of what stands around it. */
function change(before: string, after: string): string {
  const { prefix, suffix } = commonEnds(before, after);
  const from = Math.max(0, prefix - 30);
  const around = (text: string) => JSON.stringify(`${text.slice(from, prefix)}⟦${text.slice(prefix, text.length - suffix)}⟧${text.slice(text.length - suffix, text.length - suffix + 30)}`);
  return `at ${prefix}: was ${around(before)} now ${around(after)}`;
}

class Lane {
  private counter = 0;
  passed = 0;
  failed = 0;
  failures: string[] = [];

  constructor(private engine: Engine, private origin: string) {}

  async start(): Promise<void> {
    await this.engine.goto(`${this.origin}/index.html`);
    await this.engine.install(PAGE_HELPERS);
    await this.engine.call("ready");
  }

  /**
   * A new page on the library of a first start: nothing an earlier row left (a note, a
   * pending save, a hold) reaches the next. The storage is cleared from a blank page of the
   * same origin, so no leaving page writes its library back afterwards.
   */
  async startClean(): Promise<void> {
    await this.engine.goto(`${this.origin}${BLANK}`);
    await this.engine.install("localStorage.clear(); sessionStorage.clear();");
    await this.start();
  }

  /** Opens a note holding `md` under a fresh name; answers its path. */
  async open(md: string): Promise<string> {
    this.counter += 1;
    // A fresh page now and then keeps one long run from piling up editor state.
    if (this.counter % 150 === 0) await this.start();
    const path = `qm-typing-${this.counter}.md`;
    await this.engine.call("open", path, md);
    return path;
  }

  async place(caret: Caret): Promise<void> {
    if ("keys" in caret) await this.engine.keys(caret.keys);
    else await this.engine.call("place", caret);
    // As a person would, the keys come after the editor has taken in where the caret went.
    await this.engine.call("settle");
  }

  record(name: string, ok: boolean, detail: string): void {
    if (ok) {
      this.passed += 1;
      if (options.verbose) console.log(`  ok   ${name}`);
    } else {
      this.failed += 1;
      this.failures.push(`${name}: ${detail}`);
      console.log(`  FAIL ${name}\n       ${detail}`);
    }
  }

  async typingCase(row: TypingCase): Promise<void> {
    try {
      const path = await this.open(row.md);
      await this.place(row.caret);
      let keys: Step[] = [];
      for (const step of [...row.keys, null]) {
        if (step !== null && !("outside" in step)) {
          keys.push(step);
          continue;
        }
        await this.engine.keys(keys);
        keys = [];
        if (step !== null) await this.engine.call("outside", path, step.outside);
      }
      const saved = await this.engine.call<string>("saved", path);
      this.record(row.name, saved === row.saved, `want ${show(row.saved)}\n       got  ${show(saved)}`);
    } catch (error) {
      this.record(row.name, false, String(error));
      await this.start();
    }
  }

  /**
   * From the end of a note: Ctrl+N and the keys right after it, then the new note's file. Held,
   * the simulated library answers the creation only after the last key, as a slow disk would.
   * Each row starts on a clean library: a note left by a failed row would take the next
   * row's name.
   */
  async newNoteCase(row: NewNoteCase, held: boolean): Promise<void> {
    const name = held ? `${row.name}, all typed while the note is made` : row.name;
    try {
      await this.startClean();
      await this.open("# Before\n\nbody\n");
      await this.place({ keys: [{ press: "Control+End" }] });
      if (held) await this.engine.call("holdCreation");
      await this.engine.keys(row.keys);
      if (held) await this.engine.call("releaseCreation");
      await this.engine.call("shown", row.path);
      const saved = await this.engine.call<string>("saved", row.path);
      this.record(name, saved === row.saved, `want ${show(row.saved)}\n       got  ${show(saved)}`);
    } catch (error) {
      this.record(name, false, String(error));
    }
  }

  /** A picture the engine cannot decode shows its Markdown: a HEIC beside a PNG that draws. */
  async picturesCase(): Promise<void> {
    try {
      await this.engine.call("put", "assets/qm-typing-red.heic", RED_HEIC.toString("latin1"));
      await this.engine.call("put", "assets/qm-typing-red.png", RED_PNG.toString("latin1"));
      await this.open("# Pictures\n\n![](assets/qm-typing-red.heic) ![](assets/qm-typing-red.png)\n");
      const shown = await this.engine.call<string[]>("pictures");
      const want = ["![](assets/qm-typing-red.heic)", "drawn"];
      this.record(PICTURES_CASE, JSON.stringify(shown) === JSON.stringify(want), `want ${JSON.stringify(want)}\n       got  ${JSON.stringify(shown)}`);
    } catch (error) {
      this.record(PICTURES_CASE, false, String(error));
      await this.start();
    }
  }

  /**
   * At the start and end of the first two and last two textblocks: type one character, and
   * the file gains only it (at most with the line feeds of a paragraph of its own); delete
   * it, and the file is the note as written. Both reads count: a Backspace can take back
   * bytes the key wrongly changed, and a key can leave its neighbours right but the
   * Backspace not.
   */
  async typeAndDelete(note: CorpusNote): Promise<void> {
    const label = `${note.source} ${note.name}`;
    try {
      let path = await this.open(note.md);
      const count = await this.engine.call<number>("textblockCount");
      const blocks = [...new Set([0, 1, count - 2, count - 1].filter((i) => i >= 0 && i < count))];
      for (const block of blocks) {
        for (const at of ["start", "end"] as const) {
          await this.engine.call("place", { block, at });
          await this.engine.keys([{ type: "x" }]);
          const typed = await this.engine.call<string>("saved", path);
          const typedOk = keyChangesOnlyItself(note.md, typed, "x");
          this.record(`${label}, ${at} of textblock ${block}, the key`, typedOk, change(note.md, typed));
          await this.engine.keys([{ press: "Backspace" }]);
          const saved = await this.engine.call<string>("saved", path);
          const ok = saved === note.md;
          this.record(`${label}, ${at} of textblock ${block}, its Backspace`, ok, firstDifference(note.md, saved));
          // A failed position leaves its change behind: the next one starts from the note as written.
          if (!ok || !typedOk) path = await this.open(note.md);
        }
      }
      // A block without a caret, reached by an arrow key from the line above or below it: a
      // key typed there goes beside it, so the file gains the key and at most the line feeds
      // of a paragraph of its own; its Backspace leaves that paragraph empty, so the file is
      // the note as written or gains only those line feeds.
      const atoms = await this.engine.call<{ above: number | null; below: number | null }[]>("atomNeighbours");
      for (const [n, atom] of atoms.entries()) {
        const reached = [
          { from: atom.above, at: "end", key: "ArrowDown" },
          { from: atom.below, at: "start", key: "ArrowUp" },
        ] as const;
        for (const { from, at, key } of reached) {
          if (from === null) continue;
          path = await this.open(note.md);
          await this.engine.call("place", { block: from, at });
          await this.engine.keys([{ press: key }, { type: "x" }]);
          const saved = await this.engine.call<string>("saved", path);
          const name = `${label}, ${key} onto block ${n === 0 ? "first" : "last"} without a caret`;
          this.record(name, keyChangesOnlyItself(note.md, saved, "x"), change(note.md, saved));
          await this.engine.keys([{ press: "Backspace" }]);
          const deleted = await this.engine.call<string>("saved", path);
          this.record(`${name}, its Backspace`, deleted === note.md || gainsLineFeedsOnly(note.md, deleted), change(note.md, deleted));
        }
      }
    } catch (error) {
      this.record(label, false, String(error));
      await this.start();
    }
  }
}

async function main(): Promise<number> {
  const started = Date.now();
  const { server, origin } = await serveDist();
  const engine = options.engine === "webkitgtk" ? await openWebKit() : await openChromium();
  const lane = new Lane(engine, origin);
  try {
    await lane.start();
    const grep = options.grep;
    if (runTable) {
      const rows = TYPING_CASES.filter((row) => !grep || row.name.includes(grep));
      console.log(`== typing table, ${engine.name}: ${rows.length} cases`);
      for (const row of rows) await lane.typingCase(row);
      if (!grep || PICTURES_CASE.includes(grep)) await lane.picturesCase();
      const newNoteRows = NEW_NOTE_CASES.filter((row) => !grep || row.name.includes(grep));
      console.log(`== new note, ${engine.name}: ${newNoteRows.length * 2} cases`);
      for (const row of newNoteRows) {
        await lane.newNoteCase(row, false);
        await lane.newNoteCase(row, true);
      }
    }
    if (runProperty) {
      const notes = (options.all ? fullCorpus() : sampleCorpus())
        .filter((note) => !grep || `${note.source} ${note.name}`.includes(grep))
        .filter((_, index) => index % shard.n === shard.k - 1);
      console.log(`== type and delete, ${engine.name}: ${notes.length} notes (${options.all ? "all" : "fixed sample"}${shard.n > 1 ? `, part ${shard.k} of ${shard.n}` : ""})`);
      const before = lane.passed + lane.failed;
      for (const [index, note] of notes.entries()) {
        await lane.typeAndDelete(note);
        if ((index + 1) % 25 === 0) console.log(`   ${index + 1} of ${notes.length} notes, ${lane.failed} failed so far`);
      }
      console.log(`   ${lane.passed + lane.failed - before} positions`);
    }
  } finally {
    await engine.close().catch(() => {});
    server.close();
  }
  const seconds = Math.round((Date.now() - started) / 1000);
  mkdirSync(join(WEB, ".cache/reports"), { recursive: true });
  writeFileSync(
    join(WEB, `.cache/reports/typing-${engine.name}${shard.n > 1 ? `-${shard.k}-of-${shard.n}` : ""}.json`),
    JSON.stringify({ engine: engine.name, passed: lane.passed, failed: lane.failed, seconds, failures: lane.failures }, null, 2),
  );
  console.log(`typing lane (${engine.name}) took ${seconds} s`);
  console.log(`${lane.passed} passed, ${lane.failed} failed`);
  return lane.failed === 0 ? 0 : 1;
}

main().then(
  (code) => process.exit(code),
  (error) => {
    console.error(error);
    console.log("0 passed, 1 failed");
    process.exit(1);
  },
);
