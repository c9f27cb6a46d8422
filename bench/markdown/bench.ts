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

const LATIN = "lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt ut labore et dolore magna aliqua enim ad minim veniam quis nostrud exercitation ullamco laboris nisi aliquip ex ea commodo consequat".split(" ");
const HAN = "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好应开它合还因由其些然前外天政四日那社义事平形相全表间样与关各重新线内数正心反你明看原又么利比或但质气第向道命此变条只没结解问意建月公无系军很情者最立代想已通并提直题党程展五果料象员革位入常文总次品式活设及管特件长求老头基资边流路级少图山统接知较将组见计别她手角期根论运农指几九区强放决西被干做必战先回则任取据处队南给色光门即保治北造百规热领七海口东导器压志世金增争济阶油思术极交受联什认六共权收证改清己美再采转更单风切打白教速花带安场身车例真务具万每目至达走积示议声报斗完类八离华名确才科张信马节话米整空元况今集温传土许步群广石记需段研界拉林律叫且究观越织装影算低持音众书布复容儿须际商非验连断深难近矿千周委素技备半办青省列习响约支般史感劳便团往酸历市克何除消构府称太准精值号率族维划选标写存候毛亲快效斯院查江型眼王按格养易置派层片始却专状育厂京识适属圆包火住调满县局照参红细引听该铁价严";

function note(rand: () => number, targetBytes: number): string {
  const pick = <T>(list: readonly T[]) => list[Math.floor(rand() * list.length)]!;
  const latin = (n: number) => Array.from({ length: n }, () => pick(LATIN)).join(" ");
  const han = (n: number) => Array.from({ length: n }, () => HAN[Math.floor(rand() * HAN.length)]).join("");
  const sentence = () => {
    const parts: string[] = [];
    const n = 3 + Math.floor(rand() * 5);
    for (let i = 0; i < n; i++) {
      const r = rand();
      if (r < 0.35) parts.push(han(4 + Math.floor(rand() * 12)));
      else if (r < 0.45) parts.push(`**${latin(2)}**`);
      else if (r < 0.52) parts.push(`*${latin(1)}*`);
      else if (r < 0.58) parts.push("`" + latin(1) + "()`");
      else if (r < 0.64) parts.push(`[${latin(2)}](https://example.com/${pick(LATIN)}/${Math.floor(rand() * 1000)})`);
      else if (r < 0.67) parts.push(`https://example.org/${pick(LATIN)}`);
      else parts.push(latin(3 + Math.floor(rand() * 8)));
    }
    return parts.join(" ") + (rand() < 0.5 ? "." : "。");
  };
  const blocks: string[] = [];
  let size = 0;
  while (size < targetBytes) {
    const r = rand();
    let b: string;
    if (r < 0.08) b = `${"#".repeat(1 + Math.floor(rand() * 3))} ${rand() < 0.5 ? han(6) : latin(4)}`;
    else if (r < 0.45) b = Array.from({ length: 1 + Math.floor(rand() * 3) }, sentence).join("\n");
    else if (r < 0.58) b = Array.from({ length: 2 + Math.floor(rand() * 5) }, () => `- ${sentence()}`).join("\n");
    else if (r < 0.66) b = Array.from({ length: 2 + Math.floor(rand() * 5) }, (_, i) => `${i + 1}. ${sentence()}`).join("\n");
    else if (r < 0.71) b = Array.from({ length: 2 + Math.floor(rand() * 4) }, () => `- [${rand() < 0.5 ? "x" : " "}] ${latin(4)}`).join("\n");
    else if (r < 0.78) {
      const rows = Array.from({ length: 2 + Math.floor(rand() * 6) }, () => `| ${latin(1)} | ${han(3)} | ${Math.floor(rand() * 1000)} |`);
      b = ["| name | 名称 | value |", "|:---|:-:|---:|", ...rows].join("\n");
    } else if (r < 0.86) b = "```js\n" + Array.from({ length: 2 + Math.floor(rand() * 8) }, () => `const ${pick(LATIN)} = ${Math.floor(rand() * 100)}; // ${latin(3)}`).join("\n") + "\n```";
    else if (r < 0.92) b = `> ${sentence()}\n> ${han(10)}`;
    else if (r < 0.95) b = "---";
    else b = sentence();
    blocks.push(b);
    size += Buffer.byteLength(b) + 2;
  }
  return blocks.join("\n\n") + "\n";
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
