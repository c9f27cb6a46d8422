// The library tree's order, the title filter and the rules for where a row may go.
// Pure: the sidebar draws what these return.
import type { FolderEntry, NoteEntry, SidebarSort, TreeListing } from "../../shared/backend/records.ts";
import { isUnder, parentOf } from "../../shared/paths.ts";
import { forEachHolding, joinTitles, type JoinedTitles } from "../../shared/search/joined-titles.ts";
import { foldForMatch, foldText } from "../../shared/search/search.ts";
import { compareCodePoints, compareNames } from "../../shared/settings/compare.ts";
import { isInboxNote } from "./display-title.ts";

export type TitleOf = (note: NoteEntry) => string;

export interface RowItem {
  kind: "note" | "folder";
  path: string;
}

export const ROW_DATA_TYPE = "application/x-quillmere-row";

const isInboxFolder = (path: string) => path.toLowerCase() === "inbox";
const isInsideInbox = (path: string) => isInboxFolder(path) || isInboxNote(path);

export function compareFolders(sort: SidebarSort): (a: FolderEntry, b: FolderEntry) => number {
  const direction = sort === "titleDesc" ? -1 : 1;
  return (a, b) => direction * compareNames(a.name, b.name) || compareCodePoints(a.path, b.path);
}

export function compareNotes(
  sort: SidebarSort, pinned: ReadonlySet<string>, titleOf: TitleOf,
): (a: NoteEntry, b: NoteEntry) => number {
  // Each title once per sort: a title can cost a Markdown parse.
  const titles = new Map<string, string>();
  const title = (note: NoteEntry) => {
    let known = titles.get(note.path);
    if (known === undefined) {
      known = titleOf(note);
      titles.set(note.path, known);
    }
    return known;
  };
  return (a, b) => {
    const pins = Number(pinned.has(b.path)) - Number(pinned.has(a.path));
    if (pins !== 0) return pins;
    if (sort === "edited") return b.mtime - a.mtime || compareCodePoints(a.path, b.path);
    // Equal titles keep ascending path order in both directions.
    const direction = sort === "titleDesc" ? -1 : 1;
    return direction * compareNames(title(a), title(b)) || compareCodePoints(a.path, b.path);
  };
}

export interface TreeLevel {
  folders: FolderEntry[];
  notes: NoteEntry[];
}

/** Every folder's children, unsorted; made once per listing, so a level costs its own size. */
const childrenByListing = new WeakMap<TreeListing, Map<string, TreeLevel>>();

function childrenOf(tree: TreeListing, dir: string): TreeLevel {
  let children = childrenByListing.get(tree);
  if (!children) {
    children = new Map();
    const at = (path: string) => {
      let level = children!.get(path);
      if (!level) {
        level = { folders: [], notes: [] };
        children!.set(path, level);
      }
      return level;
    };
    for (const folder of tree.folders) at(folder.dir).folders.push(folder);
    for (const note of tree.notes) at(note.dir).notes.push(note);
    childrenByListing.set(tree, children);
  }
  return children.get(dir) ?? { folders: [], notes: [] };
}

/** The children of `dir`, sorted; the top level leaves out the app's own Inbox folder. */
export function buildTreeLevel(
  tree: TreeListing, dir: string, sort: SidebarSort, pinned: ReadonlySet<string>, titleOf: TitleOf,
): TreeLevel {
  const children = childrenOf(tree, dir);
  const folders = children.folders
    .filter((folder) => !(dir === "" && isInboxFolder(folder.path)))
    .sort(compareFolders(sort));
  const notes = [...children.notes].sort(compareNotes(sort, pinned, titleOf));
  return { folders, notes };
}

export type TreeRow =
  | { kind: "folder"; folder: FolderEntry; depth: number }
  | { kind: "note"; note: NoteEntry; depth: number };

/**
 * The tree as the rows it shows, top to bottom: each level's folders, each followed by
 * its own rows when expanded, then the level's notes. `levelOf` answers one sorted level.
 */
export function treeRows(open: ReadonlySet<string>, levelOf: (dir: string) => TreeLevel): TreeRow[] {
  const rows: TreeRow[] = [];
  const walk = (dir: string, depth: number) => {
    const level = levelOf(dir);
    for (const folder of level.folders) {
      rows.push({ kind: "folder", folder, depth });
      if (open.has(folder.path)) walk(folder.path, depth + 1);
    }
    for (const note of level.notes) rows.push({ kind: "note", note, depth });
  };
  walk("", 0);
  return rows;
}

/** The filter's query as it is matched: NFC, trimmed, folded. */
export function filterKey(query: string): string {
  return foldText(query.normalize("NFC").trim());
}

/** The notes the filter may show, in the order it shows them, with their titles as matched. */
export interface FilterIndex {
  notes: NoteEntry[];
  titles: JoinedTitles;
}

/** Sorted and folded once per listing and order: a key typed into the filter is then one search of the joined titles. */
export function filterIndex(
  tree: TreeListing, sort: SidebarSort, pinned: ReadonlySet<string>, titleOf: TitleOf,
): FilterIndex {
  const notes = tree.notes.filter((note) => !isInboxNote(note.path)).sort(compareNotes(sort, pinned, titleOf));
  return { notes, titles: joinTitles(notes.map((note) => foldForMatch(titleOf(note)))) };
}

/**
 * The indexed notes whose title holds `key`. The note at `livePath` is matched and placed
 * by `titleOf` (its title as typed may differ from the one indexed); every other note's
 * `titleOf` must be its indexed title.
 */
export function filterIndexed(
  index: FilterIndex, key: string, sort: SidebarSort, pinned: ReadonlySet<string>, titleOf: TitleOf,
  livePath: string | null = null,
): NoteEntry[] {
  if (key === "") return [];
  const found: NoteEntry[] = [];
  const live = livePath === null ? null : index.notes.find((note) => note.path === livePath) ?? null;
  forEachHolding(index.titles, [key], (at) => {
    if (index.notes[at] !== live) found.push(index.notes[at]!);
  });
  if (live && foldForMatch(titleOf(live)).includes(key)) {
    const compare = compareNotes(sort, pinned, titleOf);
    let low = 0;
    let high = found.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (compare(found[middle]!, live) < 0) low = middle + 1;
      else high = middle;
    }
    found.splice(low, 0, live);
  }
  return found;
}

/** Notes outside Inbox whose title holds the whole query as one piece, sorted. */
export function filterNotes(
  tree: TreeListing, query: string, sort: SidebarSort, pinned: ReadonlySet<string>, titleOf: TitleOf,
): NoteEntry[] {
  return filterIndexed(filterIndex(tree, sort, pinned, titleOf), filterKey(query), sort, pinned, titleOf);
}

/** Whether `item` may go into `dir` ("" for the top level). */
export function canDrop(item: RowItem, dir: string): boolean {
  if (parentOf(item.path) === dir) return false;
  if (item.kind === "folder" && isUnder(dir, item.path)) return false;
  return true;
}

export interface MoveTarget {
  dir: string;
  /** The folder's last path segment; null for the top level. */
  label: string | null;
  depth: number;
  disabled: boolean;
}

export function moveTargets(tree: TreeListing, item: RowItem): MoveTarget[] {
  const targets: MoveTarget[] = [{ dir: "", label: null, depth: 0, disabled: !canDrop(item, "") }];
  for (const folder of tree.folders) {
    if (isInsideInbox(folder.path)) continue;
    targets.push({
      dir: folder.path,
      label: folder.name,
      depth: folder.path.split("/").length,
      disabled: !canDrop(item, folder.path),
    });
  }
  return targets;
}

/** Row drag data read back; anything malformed counts as nothing. */
export function parseRowData(text: string | null | undefined): RowItem | null {
  if (!text) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== "object" || value === null) return null;
  const { kind, path } = value as { kind?: unknown; path?: unknown };
  if ((kind !== "note" && kind !== "folder") || typeof path !== "string" || path === "") return null;
  return { kind, path };
}

/** Expanded folder paths after `from` became `to` (a rename or a move). */
export function followPaths(open: ReadonlySet<string>, from: string, to: string): Set<string> {
  const next = new Set<string>();
  for (const path of open) {
    if (path === from) next.add(to);
    else if (path.startsWith(`${from}/`)) next.add(to + path.slice(from.length));
    else next.add(path);
  }
  return next;
}

/** `path` and every folder above it. */
export function withAncestors(open: ReadonlySet<string>, path: string): Set<string> {
  const next = new Set(open);
  for (let dir = path; dir !== ""; dir = parentOf(dir)) next.add(dir);
  return next;
}
