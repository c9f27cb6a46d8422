// The 26 workspace operations over the simulated file system, rule for rule as
// the native library runs them: same paths, names, stamps, conflicts, trash
// layout, pins, targets, pictures and settings, with the same messages.
import { BackendError } from "../backend/errors.ts";
import { noteHeading, noteSnippet, rewriteTitleLine, isTextSpace } from "../notes/note-text.ts";
import { checkArguments } from "./args.ts";
import { findAssetRefs, rewriteAssetRefs } from "./assets.ts";
import { base64DecodedLength, decodeBase64, imageFileName, MAX_IMAGE_BYTES, sniffImageType } from "../pictures.ts";
import { MemFs } from "./mem-fs.ts";
import {
  clashKey, compareBytes, folderPath, isNoteFileName, nfc, notePath,
  validateFolderName, validateName,
} from "./paths.ts";
import { quote } from "./quote.ts";
import { fileNameOf, isUnder, joinPath, parentOf } from "../paths.ts";
import { searchNotes } from "../search/search.ts";
import { loadSettings, updateSettings } from "./settings-file.ts";
import { stampOf, utf8Size } from "./stamp.ts";
import {
  forgetPath, isTarget, parseState, publicState, reapplyStateEntries, rebaseState, recordText, sortedTargets,
  STATE_FILE, stateText, TARGET_MAX, type WorkspaceStateRecord,
} from "./state-file.ts";

const TRASH = ".quillmere/Trash";
const HEAD_LIMIT = 262144;

const fail = (code: string, message: string) => new BackendError(code, message);
const wellFormed = (text: string) => (text as string & { isWellFormed(): boolean }).isWellFormed();

function head(content: string): string {
  if (content.length * 3 <= HEAD_LIMIT) return content;
  const bytes = new TextEncoder().encode(content);
  if (bytes.length <= HEAD_LIMIT) return content;
  return new TextDecoder().decode(bytes.subarray(0, HEAD_LIMIT));
}

function isTrashId(id: string): boolean {
  return /^\d{1,20}(?:-\d{1,9})?$/.test(id);
}

function trashKey(id: string): [bigint, number] {
  const [ms, suffix] = id.split("-");
  const value = BigInt(ms as string);
  return [value > 0xffffffffffffffffn ? 0n : value, suffix === undefined ? 1 : Number(suffix)];
}

interface TrashRecord {
  kind: "note" | "folder";
  path: string;
  pinned: string[];
  targets: [string, number][];
}

/** The most notes the top level may hold for its listing to be answered as a first part, as the host's. */
export const TOP_NOTE_LIMIT = 2000;

/** Notes in a piece of the listing (the host's pieces are a few MB), and the listings held at once. */
export const PIECE_NOTES = 50;
const HELD_LISTINGS = 3;

export class MockWorkspace {
  private lastListing = 0;
  private readonly heldListings = new Map<number, ReturnType<MockWorkspace["listing"]>>();

  constructor(readonly fs: MemFs, private readonly now: () => number = Date.now) {}

  /** Runs one operation by name; throws a BackendError on refusal. */
  dispatch(method: string, rawArgs?: unknown): unknown {
    const args = checkArguments(method, rawArgs) as Record<string, never>;
    const operation = (this as unknown as Record<string, (args: unknown) => unknown>)[`op_${method}`];
    if (typeof operation !== "function") throw fail("unknown_method", `unknown method ${JSON.stringify(method)}`);
    return operation.call(this, args);
  }

  // ---- shared rules -------------------------------------------------------

  private requireRoot(): void {
    if (!this.fs.rootExists) throw fail("workspace_missing", `${this.fs.root} does not exist`);
  }

  private findNote(input: string): string {
    const path = notePath(input);
    this.requireRoot();
    if (!this.fs.isFile(path)) throw fail("not_found", `no note at ${quote(path)}`);
    return path;
  }

  private makeDirs(path: string): void {
    if (path === "") {
      this.fs.mkdir("");
      return;
    }
    const parts = path.split("/");
    for (let length = 1; length <= parts.length; length += 1) {
      const prefix = parts.slice(0, length).join("/");
      if (this.fs.isFile(prefix)) {
        throw fail("io", length === parts.length ? "File exists (os error 17)" : "Not a directory (os error 20)");
      }
    }
    this.fs.mkdir(path);
  }

  private uniqueName(folder: string, stem: string, extension: string, separator: string, excluded?: string): string {
    const names = this.fs.list(folder);
    for (let n = 1; ; n += 1) {
      const candidate = n === 1 ? stem + extension : `${stem}${separator}${n}${extension}`;
      const full = joinPath(folder, candidate);
      if (this.fs.exists(full) && full !== excluded) continue;
      const key = clashKey(candidate);
      if (names.some((name) => clashKey(name) === key && joinPath(folder, name) !== excluded)) continue;
      return candidate;
    }
  }

  private loadState(): WorkspaceStateRecord {
    return parseState(this.fs.read(STATE_FILE)?.content);
  }

  private saveState(state: WorkspaceStateRecord): void {
    this.fs.write(STATE_FILE, stateText(state), this.now());
  }

  private rebase(old: string, next: string): void {
    if (old === next) return;
    const state = this.loadState();
    if (rebaseState(state, old, next)) this.saveState(state);
  }

  private checkNotInbox(input: string): void {
    const path = folderPath(input);
    if (clashKey(path) === "inbox") throw fail("invalid_path", `${quote(input)} is the app's own folder`);
  }

  private existingFolder(input: string): string {
    const path = folderPath(input);
    if (path === "") throw fail("invalid_path", "the workspace folder itself");
    this.requireRoot();
    if (!this.fs.isDir(path)) throw fail("not_found", `no folder at ${quote(path)}`);
    return path;
  }

  private requireFolder(path: string): void {
    if (!this.fs.isDir(path)) throw fail("not_found", `no folder at ${quote(path)}`);
  }

  // ---- listing and reading ------------------------------------------------

  op_workspaceInfo() {
    if (this.fs.rootExists && this.fs.isDir("Inbox")) return { created: false };
    if (this.fs.isFile("Inbox")) throw fail("io", "File exists (os error 17)");
    this.fs.mkdir("Inbox");
    return { created: true };
  }

  /**
   * With `part` "top", the first part: the top level alone, or null past TOP_NOTE_LIMIT notes there.
   * With "pieces", the whole listing in pieces of PIECE_NOTES notes, each from the listing its first
   * piece made, as the host's; null for a listing let go.
   */
  op_treeList({ part, listing, from = 0 }: { part?: "top" | "pieces"; listing?: number; from?: number } = {}) {
    if (part === "pieces") {
      if (listing === undefined) {
        listing = ++this.lastListing;
        this.heldListings.set(listing, this.listing());
        for (const id of this.heldListings.keys()) if (this.heldListings.size > HELD_LISTINGS) this.heldListings.delete(id);
      }
      const held = this.heldListings.get(listing);
      if (held === undefined) return null;
      const start = Math.min(from, held.notes.length);
      const end = Math.min(start + PIECE_NOTES, held.notes.length);
      if (end === held.notes.length) this.heldListings.delete(listing);
      return {
        listing, next: end === held.notes.length ? null : end,
        ...(start === 0 ? { folders: held.folders } : {}), notes: held.notes.slice(start, end),
      };
    }
    const { folders, notes } = this.listing();
    if (part !== "top") return { folders, notes };
    const top = notes.filter((note) => note.dir === "");
    return top.length > TOP_NOTE_LIMIT ? null : { folders: folders.filter((folder) => folder.dir === ""), notes: top };
  }

  private listing() {
    this.requireRoot();
    const visible = (path: string, isFolder: boolean) => {
      const segments = path.split("/");
      return segments.every((segment, index) =>
        !segment.startsWith(".") && (segment !== "assets" || (!isFolder && index === segments.length - 1)));
    };
    const folders = [...this.fs.folders()]
      .filter((path) => visible(path, true))
      .sort(compareBytes)
      .map((path) => ({ path, dir: parentOf(path), name: fileNameOf(path) }));
    const notes = [...this.fs.files.entries()]
      .filter(([path]) => visible(path, false) && isNoteFileName(fileNameOf(path)))
      .sort(([a], [b]) => compareBytes(a, b))
      .map(([path, record]) => {
        const name = fileNameOf(path);
        const text = head(record.content);
        return {
          path,
          dir: parentOf(path),
          name,
          title: name.slice(0, -3),
          heading: noteHeading(text),
          snippet: noteSnippet(text),
          mtime: record.mtime,
          size: utf8Size(record.content),
        };
      });
    return { folders, notes };
  }

  op_noteRead({ path: input }: { path: string }) {
    const path = notePath(input);
    this.requireRoot();
    const record = this.fs.read(path);
    if (record === undefined) throw fail("not_found", `no note at ${quote(path)}`);
    if (!wellFormed(record.content)) throw fail("not_utf8", `${quote(path)} is not UTF-8 text`);
    return { content: record.content, stamp: stampOf(record.content) };
  }

  // ---- notes --------------------------------------------------------------

  op_noteCreate({ dir: dirInput, stem: stemInput, content }: { dir: string; stem: string; content: string }) {
    const dir = folderPath(dirInput);
    const stem = validateName(stemInput);
    this.requireRoot();
    this.makeDirs(dir);
    const path = joinPath(dir, this.uniqueName(dir, stem, ".md", " "));
    this.fs.write(path, content, this.now());
    return { path, stamp: stampOf(content) };
  }

  op_noteSave({ path: input, content, expectedStamp }: { path: string; content: string; expectedStamp: string }) {
    const path = this.findNote(input);
    const current = this.fs.read(path)!.content;
    const stamp = stampOf(current);
    if (stamp !== expectedStamp) {
      if (!wellFormed(current)) throw fail("not_utf8", `${quote(path)} is not UTF-8 text`);
      return { status: "conflict", current: { content: current, stamp } };
    }
    if (content !== current) this.fs.write(path, content, this.now());
    return { status: "ok", stamp: stampOf(content) };
  }

  op_noteRename({ path: input, stem }: { path: string; stem: string }) {
    const path = this.findNote(input);
    return { path: this.renameNoteFile(path, validateName(stem)) };
  }

  private renameNoteFile(path: string, stem: string): string {
    const folder = parentOf(path);
    const name = fileNameOf(path);
    const chosen = this.uniqueName(folder, stem, name.slice(-3), " ", path);
    if (chosen === name) return path;
    const next = joinPath(folder, chosen);
    this.fs.move(path, next);
    this.rebase(path, next);
    return next;
  }

  op_noteSetTitle({ path: input, line, stem: stemInput }: { path: string; line: string; stem: string }) {
    const path = this.findNote(input);
    const stem = validateName(stemInput);
    if (/[\r\n]/.test(line) || (line !== "" && !line.startsWith("#"))) {
      throw fail("invalid_args", "line must be empty or one line starting with #");
    }
    const text = this.fs.read(path)!.content;
    if (!wellFormed(text)) throw fail("not_utf8", `${quote(path)} is not UTF-8 text`);
    const rewritten = rewriteTitleLine(text, line);
    if (rewritten !== text) this.fs.write(path, rewritten, this.now());
    return { path: this.renameNoteFile(path, stem) };
  }

  op_noteMove({ path: input, dir: dirInput }: { path: string; dir: string }) {
    const path = this.findNote(input);
    const dir = folderPath(dirInput);
    this.requireFolder(dir);
    return { path: this.moveNoteFile(path, dir) };
  }

  /** Moves a note into a folder under a unique name, carrying the pictures it refers to. */
  private moveNoteFile(path: string, target: string): string {
    const folder = parentOf(path);
    if (folder === target) return path;
    const name = fileNameOf(path);
    const next = joinPath(target, this.uniqueName(target, name.slice(0, -3), name.slice(-3), " "));
    const text = this.fs.read(path)!.content;
    const mapping: [string, string][] = [];
    if (wellFormed(text)) {
      const seen = new Set<string>();
      for (const ref of findAssetRefs(text)) {
        if (seen.has(ref.rel)) continue;
        seen.add(ref.rel);
        const suffix = this.carryAsset(folder, name, target, ref.rel);
        if (suffix !== null) mapping.push([ref.rel, suffix]);
      }
    }
    this.fs.move(path, next);
    if (mapping.length > 0) this.fs.write(next, rewriteAssetRefs(text, mapping), this.now());
    this.rebase(path, next);
    return next;
  }

  /** Brings one picture into the target folder's assets; answers the suffix its name took, or null. */
  private carryAsset(fromDir: string, noteName: string | null, toDir: string, rel: string): string | null {
    const source = joinPath(fromDir, rel);
    const picture = this.fs.read(source);
    if (picture === undefined) return null;
    let move = noteName !== null;
    if (move) {
      const others = this.fs.list(fromDir).filter((name) => nfc(name) !== noteName && !name.startsWith(".")
        && isNoteFileName(name) && this.fs.isFile(joinPath(fromDir, name)));
      move = !others.some((name) => {
        const text = this.fs.read(joinPath(fromDir, name))!.content;
        return wellFormed(text) && findAssetRefs(text).some((ref) => ref.rel === rel);
      });
    }
    const destination = joinPath(toDir, parentOf(rel));
    this.makeDirs(destination);
    const base = fileNameOf(rel);
    const existing = this.fs.read(joinPath(destination, base));
    if (existing !== undefined && existing.content === picture.content) {
      if (move) this.fs.removeFile(source);
      return null;
    }
    const dot = base.lastIndexOf(".");
    const stem = dot > 0 ? base.slice(0, dot) : base;
    const extension = dot > 0 ? base.slice(dot) : "";
    const chosen = this.uniqueName(destination, stem, extension, "-");
    const target = joinPath(destination, chosen);
    if (move) this.fs.move(source, target);
    else this.fs.write(target, picture.content, picture.mtime);
    return chosen === base ? null : chosen.slice(stem.length, chosen.length - extension.length);
  }

  op_noteDiscardEmpty({ path: input }: { path: string }) {
    const path = this.findNote(input);
    const text = this.fs.read(path)!.content;
    if (!wellFormed(text) || ![...text].every(isTextSpace)) return { removed: false };
    this.fs.removeFile(path);
    const state = this.loadState();
    const taken = forgetPath(state, path);
    if (taken.pins.length > 0 || taken.targets.length > 0) this.saveState(state);
    return { removed: true };
  }

  // ---- trash ----------------------------------------------------------------

  private trashDir(create: boolean): string | null {
    this.requireRoot();
    for (const folder of [".quillmere", TRASH]) {
      if (this.fs.isFile(folder)) throw fail("io", `${this.fs.root}/${folder} is not a folder`);
    }
    if (!this.fs.isDir(TRASH)) {
      if (!create) return null;
      this.fs.mkdir(TRASH);
    }
    return TRASH;
  }

  private moveToTrash(path: string, kind: "note" | "folder"): string {
    const trash = this.trashDir(true) as string;
    const ms = Math.max(0, Math.floor(this.now()));
    let id = String(ms);
    for (let n = 2; this.fs.exists(`${trash}/${id}`); n += 1) id = `${ms}-${n}`;
    const item = `${trash}/${id}`;
    this.fs.mkdir(`${item}/files`);
    const state = this.loadState();
    const taken = forgetPath(state, path);
    try {
      this.fs.write(`${item}/item.json`, recordText({
        kind, path, pinned: taken.pins, targets: sortedTargets(taken.targets),
      }), this.now());
      if (taken.pins.length > 0 || taken.targets.length > 0) this.saveState(state);
      if (kind === "folder") this.fs.move(path, `${item}/files/${fileNameOf(path)}`);
      else this.moveNoteFile(path, `${item}/files`);
    } catch (error) {
      const restored = this.loadState();
      if (reapplyStateEntries(restored, taken.pins, taken.targets, path, path)) this.saveState(restored);
      this.fs.removeTree(item);
      throw error;
    }
    return id;
  }

  op_noteTrash({ path: input }: { path: string }) {
    return { id: this.moveToTrash(this.findNote(input), "note") };
  }

  op_folderTrash({ path: input }: { path: string }) {
    this.checkNotInbox(input);
    return { id: this.moveToTrash(this.existingFolder(input), "folder") };
  }

  private findTrashItem(id: string): string {
    if (!isTrashId(id)) throw fail("invalid_path", `${quote(id)} is not a Trash item`);
    const trash = this.trashDir(false);
    if (trash === null || !this.fs.isDir(`${trash}/${id}`)) throw fail("not_found", `nothing in the Trash for ${quote(id)}`);
    return `${trash}/${id}`;
  }

  private readTrashItem(item: string): TrashRecord | null {
    const parsed = (() => {
      try {
        const value: unknown = JSON.parse(this.fs.read(`${item}/item.json`)?.content ?? "");
        return typeof value === "object" && value !== null && !Array.isArray(value) ? value as Record<string, unknown> : null;
      } catch {
        return null;
      }
    })();
    const record = parsed ? this.validTrashRecord(item, parsed) : null;
    return record ?? this.trashFallback(item);
  }

  private validTrashRecord(item: string, value: Record<string, unknown>): TrashRecord | null {
    const kind = value.kind;
    if (kind !== "note" && kind !== "folder") return null;
    let path: string;
    try {
      const raw = typeof value.path === "string" ? value.path : "";
      path = kind === "note" ? notePath(raw) : folderPath(raw);
    } catch {
      return null;
    }
    if (path === "") return null;
    const thing = `${item}/files/${fileNameOf(path)}`;
    if (kind === "note" ? !this.fs.isFile(thing) : !this.fs.isDir(thing)) return null;
    const belongs = (entry: string) => {
      if (!isUnder(entry, path)) return false;
      try {
        return notePath(entry) === entry;
      } catch {
        return false;
      }
    };
    const pinned = Array.isArray(value.pinned)
      ? value.pinned.filter((entry): entry is string => typeof entry === "string" && belongs(entry))
      : [];
    const targets = typeof value.targets === "object" && value.targets !== null && !Array.isArray(value.targets)
      ? Object.entries(value.targets).filter(([key, target]) => belongs(key) && isTarget(target)) as [string, number][]
      : [];
    return { kind, path, pinned, targets: targets.sort(([a], [b]) => compareBytes(a, b)) };
  }

  private trashFallback(item: string): TrashRecord | null {
    const files = `${item}/files`;
    const candidates: TrashRecord[] = [];
    for (const raw of this.fs.list(files)) {
      const name = nfc(raw);
      if (name === "" || name.startsWith(".")) continue;
      const full = `${files}/${raw}`;
      try {
        if (this.fs.isDir(full)) {
          validateFolderName(name);
          candidates.push({ kind: "folder", path: name, pinned: [], targets: [] });
        } else if (this.fs.isFile(full) && isNoteFileName(name)) {
          validateName(name.slice(0, -3));
          candidates.push({ kind: "note", path: name, pinned: [], targets: [] });
        }
      } catch {
        // Not a name the library could have written: skipped.
      }
    }
    candidates.sort((a, b) => compareBytes(a.path, b.path));
    return candidates[0] ?? null;
  }

  op_trashList() {
    const trash = this.trashDir(false);
    if (trash === null) return { items: [] };
    const entries = [];
    for (const id of this.fs.list(trash)) {
      if (!isTrashId(id) || !this.fs.isDir(`${trash}/${id}`)) continue;
      const record = this.readTrashItem(`${trash}/${id}`);
      if (record === null) continue;
      const name = fileNameOf(record.path);
      const file = this.fs.read(`${trash}/${id}/files/${name}`);
      entries.push({
        id,
        kind: record.kind,
        path: record.path,
        name,
        heading: record.kind === "note" && file ? noteHeading(head(file.content)) : "",
        deletedAt: Number(trashKey(id)[0]),
      });
    }
    entries.sort((a, b) => {
      const [msA, suffixA] = trashKey(a.id);
      const [msB, suffixB] = trashKey(b.id);
      if (msA !== msB) return msA > msB ? -1 : 1;
      return suffixB - suffixA;
    });
    return { items: entries };
  }

  op_trashRestore({ id }: { id: string }) {
    const item = this.findTrashItem(id);
    const record = this.readTrashItem(item);
    if (record === null) throw fail("not_found", `the Trash item ${quote(id)} is empty`);
    const parent = parentOf(record.path);
    const name = fileNameOf(record.path);
    if (parent !== "") this.makeDirs(parent);
    const source = `${item}/files/${name}`;
    let restored: string;
    if (record.kind === "folder") {
      restored = joinPath(parent, this.uniqueName(parent, name, "", " "));
      this.fs.move(source, restored);
    } else {
      restored = this.moveNoteFile(source, parent);
    }
    const state = this.loadState();
    if (reapplyStateEntries(state, record.pinned, record.targets, record.path, restored)) this.saveState(state);
    this.fs.removeTree(item);
    return { path: restored };
  }

  op_trashPurge({ id }: { id: string }) {
    this.fs.removeTree(this.findTrashItem(id));
    return {};
  }

  op_trashEmpty() {
    const trash = this.trashDir(false);
    if (trash === null) return {};
    for (const id of this.fs.list(trash)) {
      if (!isTrashId(id)) continue;
      const entry = `${trash}/${id}`;
      if (this.fs.isDir(entry)) this.fs.removeTree(entry);
      else this.fs.removeFile(entry);
    }
    return {};
  }

  // ---- folders --------------------------------------------------------------

  op_folderCreate({ dir: dirInput, name: nameInput }: { dir: string; name: string }) {
    const dir = folderPath(dirInput);
    const name = validateFolderName(nameInput);
    this.requireRoot();
    this.makeDirs(dir);
    const path = joinPath(dir, this.uniqueName(dir, name, "", " "));
    this.fs.mkdir(path);
    return { path };
  }

  op_folderRename({ path: input, name: nameInput }: { path: string; name: string }) {
    this.checkNotInbox(input);
    const path = this.existingFolder(input);
    const name = validateFolderName(nameInput);
    const parent = parentOf(path);
    const chosen = this.uniqueName(parent, name, "", " ", path);
    if (chosen === fileNameOf(path)) return { path };
    const next = joinPath(parent, chosen);
    this.fs.move(path, next);
    this.rebase(path, next);
    return { path: next };
  }

  op_folderMove({ path: input, toDir }: { path: string; toDir: string }) {
    this.checkNotInbox(input);
    const folder = folderPath(input);
    const target = folderPath(toDir);
    if (folder !== "") {
      const [from, to] = [clashKey(folder), clashKey(target)];
      if (isUnder(to, from)) {
        throw fail("invalid_path", `${quote(target)} is ${quote(folder)} or inside it`);
      }
    }
    const path = this.existingFolder(input);
    this.requireFolder(target);
    if (parentOf(path) === target) return { path };
    const next = joinPath(target, this.uniqueName(target, fileNameOf(path), "", " "));
    this.fs.move(path, next);
    this.rebase(path, next);
    return { path: next };
  }

  // ---- pins and targets -----------------------------------------------------

  op_stateGet() {
    this.requireRoot();
    return publicState(this.loadState());
  }

  op_statePin({ path: input, pinned }: { path: string; pinned: boolean }) {
    const path = notePath(input);
    this.requireRoot();
    const exists = this.fs.isFile(path);
    const state = this.loadState();
    if (state.pinned.includes(path)) {
      if (!pinned) {
        state.pinned = state.pinned.filter((pin) => pin !== path);
        this.saveState(state);
      }
    } else if (pinned) {
      if (!exists) throw fail("not_found", `no note at ${quote(path)}`);
      state.pinned.push(path);
      this.saveState(state);
    }
    return publicState(state);
  }

  op_stateSetTarget({ path: input, target }: { path: string; target?: unknown }) {
    const path = notePath(input);
    this.requireRoot();
    const exists = this.fs.isFile(path);
    const state = this.loadState();
    if (target === undefined || target === null) {
      if (Object.prototype.hasOwnProperty.call(state.targets, path)) {
        delete state.targets[path];
        this.saveState(state);
      }
    } else if (isTarget(target)) {
      if (!exists) throw fail("not_found", `no note at ${quote(path)}`);
      if (state.targets[path] !== target) {
        state.targets = sortedTargets([...Object.entries(state.targets), [path, target]]);
        this.saveState(state);
      }
    } else {
      throw fail("invalid_args", `target must be a whole number from 1 to ${TARGET_MAX}`);
    }
    return publicState(state);
  }

  // ---- search and pictures --------------------------------------------------

  op_search({ query, limit }: { query: string; limit?: number | null }) {
    this.requireRoot();
    const notes = this.listing().notes.flatMap(({ path, title, mtime }) => {
      const content = this.fs.read(path)?.content;
      // The native search skips a file that is not UTF-8 text rather than failing.
      return content === undefined || !wellFormed(content) ? [] : [{ path, title, content, mtime }];
    });
    return searchNotes(notes, query, limit);
  }

  op_assetImport({ noteDir, name, bytesBase64 }: { noteDir: string; name: string; bytesBase64: string }) {
    const dir = folderPath(noteDir);
    this.requireRoot();
    this.requireFolder(dir);
    if (base64DecodedLength(bytesBase64) > MAX_IMAGE_BYTES) throw fail("too_large", `an image is at most ${MAX_IMAGE_BYTES} bytes`);
    const bytes = decodeBase64(bytesBase64);
    if (bytes === null) throw fail("invalid_args", "bytesBase64 is not base64");
    const type = sniffImageType(bytes);
    if (type === null) throw fail("not_image", "not a PNG, JPEG, GIF, WebP or HEIC image");
    const assets = joinPath(dir, "assets");
    const duplicate = this.fs.list(assets)
      .filter((entry) => !entry.startsWith(".") && this.fs.read(joinPath(assets, entry))?.content === bytes)
      .map(nfc)
      .sort(compareBytes)[0];
    if (duplicate !== undefined) return { path: `assets/${duplicate}` };
    const fileName = imageFileName(name, type);
    const dot = fileName.lastIndexOf(".");
    this.makeDirs(assets);
    const chosen = this.uniqueName(assets, fileName.slice(0, dot), fileName.slice(dot), "-");
    this.fs.write(joinPath(assets, chosen), bytes, this.now());
    return { path: `assets/${chosen}` };
  }

  op_assetCopy({ fromDir, toDir, content }: { fromDir: string; toDir: string; content: string }) {
    const from = folderPath(fromDir);
    const to = folderPath(toDir);
    this.requireRoot();
    this.requireFolder(from);
    this.requireFolder(to);
    if (from === to) return { content };
    const mapping: [string, string][] = [];
    const seen = new Set<string>();
    for (const ref of findAssetRefs(content)) {
      if (seen.has(ref.rel)) continue;
      seen.add(ref.rel);
      const suffix = this.carryAsset(from, null, to, ref.rel);
      if (suffix !== null) mapping.push([ref.rel, suffix]);
    }
    return { content: mapping.length === 0 ? content : rewriteAssetRefs(content, mapping) };
  }

  // ---- settings -------------------------------------------------------------

  op_settingsGet() {
    return loadSettings(this.fs.settingsRaw);
  }

  op_settingsSet(value: unknown) {
    const { settings, text } = updateSettings(this.fs.settingsRaw, value);
    if (text !== null) this.fs.writeSettings(text);
    return settings;
  }

}
