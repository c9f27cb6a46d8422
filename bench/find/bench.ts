// Find-in-note benchmark: npm run bench:find (from web/).
//   findHits over a generated 1 MB note (Latin and CJK, 5 % of accents decomposed,
//   200 pictures, 50 raw tables) for 20 queries, against two peers on the same document:
//   - a plain indexOf loop over the note's folded text, prepared beforehand (a floor);
//   - prosemirror-search, ProseMirror's own search package (case-insensitive).
//   Then the cost of one recompute of the find state after a one-character edit.
// Inputs come from a fixed seed. The peers see less than we do (no picture
// descriptions or raw sources, no folding of full-width forms or decomposed accents),
// so their counts are lower; the figures compare the work, not the answers.

import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";
import { cpus, loadavg } from "node:os";
import type { EditorState as State, Plugin as PluginType } from "../../web/node_modules/@tiptap/pm/dist/state/index.js";
import { findHits, foldQuery } from "../../web/main/find/find-hits.ts";
import { applyFind, findKey, findState, type FindState } from "../../web/main/find/find-plugin.ts";
import { openMarkdownSession } from "../../web/shared/markdown/index.ts";
import { foldText } from "../../web/shared/search/search.ts";
import { mulberry32, median } from "../common/stats.ts";

const webRequire = createRequire(fileURLToPath(new URL("../../web/package.json", import.meta.url)));
const { EditorState, Plugin } = webRequire("@tiptap/pm/state") as { EditorState: typeof State; Plugin: typeof PluginType };
const { SearchQuery } = webRequire("prosemirror-search") as {
  SearchQuery: new (config: { search: string; caseSensitive?: boolean }) => {
    findNext(state: State, from?: number, to?: number): { from: number; to: number } | null;
  };
};

const LATIN = "the quick brown fox jumps over lazy dog while writers keep notes about café résumé naïve coöperate Zürich".split(" ");
const HAN = "写作的时候删掉的句子往往比留下的更重要读者注意力有限把篇幅留给真正重要事文章才有力量";

function note(rand: () => number, targetBytes: number): string {
  const pick = <T>(list: readonly T[]) => list[Math.floor(rand() * list.length)]!;
  const han = (n: number) => Array.from({ length: n }, () => HAN[Math.floor(rand() * HAN.length)]).join("");
  // One word in twenty with an accent is written decomposed.
  const latin = () => {
    const word = pick(LATIN);
    return rand() < 0.05 ? word.normalize("NFD") : word;
  };
  const sentence = () => {
    const parts: string[] = [];
    const n = 6 + Math.floor(rand() * 8);
    for (let i = 0; i < n; i++) parts.push(rand() < 0.4 ? han(2 + Math.floor(rand() * 8)) : `${latin()} ${latin()}`);
    return parts.join(" ") + ".";
  };
  const blocks: string[] = [];
  let size = 0;
  while (size < targetBytes) {
    const block = rand() < 0.1 ? `## ${han(6)}` : rand() < 0.2 ? `- ${sentence()}\n- ${sentence()}` : sentence();
    blocks.push(block);
    size += Buffer.byteLength(block) + 2;
  }
  // Pictures and raw tables (a row with more cells than the header keeps a table raw), spread evenly.
  for (let i = 0; i < 200; i++) {
    const at = Math.floor((i / 200) * blocks.length);
    blocks[at] += ` ![${latin()} ${han(3)} fox](assets/p${i}.png)`;
  }
  for (let i = 0; i < 50; i++) {
    const at = Math.floor(((i + 0.5) / 50) * blocks.length);
    blocks.splice(at, 0, `| ${latin()} | ${han(2)} |\n| --- | --- |\n| fox ${latin()} | ${han(3)} | extra |\n| ${latin()} | 写作 |`);
  }
  return blocks.join("\n\n") + "\n";
}

function time(runs: number, run: () => void): number {
  const samples: number[] = [];
  for (let i = 0; i <= runs; i++) {
    const t = performance.now();
    run();
    if (i > 0) samples.push(performance.now() - t);
  }
  return median(samples);
}

const source = note(mulberry32(20261212), 1_000_000);
const { doc } = openMarkdownSession(source);
// findHits prepares each block once (folded text) and keeps its hits per query; the first
// query on a copy pays for the preparation, every later one is a new query on prepared
// blocks, as in a session. Three copies, the median.
const copies = [1, 2, 3].map(() => openMarkdownSession(source).doc);
const state = EditorState.create({ doc });
const QUERIES = [
  "fox", "the", "café", "résumé", "zürich", "coöperate", "quick brown", "写作", "重要", "读者注意力", "e", "的",
  "writers keep", "ＦＯＸ", "naïve", "lazy dog while", "absent words", "文章才有力量", "over", "notes about",
];

// The floor: the folded text prepared once, then only the substring loop is timed.
const folded = foldText(doc.textBetween(0, doc.content.size, "\n", "\uFFFC").normalize("NFC"));
const indexOfCount = (query: string) => {
  let count = 0;
  for (let at = folded.indexOf(query); at >= 0; at = folded.indexOf(query, at + query.length)) count += 1;
  return count;
};
const peerCount = (query: string) => {
  const search = new SearchQuery({ search: query, caseSensitive: false });
  let count = 0;
  for (let result = search.findNext(state, 0); result; result = search.findNext(state, result.to)) count += 1;
  return count;
};

let ours = 0;
let floor = 0;
let peer = 0;
console.log(`note: ${(Buffer.byteLength(source) / 1e6).toFixed(2)} MB, ${QUERIES.length} queries (counts: ours / indexOf / prosemirror-search)`);
for (const query of QUERIES) {
  const q = foldQuery(query);
  let counts = [0, 0, 0];
  const a = median(copies.map((copy) => {
    const t = performance.now();
    counts[0] = findHits(copy, q).length;
    return performance.now() - t;
  }));
  const b = time(5, () => void (counts[1] = indexOfCount(q)));
  const c = time(3, () => void (counts[2] = peerCount(query)));
  ours += a;
  floor += b;
  peer += c;
  console.log(`  ${JSON.stringify(query).padEnd(18)} ${a.toFixed(2).padStart(8)} ms ${b.toFixed(2).padStart(8)} ms ${c.toFixed(2).padStart(8)} ms   ${counts.join(" / ")}`);
}
const n = QUERIES.length;
console.log(`findHits            ${(ours / n).toFixed(2).padStart(8)} ms per query (the first query prepares the note)`);
console.log(`indexOf floor       ${(floor / n).toFixed(2).padStart(8)} ms per query   ours / floor ${(ours / floor).toFixed(2)}`);
console.log(`prosemirror-search  ${(peer / n).toFixed(2).padStart(8)} ms per query   ours / peer  ${(ours / peer).toFixed(2)}`);

// One recompute after a one-character edit, with the query active (the per-keystroke cost).
const plugin = new Plugin<FindState>({
  key: findKey,
  state: { init: () => findState(EditorState.create({ doc })), apply: (tr, value, _old, next) => applyFind(tr, value, next) },
});
let live = EditorState.create({ doc, plugins: [plugin] });
live = live.apply(live.tr.setMeta(findKey, { query: "fox" }));
const middle = Math.floor(doc.content.size / 2);
const at = (current: State) => {
  const $pos = current.doc.resolve(middle);
  return $pos.parent.isTextblock ? middle : current.doc.resolve(middle).end();
};
const edit = time(20, () => {
  live = live.apply(live.tr.insertText("x", at(live)));
});
console.log(`recompute after one edit  ${edit.toFixed(2)} ms (${findState(live).hits.length} hits)`);
console.log(`machine: ${cpus().length} cores, load ${loadavg().map((value) => value.toFixed(2)).join(" ")}`);
