// Markdown round-trip benchmark: npm run bench:markdown (from web/).
//   (a) open a note and save it unchanged (re-parse check included)
//   (b) the same after one paragraph edit
//   (c) prosemirror-markdown's default parser and serialiser
//   (d) markdown-it render
//   (e) markdownToHtml for the "pdf" target: the note's HTML for export and copying
// Inputs come from a fixed seed: one note of about 1 MB and a library of 1,000 notes of 1-5 KB.

import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";
import { markdownToHtml, openMarkdownSession, serializeMarkdown } from "../../web/shared/markdown/index.ts";
import { mulberry32, median } from "../common/stats.ts";
import { note } from "./input.ts";

const webRequire = createRequire(fileURLToPath(new URL("../../web/package.json", import.meta.url)));
const pmMarkdown = webRequire("prosemirror-markdown") as {
  defaultMarkdownParser: { parse(text: string): unknown };
  defaultMarkdownSerializer: { serialize(doc: unknown): string };
};
const MarkdownIt = webRequire("markdown-it") as new () => { render(text: string): string };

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

const rand = mulberry32(20261212);
const big = note(rand, 1_000_000);
const library = Array.from({ length: 1000 }, () => note(rand, 1000 + Math.floor(rand() * 4000)));

measure("one large note", [big], 5);
measure("library", library, 5);
