// Rich editing benchmark: npm run bench:editing (from web/).
//   1. encodeBase64 (how a picture's bytes travel to asset_import) over 1, 10 and 25 MB
//      of random bytes, against Node's own Buffer Base64 on the same bytes.
//   2. 1,000 one-character insertions, each a transaction applied to an editor state
//      built from a generated 1 MB note (pictures, raw tables, links), once with the live
//      editor's plugins (node views' raw-edit state, pending pictures, capture records,
//      paragraph newlines, title line, link button, find...) and once with the bare
//      schema's plugins; the ratio is what the note's own behaviours cost per keystroke.
// Inputs come from a fixed seed.

import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";
import { cpus, loadavg } from "node:os";
import { mulberry32, median } from "../common/stats.ts";

const webRequire = createRequire(fileURLToPath(new URL("../../web/package.json", import.meta.url)));
const { JSDOM } = webRequire("jsdom") as { JSDOM: new (html: string) => { window: Window & typeof globalThis } };

// The editor builds its state through a view; a document is all it needs here.
const dom = new JSDOM("<!doctype html><html><body></body></html>");
Object.assign(globalThis, {
  window: dom.window,
  document: dom.window.document,
  navigator: dom.window.navigator,
  Node: dom.window.Node,
  Element: dom.window.Element,
  HTMLElement: dom.window.HTMLElement,
  getComputedStyle: dom.window.getComputedStyle,
  requestAnimationFrame: (run: () => void) => setTimeout(run, 16),
  cancelAnimationFrame: (id: ReturnType<typeof setTimeout>) => clearTimeout(id),
  ResizeObserver: class {
    observe() {}
    unobserve() {}
    disconnect() {}
  },
});

async function main(): Promise<void> {
const { encodeBase64 } = await import("../../web/shared/pictures.ts");
const { openMarkdownSession, editorExtensions } = await import("../../web/shared/markdown/index.ts");
const { liveEditorExtensions } = await import("../../web/main/editor/live-extensions.ts");
// The same module instances the web code imports (its plugin keys must match).
const { Editor } = (await import("../../web/node_modules/@tiptap/core/dist/index.js")) as typeof import("@tiptap/core");
const { TextSelection } = (await import("../../web/node_modules/@tiptap/pm/dist/state/index.js")) as typeof import("@tiptap/pm/state");

const rand = mulberry32(20261213);

// ---------------------------------------------------------------------------
// Base64

console.log("encodeBase64 against Buffer Base64 (median of 5 runs)");
for (const megabytes of [1, 10, 25]) {
  const bytes = new Uint8Array(megabytes * 1024 * 1024);
  for (let i = 0; i < bytes.length; i++) bytes[i] = Math.floor(rand() * 256);
  const time = (run: () => string) => {
    const samples: number[] = [];
    for (let i = 0; i < 6; i++) {
      const t = performance.now();
      run();
      if (i > 0) samples.push(performance.now() - t);
    }
    return median(samples);
  };
  if (encodeBase64(bytes) !== Buffer.from(bytes).toString("base64")) throw new Error("encodings differ");
  const ours = time(() => encodeBase64(bytes));
  const peer = time(() => Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength).toString("base64"));
  const rate = (ms: number) => (megabytes / (ms / 1000)).toFixed(0).padStart(6);
  console.log(`  ${String(megabytes).padStart(2)} MB  ours ${rate(ours)} MB/s   Buffer ${rate(peer)} MB/s   ours / Buffer time ${(ours / peer).toFixed(2)}`);
}

// ---------------------------------------------------------------------------
// Keystrokes

const WORDS = "the quick brown fox jumps over lazy dog while writers keep notes about many things".split(" ");
function note(targetBytes: number): string {
  const pick = () => WORDS[Math.floor(rand() * WORDS.length)]!;
  const sentence = () => Array.from({ length: 8 + Math.floor(rand() * 10) }, pick).join(" ") + ".";
  const blocks = ["# A long note"];
  let size = 0;
  let index = 0;
  while (size < targetBytes) {
    index += 1;
    const block = index % 40 === 0 ? `| a | b |\n| --- | --- |\n| ${pick()} | ${pick()} | extra |`
      : index % 25 === 0 ? `<div>${sentence()}</div>`
      : index % 10 === 0 ? `${sentence()} ![${pick()}](assets/p${index}.png) [${pick()}](https://example.org/${index})`
      : index % 7 === 0 ? `- ${sentence()}\n- ${sentence()}`
      : sentence();
    blocks.push(block);
    size += Buffer.byteLength(block) + 2;
  }
  return blocks.join("\n\n") + "\n";
}

const text = note(1024 * 1024);
const { doc } = openMarkdownSession(text);

function keystrokes(extensions: typeof editorExtensions): number {
  const editor = new Editor({ extensions, content: doc.toJSON() });
  let state = editor.state;
  // The caret in the middle of the note, in a paragraph.
  let pos = Math.floor(state.doc.content.size / 2);
  while (!state.doc.resolve(pos).parent.isTextblock || state.doc.resolve(pos).parent.type.name !== "paragraph") pos += 1;
  state = state.apply(state.tr.setSelection(TextSelection.create(state.doc, pos)));
  const samples: number[] = [];
  for (let i = 0; i < 1000; i++) {
    const t = performance.now();
    state = state.apply(state.tr.insertText("x"));
    samples.push(performance.now() - t);
  }
  editor.destroy();
  return median(samples) * 1000;
}

const bare = keystrokes(editorExtensions);
const live = keystrokes(liveEditorExtensions({ titlePlaceholder: () => "", bodyPlaceholder: () => "", onTitleLeave: () => {} }));
console.log(`1,000 insertions into a ${(Buffer.byteLength(text) / 1e6).toFixed(2)} MB note (median per transaction)`);
console.log(`  live plugins ${live.toFixed(1).padStart(7)} µs   bare schema ${bare.toFixed(1).padStart(7)} µs   live / bare ${(live / bare).toFixed(2)}`);
console.log(`machine: ${cpus().length} cores, load ${loadavg().map((value) => value.toFixed(2)).join(" ")}`);
}

void main().then(() => process.exit(0));
