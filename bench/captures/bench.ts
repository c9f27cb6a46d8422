// Captures column benchmark: npm run bench:captures (from web/).
//   ours: renderMarkdownPreview of 300 Inbox notes of mixed length (the column's cards)
//   peer: markdown-it rendering the same 300 texts to an HTML string, and that string parsed into a
//         detached element (what the peer needs to reach a card)
// Inputs come from a fixed seed. Prints the median of 15 runs of all 300 for each, and the ratio.

import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";
import { renderMarkdownPreview } from "../../web/shared/markdown/html.ts";
import { mulberry32, median } from "../common/stats.ts";

const webRequire = createRequire(fileURLToPath(new URL("../../web/package.json", import.meta.url)));
// The cards are DOM; outside a browser jsdom provides the document both sides read back from.
const { JSDOM } = webRequire("jsdom") as { JSDOM: new (html?: string) => { window: Window & typeof globalThis } };
const dom = new JSDOM("<!doctype html><html><body></body></html>");
Object.assign(globalThis, { document: dom.window.document, DOMParser: dom.window.DOMParser });
const MarkdownIt = webRequire("markdown-it") as new (preset: string, options: object) => { render(text: string): string };

const rand = mulberry32(22);
const WORDS = "call the bank buy oat milk idea for the talk read chapter three ask about the lease book a table fix the bike".split(" ");
const HAN = "记下来的念头周末读书计划买菜打电话给银行散步时想到的事情";
const pick = <T>(list: readonly T[]) => list[Math.floor(rand() * list.length)]!;
const words = (n: number) => Array.from({ length: n }, () => pick(WORDS)).join(" ");
const han = (n: number) => Array.from({ length: n }, () => HAN[Math.floor(rand() * HAN.length)]).join("");

// Mostly one line, some short lists and paragraphs, a few long notes: what an Inbox holds.
function capture(): string {
  const r = rand();
  if (r < 0.5) return `${rand() < 0.3 ? han(6 + Math.floor(rand() * 20)) : words(3 + Math.floor(rand() * 9))}\n`;
  if (r < 0.8) {
    const items = Array.from({ length: 2 + Math.floor(rand() * 5) }, () => `- ${words(2 + Math.floor(rand() * 4))}`);
    return `${words(3)}\n\n${items.join("\n")}\n`;
  }
  const paragraphs = Array.from({ length: 3 + Math.floor(rand() * 10) }, () => {
    const r2 = rand();
    if (r2 < 0.2) return `## ${words(3)}`;
    if (r2 < 0.4) return `${words(4)} **${words(2)}** ${han(8)} *${words(1)}* \`${pick(WORDS)}()\``;
    return `${words(8 + Math.floor(rand() * 30))} [${words(2)}](https://example.com/${pick(WORDS)})`;
  });
  return `${paragraphs.join("\n\n")}\n`;
}

const notes = Array.from({ length: 300 }, capture);
const bytes = notes.reduce((sum, text) => sum + new TextEncoder().encode(text).length, 0);
const markdownIt = new MarkdownIt("default", { html: true, linkify: true });

// Both sides must see the same words: the cards' text equals markdown-it's, spaces aside.
const squeeze = (text: string) => text.replace(/\s+/g, "");
const reader = document.createElement("div");
for (const [index, text] of notes.entries()) {
  reader.innerHTML = markdownIt.render(text);
  const ours = squeeze(renderMarkdownPreview(text).textContent ?? "");
  if (ours !== squeeze(reader.textContent ?? "")) throw new Error(`note ${index} renders differently:\n${text}`);
}

function run(render: (text: string) => unknown): number {
  const samples: number[] = [];
  for (let round = 0; round <= 15; round += 1) {
    const start = performance.now();
    for (const text of notes) render(text);
    if (round > 0) samples.push(performance.now() - start); // the first round warms up
  }
  return median(samples);
}

const ours = run((text) => renderMarkdownPreview(text));
const peer = run((text) => markdownIt.render(text));
// What the peer needs to reach a card too: its HTML parsed into a detached element.
const peerDom = run((text) => {
  const card = document.createElement("div");
  card.innerHTML = markdownIt.render(text);
  return card;
});
console.log(`300 captures, ${(bytes / 1024).toFixed(1)} KB, seed 22`);
console.log(`renderMarkdownPreview (ours)   ${ours.toFixed(2).padStart(8)} ms`);
console.log(`markdown-it render (peer)      ${peer.toFixed(2).padStart(8)} ms`);
console.log(`markdown-it + innerHTML (peer)  ${peerDom.toFixed(2).padStart(8)} ms`);
console.log(`ratio ours / peer              ${(ours / peer).toFixed(2).padStart(8)}`);
console.log(`ratio ours / peer + DOM        ${(ours / peerDom).toFixed(2).padStart(8)}`);
