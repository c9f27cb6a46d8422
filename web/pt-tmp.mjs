import { chromium } from "playwright-core";
const b = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--headless","--no-sandbox","--disable-gpu","--js-flags=--expose-gc"] });
const ctx = await b.newContext(); const p = await ctx.newPage();
const port = process.argv[2];
await p.goto(`http://127.0.0.1:${port}/index.html?fixture=demo`);
await p.waitForSelector(".ProseMirror");
await p.click(".ProseMirror p:last-of-type");
await p.keyboard.press("End");
const s = await ctx.newCDPSession(p);
async function snap() {
  await p.evaluate(() => { window.gc(); window.gc(); });
  await new Promise(r => setTimeout(r, 500));
  await p.evaluate(() => { window.gc(); });
  let chunks = [];
  s.on("HeapProfiler.addHeapSnapshotChunk", e => chunks.push(e.chunk));
  await s.send("HeapProfiler.takeHeapSnapshot", { reportProgress: false });
  s.removeAllListeners("HeapProfiler.addHeapSnapshotChunk");
  const h = JSON.parse(chunks.join(""));
  const f = h.snapshot.meta.node_fields, nf = f.length, ti = f.indexOf("type"), ni = f.indexOf("name"), si = f.indexOf("self_size");
  const types = h.snapshot.meta.node_types[0];
  const agg = new Map(); let total = 0;
  for (let i = 0; i < h.nodes.length; i += nf) {
    const t = types[h.nodes[i + ti]]; const name = t === "object" || t === "closure" ? h.strings[h.nodes[i + ni]] : `(${t})`;
    const sz = h.nodes[i + si]; total += sz;
    const a = agg.get(name) ?? [0, 0]; a[0]++; a[1] += sz; agg.set(name, a);
  }
  return { agg, total };
}
const before = await snap();
const text = "the quick brown fox jumps over the lazy dog ";
for (let i = 0; i < 1000; i++) { await p.keyboard.type(text[i % text.length]); if (i % 50 == 49) await p.evaluate(() => new Promise(r => requestAnimationFrame(() => setTimeout(r, 0)))); }
await new Promise(r => setTimeout(r, 2000));
const after = await snap();
console.log("total MB", (before.total / 1e6).toFixed(2), "->", (after.total / 1e6).toFixed(2));
const rows = [];
for (const [k, [n, sz]] of after.agg) { const [n0, s0] = before.agg.get(k) ?? [0, 0]; rows.push([k, n - n0, sz - s0]); }
rows.sort((a, b) => b[2] - a[2]);
for (const r of rows.slice(0, 30)) console.log(String(r[2]).padStart(9), String(r[1]).padStart(7), r[0].slice(0, 80));
await b.close();
