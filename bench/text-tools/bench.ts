// Text tools benchmark: npm run bench:text-tools (from web/).
//   countWords over a generated 1 MB note of mixed CJK, Latin, emoji and addresses
//   countNode over the same note parsed: cold, and again after one edited block
//     (the status row recounts on every transaction, so this is the per-keystroke cost)
//   tidySpacing over 100 KB
// Inputs come from a fixed seed.

import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";
import type { EditorState as State } from "../../web/node_modules/@tiptap/pm/dist/state/index.js";
import { openMarkdownSession } from "../../web/shared/markdown/index.ts";
import { countNode, countWords } from "../../web/shared/text/count.ts";
import { tidySpacing } from "../../web/shared/text/tidy.ts";
import { mulberry32, median } from "../common/stats.ts";

// Packages resolve from web/, where they are installed.
const webRequire = createRequire(fileURLToPath(new URL("../../web/package.json", import.meta.url)));
const { EditorState } = webRequire("@tiptap/pm/state") as { EditorState: typeof State };

const LATIN = "state-of-the-art don't 1,000 quick brown fox jumps over lazy dog café naïve résumé 3.14 v2 alpha".split(" ");
const HAN = "写作的时候删掉的句子往往比留下的更重要读者注意力有限把篇幅留给真正重要事文章才有力量";
const EMOJI = ["👍", "👍🏽", "👨‍👩‍👧‍👦", "🇨🇳", "#️⃣", "©️", "✨"];
const ADDRESSES = ["https://example.com/a/b?x=1", "www.example.org", "someone@example.com", "mailto:a@b.co"];

function note(rand: () => number, targetBytes: number): string {
  const pick = <T>(list: readonly T[]) => list[Math.floor(rand() * list.length)]!;
  const han = (n: number) => Array.from({ length: n }, () => HAN[Math.floor(rand() * HAN.length)]).join("");
  const sentence = () => {
    const parts: string[] = [];
    const n = 4 + Math.floor(rand() * 6);
    for (let i = 0; i < n; i++) {
      const r = rand();
      if (r < 0.4) parts.push(han(3 + Math.floor(rand() * 10)));
      else if (r < 0.5) parts.push(pick(EMOJI));
      else if (r < 0.56) parts.push(pick(ADDRESSES));
      else if (r < 0.62) parts.push(`**${pick(LATIN)}**`);
      else if (r < 0.66) parts.push("`" + pick(LATIN) + "`");
      else parts.push(`${pick(LATIN)} ${pick(LATIN)}`);
    }
    // No spaces between some CJK and Latin runs, and half-width punctuation: work for tidying.
    return parts.join(rand() < 0.5 ? " " : "") + (rand() < 0.5 ? "." : ",");
  };
  const blocks: string[] = [];
  let size = 0;
  while (size < targetBytes) {
    const r = rand();
    const block = r < 0.1 ? `## ${han(6)}` : r < 0.25 ? `- ${sentence()}\n- ${sentence()}` : sentence();
    blocks.push(block);
    size += Buffer.byteLength(block) + 2;
  }
  return blocks.join("\n\n") + "\n";
}

function time(runs: number, setup: () => () => void): number {
  const samples: number[] = [];
  for (let i = 0; i <= runs; i++) {
    const run = setup();
    const t = performance.now();
    run();
    if (i > 0) samples.push(performance.now() - t);
  }
  return median(samples);
}

const rand = mulberry32(20261101);
const big = note(rand, 1_000_000);
const bytes = Buffer.byteLength(big);
const mb = bytes / 1e6;

const text = time(5, () => () => countWords(big));
console.log(`countWords        ${(mb).toFixed(2)} MB  ${text.toFixed(1).padStart(8)} ms  ${(mb / (text / 1000)).toFixed(2).padStart(7)} MB/s`);

const cold = time(5, () => {
  const { doc } = openMarkdownSession(big);
  return () => countNode(doc);
});
console.log(`countNode cold    ${(mb).toFixed(2)} MB  ${cold.toFixed(1).padStart(8)} ms  ${(mb / (cold / 1000)).toFixed(2).padStart(7)} MB/s`);

const { doc } = openMarkdownSession(big);
countNode(doc);
let state = EditorState.create({ doc });
const middle = Math.floor(doc.content.size / 2);
const edit = time(20, () => {
  state = state.apply(state.tr.insertText("新", state.doc.resolve(middle).parent.isTextblock ? middle : middle + 1));
  const current = state.doc;
  return () => countNode(current);
});
console.log(`countNode 1 edit  ${(mb).toFixed(2)} MB  ${edit.toFixed(3).padStart(8)} ms per call`);

const small = note(mulberry32(7), 100_000);
const smallDoc = EditorState.create({ doc: openMarkdownSession(small).doc });
let changed = 0;
const tidy = time(5, () => () => {
  changed = tidySpacing(smallDoc)?.steps.length ?? 0;
});
const kb = Buffer.byteLength(small) / 1e3;
console.log(`tidySpacing       ${kb.toFixed(0)} KB  ${tidy.toFixed(1).padStart(8)} ms  ${(kb / 1e3 / (tidy / 1000)).toFixed(2).padStart(7)} MB/s  (${changed} edits)`);
