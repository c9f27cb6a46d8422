// Markdown round-trip benchmark: npm run bench:markdown (from web/).
//   (a) open a note and save it unchanged (re-parse check included)
//   (b) the same after one paragraph edit
//   (c) prosemirror-markdown's default parser and serialiser
//   (d) markdown-it render
//   (e) markdownToHtml for the "pdf" target: the note's HTML for export and copying
// and first, what a person waits for in the editor, each against markdown-it rendering
// the same note: opening it (read straight into the editor's own schema, as the note page
// does once the editor's schema exists), the first save after opening, and a save after typing in
// one paragraph (the session open and saved before, as in the editor).
// `npm run bench:markdown -- edits` runs only that first part.
// Inputs come from a fixed seed: one note of about 1 MB and a library of 1,000 notes of 1-5 KB.

import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";
import type { EditorState as State } from "@tiptap/pm/state";
import { editorExtensions, getSchema, markdownToHtml, openMarkdownSession, serializeMarkdown } from "../../web/shared/markdown/index.ts";
import { mulberry32, median } from "../common/stats.ts";
import { note } from "./input.ts";

const webRequire = createRequire(fileURLToPath(new URL("../../web/package.json", import.meta.url)));
// The page runs the ES module builds (prosemirror's native classes); require() would load
// the CommonJS builds, whose transpiled classes construct every node several times slower.
const esm = <T>(path: string) => import(new URL(`../../web/node_modules/${path}`, import.meta.url).href) as Promise<T>;
const pmMarkdown = await esm<{
  defaultMarkdownParser: { parse(text: string): unknown };
  defaultMarkdownSerializer: { serialize(doc: unknown): string };
}>("prosemirror-markdown/dist/index.js");
const { EditorState } = await esm<{ EditorState: typeof State }>("@tiptap/pm/dist/state/index.js");
const MarkdownIt = (await esm<{ default: new () => { render(text: string): string } }>("markdown-it/index.mjs")).default;

// Raw HTML in a note goes through the browser's parser; outside a browser jsdom stands in.
if (!(globalThis as { DOMParser?: unknown }).DOMParser) {
  const { JSDOM } = webRequire("jsdom") as { JSDOM: new () => { window: { DOMParser: unknown } } };
  (globalThis as { DOMParser?: unknown }).DOMParser = new JSDOM().window.DOMParser;
}

// Median of up to `runs` timed runs after one warm-up; a case slower than the budget
// (prosemirror-markdown's own writer grows quadratically on a 1 MB note) gets fewer runs.
const BUDGET_MS = 60_000;

function time(runs: number, f: () => void): { ms: number; runs: number } {
  const samples: number[] = [];
  let spent = 0;
  for (let i = 0; i <= runs && samples.length < runs; i++) {
    const t = performance.now();
    f();
    const took = performance.now() - t;
    spent += took;
    if (i > 0 || took > BUDGET_MS / 10) samples.push(took);
    if (spent > BUDGET_MS) break;
  }
  return { ms: median(samples), runs: samples.length };
}

function roundTrip(text: string): string {
  const { session, doc } = openMarkdownSession(text);
  const r = serializeMarkdown(session, doc, { granularity: "item" });
  if (r.text !== text) throw new Error("round trip changed an unchanged note");
  return r.text;
}

function editRoundTrip(text: string): string {
  const { session, doc } = openMarkdownSession(text);
  let index = -1;
  for (let i = Math.floor(doc.childCount / 2); i < doc.childCount; i++) {
    const c = doc.child(i);
    if (c.type.name === "paragraph" && c.childCount) {
      index = i;
      break;
    }
  }
  let edited = doc;
  if (index >= 0) {
    const para = doc.child(index);
    const schema = doc.type.schema;
    const changed = para.copy(para.content.append(schema.nodes.paragraph!.create(null, schema.text(" edited")).content));
    edited = doc.copy(doc.content.replaceChild(index, changed));
  }
  const r = serializeMarkdown(session, edited, { granularity: "item" });
  if (r.stats.mode !== "lossless") throw new Error(`edit saved in ${r.stats.mode} mode`);
  return r.text;
}

function pmDefault(text: string): string {
  return pmMarkdown.defaultMarkdownSerializer.serialize(pmMarkdown.defaultMarkdownParser.parse(text));
}

const md = new MarkdownIt();
const render = (text: string) => md.render(text);
const toHtml = (text: string) => markdownToHtml(text, { target: "pdf", imageSrc: () => null });

interface Row {
  name: string;
  ms: number;
  runs: number;
  mbps: number;
}

function measure(label: string, inputs: string[], runs: number): Row[] {
  const bytes = inputs.reduce((n, t) => n + Buffer.byteLength(t), 0);
  const each = (f: (t: string) => unknown) => () => {
    for (const t of inputs) f(t);
  };
  const row = (name: string, f: (t: string) => unknown): Row => {
    const { ms, runs: used } = time(runs, each(f));
    return { name, ms, runs: used, mbps: bytes / 1e6 / (ms / 1000) };
  };
  const rows: Row[] = [
    row("a round trip", roundTrip),
    row("b one edit", editRoundTrip),
    row("c prosemirror-markdown", pmDefault),
    row("d markdown-it render", render),
    row("e markdownToHtml", toHtml),
  ];
  const [a, b, c, d, e] = rows as [Row, Row, Row, Row, Row];
  console.log(`\n${label}: ${inputs.length} note(s), ${(bytes / 1e6).toFixed(2)} MB`);
  for (const r of rows) {
    console.log(`  ${r.name.padEnd(24)} ${r.ms.toFixed(1).padStart(10)} ms  ${r.mbps.toFixed(2).padStart(8)} MB/s  (median of ${r.runs})`);
  }
  console.log(`  ratios: a/c ${(a.ms / c.ms).toFixed(3)}  b/c ${(b.ms / c.ms).toFixed(3)}  a/d ${(a.ms / d.ms).toFixed(2)}  e/d ${(e.ms / d.ms).toFixed(2)}`);
  return rows;
}

// Typing " edited" at the end of the `nth` paragraph from the middle of the note.
function typeInParagraph(state: State, nth: number): State {
  const paragraphs: number[] = [];
  state.doc.forEach((child, offset) => {
    if (child.type.name === "paragraph" && child.childCount) paragraphs.push(offset + child.nodeSize - 1);
  });
  const at = paragraphs[(Math.floor(paragraphs.length / 2) + nth * 7) % paragraphs.length]!;
  return state.apply(state.tr.insertText(" edited", at));
}

const editorSchema = getSchema(editorExtensions);

interface EditCosts {
  open: number[];
  firstSave: number[];
  edit: number[];
  render: number[];
  windowChecks: number;
}

function editCosts(notes: string[], edits: number, rounds: number): EditCosts {
  const costs: EditCosts = { open: [], firstSave: [], edit: [], render: [], windowChecks: 0 };
  const clock = <T>(into: number[], f: () => T): T => {
    const t = performance.now();
    const r = f();
    into.push(performance.now() - t);
    return r;
  };
  for (let round = 0; round <= rounds; round++) {
    // Round 0 warms the code up and is not counted.
    const c: EditCosts = round === 0 ? { open: [], firstSave: [], edit: [], render: [], windowChecks: 0 } : costs;
    for (const text of notes) {
      clock(c.render, () => render(text));
      // The note page parses into the schema of the editor being built.
      const { session, doc } = clock(c.open, () => openMarkdownSession(text, editorSchema));
      let state = EditorState.create({ doc });
      const first = clock(c.firstSave, () => serializeMarkdown(session, state.doc, { granularity: "item" }));
      if (first.text !== text) throw new Error("the first save changed an unchanged note");
      for (let k = 0; k < edits; k++) {
        state = typeInParagraph(state, k);
        const r = clock(c.edit, () => serializeMarkdown(session, state.doc, { granularity: "item" }));
        if (r.stats.mode !== "lossless") throw new Error(`an edit saved in ${r.stats.mode} mode`);
        if (r.stats.check === "window") c.windowChecks++;
      }
    }
  }
  return costs;
}

// `openTarget`: the ratio to markdown-it the open is held to, where one is.
function reportEdits(label: string, notes: string[], edits: number, rounds: number, target: number, openTarget?: number): void {
  const c = editCosts(notes, edits, rounds);
  const render = median(c.render);
  const bytes = notes.reduce((n, t) => n + Buffer.byteLength(t), 0) / notes.length;
  console.log(`\n${label}: ${notes.length} note(s) of ${(bytes / 1000).toFixed(1)} KB on average, median per note`);
  console.log(`  ${"case".padEnd(28)} ${"ours ms".padStart(10)} ${"markdown-it render ms".padStart(22)} ${"ratio".padStart(8)}`);
  const line = (name: string, ms: number, extra = "") =>
    console.log(`  ${name.padEnd(28)} ${ms.toFixed(2).padStart(10)} ${render.toFixed(2).padStart(22)} ${(ms / render).toFixed(3).padStart(8)}${extra}`);
  line("open", median(c.open), openTarget === undefined ? "" : `  (target ratio <= ${openTarget})`);
  line("first save after opening", median(c.firstSave));
  line("save after an edit", median(c.edit), `  (target <= ${target} ms; ${c.windowChecks} of ${c.edit.length} read back only the edit)`);
}

const rand = mulberry32(20261212);
const big = note(rand, 1_000_000);
const library = Array.from({ length: 1000 }, () => note(rand, 1000 + Math.floor(rand() * 4000)));
const typical = library.filter((t) => Buffer.byteLength(t) >= 2500 && Buffer.byteLength(t) <= 3500).slice(0, 100);

// The large note is opened few times per round, and its open is at the mercy of when
// the collector runs: more rounds steady its median.
reportEdits("editing, one large note", [big], 9, 11, 20, 1.5);
reportEdits("editing, typical notes", typical, 5, 5, 1);
if (process.argv[2] !== "edits") {
  measure("one large note", [big], 5);
  measure("library", library, 5);
}
