// Library view benchmark: npm run bench:library-view (from web/).
//   buildTreeLevel and filterNotes over a listing of 10,000 notes in 500 folders
//   the palette's list building per keystroke over the same listing
//   searchNotes over 1,000 notes of about 3 KB
// Inputs come from a fixed seed. Prints milliseconds per call.

import type { NoteEntry, TreeListing } from "../../web/shared/backend/records.ts";
import { noteDisplayTitle } from "../../web/main/library/display-title.ts";
import { buildTreeLevel, filterIndex, filterIndexed, filterKey, filterNotes } from "../../web/main/library/tree-rules.ts";
import { foldedTitles } from "../../web/main/palette/palette-index.ts";
import { paletteSearch, type PaletteCommand, type PaletteNotes } from "../../web/main/palette/palette-list.ts";
import { searchNotes, searchTerms } from "../../web/shared/search/search.ts";
import { mulberry32 } from "../common/stats.ts";

const rand = mulberry32(7);
const WORDS = "plan meeting notes reading list garden letter draft idea review weekly budget travel 写作 草稿 周末 随笔 纸张 读书".split(" ");
const pick = () => WORDS[Math.floor(rand() * WORDS.length)]!;
const phrase = (n: number) => Array.from({ length: n }, pick).join(" ");

const folders = Array.from({ length: 500 }, (_, i) => {
  const path = i < 50 ? `Area ${i}` : `Area ${i % 50}/Sub ${i}`;
  const slash = path.lastIndexOf("/");
  return { path, dir: slash < 0 ? "" : path.slice(0, slash), name: path.slice(slash + 1) };
});
const notes: NoteEntry[] = Array.from({ length: 10000 }, (_, i) => {
  const dir = i % 10 === 0 ? "" : folders[i % 500]!.path;
  const title = `${phrase(3)} ${i}`;
  return {
    path: dir === "" ? `${title}.md` : `${dir}/${title}.md`, dir, name: `${title}.md`, title,
    heading: `# ${title}`, snippet: phrase(8), mtime: 1_700_000_000_000 + Math.floor(rand() * 1e9), size: 3000,
  };
});
const tree: TreeListing = { folders, notes };
const pinned = new Set(notes.slice(0, 20).map((note) => note.path));
const titleOf = (note: NoteEntry) => noteDisplayTitle(note, "en");

function time(runs: number, run: () => void): number {
  const samples: number[] = [];
  for (let i = 0; i <= runs; i += 1) {
    const t = performance.now();
    run();
    if (i > 0) samples.push(performance.now() - t);
  }
  samples.sort((a, b) => a - b);
  return samples[Math.floor(samples.length / 2)]!;
}

const report = (label: string, ms: number) => console.log(`${label.padEnd(44)} ${ms.toFixed(3).padStart(9)} ms per call`);

report("buildTreeLevel top level (1,000 notes)", time(20, () => buildTreeLevel(tree, "", "titleAsc", pinned, titleOf)));
report("buildTreeLevel one folder, edited", time(20, () => buildTreeLevel(tree, "Area 3", "edited", pinned, titleOf)));
report("filterNotes \"plan\" over 10,000", time(20, () => filterNotes(tree, "plan", "titleAsc", pinned, titleOf)));
// What a key typed into the sidebar's filter costs: the index is kept per listing and order.
const index = filterIndex(tree, "titleAsc", pinned, titleOf);
report("filter key \"plan\", index kept", time(20, () => filterIndexed(index, filterKey("plan"), "titleAsc", pinned, titleOf)));

const commands: PaletteCommand[] = Array.from({ length: 18 }, (_, i) => ({ id: `c${i}`, label: `Command ${phrase(2)}`, keys: null, run: () => undefined }));
// As the palette lists them: the folded titles are built on the first key and kept.
const listed: PaletteNotes = { list: notes, titleOf, folded: () => foldedTitles(notes, "en"), livePath: null };
for (const query of ["m", "me", "meeting", "meeting no"]) {
  const terms = searchTerms(query);
  report(`palette list, query "${query}"`, time(20, () => paletteSearch(terms, listed, commands, { q: "", list: [] })));
}

const bodies = Array.from({ length: 1000 }, (_, i) => ({
  path: `n${i}.md`, title: `${phrase(3)} ${i}`, mtime: i,
  content: Array.from({ length: 40 }, () => phrase(12)).join("\n"),
}));
const kb = bodies.reduce((sum, note) => sum + new TextEncoder().encode(note.content).length, 0) / 1000 / 1024;
report(`searchNotes "meeting notes" (1,000 × ${kb.toFixed(1)} KB)`, time(10, () => searchNotes(bodies, "meeting notes", 25)));
report("searchNotes \"zzz\" (no hit)", time(10, () => searchNotes(bodies, "zzz", 25)));

// The same filter with titles already known: what the sort and the matching cost alone.
const plain = new Map(notes.map((note) => [note.path, titleOf(note)]));
report("filterNotes \"plan\", titles known", time(20, () => filterNotes(tree, "plan", "titleAsc", pinned, (note) => plain.get(note.path)!)));
