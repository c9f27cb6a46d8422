// Everything the note page does that is not drawing: reading the note, feeding
// its autosave, showing other versions, renaming the file from the title line,
// and what happens when the page goes. The component only renders this state.
import type { Content, Editor } from "@tiptap/core";
import type { Node as PMNode, Schema } from "@tiptap/pm/model";
import { EditorState, NodeSelection, Selection, TextSelection } from "@tiptap/pm/state";
import type { DroppedPicture } from "../../shared/dropped-files.ts";
import type { Backend } from "../../shared/backend/backend.ts";
import { isBackendError } from "../../shared/backend/errors.ts";
import { LocaleStore } from "../../shared/i18n/translate.ts";
import { adoptDocument, openMarkdownSession, serializeMarkdown, stripFrontMatter, type MarkdownSession } from "../../shared/markdown/index.ts";
import { languageOf, sameStem, stemFromTitle } from "../../shared/notes/stems.ts";
import { countNode, countRange, type Counts } from "../../shared/text/count.ts";
import { acquireAutosave, type Autosave, noteKey, pathOfKey, unsavedBase } from "../autosave/autosave.ts";
import { flushOnHide } from "../autosave/flush-on-hide.ts";
import { conflictStem, FileOperations } from "../files/file-operations.ts";
import { splitNotePath } from "../../shared/paths.ts";
import { noteSaver } from "../files/note-save.ts";
import { clearLiveTitle, publishLiveTitle } from "../library/display-title.ts";
import { registerTitleBridge } from "../library/title-bridge.ts";
import { NavigationStore, takeSeek } from "../ground/navigation.ts";
import { addWorkspaceChangeListener, patchNote, WorkspaceStore } from "../ground/workspace-store.ts";
import { setWordCounts, wordCounts } from "../status/status-items.ts";
import { leftNote } from "./discard-candidate.ts";
import { lossyReload } from "./lossy-reload.ts";
import { followChange } from "./follow-change.ts";
import { findFirst } from "../find/find-hits.ts";
import type { ExportSource } from "../ground/export-opener.ts";
import { enqueueMutation } from "../files/queue.ts";
import { selectedMarkdown } from "../note-actions/copy-source.ts";
import type { CopySource } from "../note-actions/note-actions.ts";
import { inTitleLine } from "./title-line.ts";
import { addPending, importPictures, takePending } from "./picture-import.ts";
import { undoDepth } from "@tiptap/pm/history";
import { translateNow } from "../../shared/i18n/translate.ts";
import { dismissToast, showToast, withdrawPendingUndo } from "../status/toasts.ts";
import { registerAction } from "../ground/actions.ts";
import { captureList } from "../captures/capture-rules.ts";
import { registerCaptureHost } from "./capture-host.ts";
import {
  captureInsertPoint, chooseCaptureToInsert, fragmentKey, insertCapture, type FragmentEventKind, type InsertPoint,
} from "./fragment-drop.ts";

export type LoadState = "loading" | "ready" | "error";

/** A capture inserted into this note, while its insertion can still be undone. */
interface CaptureRecord {
  path: string;
  /** Its Trash id once trashed. */
  token: string | null;
  /** Until the note is edited after the insertion: the toast's Undo works only meanwhile. */
  fresh: boolean;
  depth: number;
  toast: number | null;
  undo: () => void;
  /** Trash and restore steps, one after another. */
  chain: Promise<unknown>;
}
export type Notice = "lossy" | "refInUse" | null;
/** Why the note could not be read, or why its saves are failing, when that is worth naming. */
export type Fault = "notText" | null;

const faultOf = (error: unknown): Fault => (isBackendError(error, "not_utf8") ? "notText" : null);

export interface NotePageSnapshot {
  load: LoadState;
  /** The note's text the editor opens, read into the editor's own schema by `documentIn`. */
  initial: string | null;
  notice: Notice;
  failed: boolean;
  fault: Fault;
  path: string | null;
}

export type PageBackend = Pick<Backend,
  "noteRead" | "noteSave" | "noteCreate" | "treeList" | "noteDiscardEmpty" | "stateSetTarget" | "assetImport" | "assetImportFile" | "droppedFiles" | "assetCopy">
  & Parameters<typeof FileOperations>[0];

const titleOf = (doc: PMNode) => (doc.firstChild?.type.name === "title" ? doc.firstChild.textContent.trim() : "");

/** Only the most recently mounted page publishes word counts. */
let countOwner: object | null = null;

const sameCounts = (a: Counts | null, b: Counts | null) =>
  a === b || (a !== null && b !== null && a.words === b.words && a.cjk === b.cjk && a.latin === b.latin
    && a.emoji === b.emoji && a.chars === b.chars);

export class NotePageModel {
  private snapshotValue: NotePageSnapshot;
  private readonly listeners = new Set<() => void>();
  private mounted = false;
  autosave: Autosave | null = null;
  private session: MarkdownSession | null = null;
  private lastDoc: PMNode | null = null;
  /** The text the editor opened and its document as the editor last took it. */
  private shown: { opened: string; doc: PMNode } | null = null;
  /** The title read at opening, shown once the editor exists. */
  private titleUnpublished = false;
  private titleText = "";
  private titleTouched = false;
  private renameChain: Promise<unknown> = Promise.resolve();
  editor: Editor | null = null;
  private readonly cleanups: (() => void)[] = [];
  private readonly captures = new Map<number, CaptureRecord>();
  private readonly ops;

  constructor(
    private readonly backend: PageBackend,
    readonly startPath: string | null,
    readonly fresh: boolean,
  ) {
    this.snapshotValue = { load: "loading", initial: null, notice: null, failed: false, fault: null, path: startPath };
    this.ops = FileOperations(backend);
  }

  // -- the component's view of it --------------------------------------------

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  snapshot = (): NotePageSnapshot => this.snapshotValue;

  private set(patch: Partial<NotePageSnapshot>): void {
    if (!this.mounted) return;
    this.snapshotValue = { ...this.snapshotValue, ...patch };
    for (const listener of [...this.listeners]) listener();
  }

  /** The note's path now: it follows renames and re-creations through the autosave's key. */
  path(): string | null {
    return this.autosave ? pathOfKey(this.autosave.key) : this.startPath;
  }

  // -- opening ---------------------------------------------------------------

  mount(): void {
    this.mounted = true;
    countOwner = this;
    const path = this.startPath;
    if (path === null) return;
    this.backend.noteRead({ path }).then((stored) => {
      if (!this.mounted) return;
      this.open(path, stored);
    }, (error: unknown) => {
      if (!this.mounted) return;
      const fault = faultOf(error);
      // Text typed into the note before it stopped being text is shown again, and saved beside it.
      const unsaved = fault === "notText" ? unsavedBase(noteKey(path)) : null;
      if (unsaved) {
        this.open(path, unsaved);
        return;
      }
      console.error("[editor] read failed", error);
      this.set({ load: "error", fault });
    });
  }

  private open(path: string, stored: { content: string; stamp: string }): void {
    const autosave = acquireAutosave({
      key: noteKey(path),
      stored,
      holdWhile: () => this.editor?.view.composing ?? false,
      save: noteSaver(this.backend),
      onSaved: (_base, text, self) => patchNote(pathOfKey(self.key) ?? path, text, Date.now()),
      onConflictCopy: (theirs, self) => this.ops.conflictCopy(() => pathOfKey(self.key) ?? path, theirs.content),
    });
    this.autosave = autosave;
    autosave.acquire();
    let text: string;
    try {
      text = autosave.local;
    } catch {
      text = autosave.lastText;
    }
    autosave.setReplaceHandler((next) => this.replaceDocument(next));
    this.cleanups.push(
      autosave.subscribe((failed) => this.set({ failed, fault: faultOf(autosave.getFailure()) })),
      addWorkspaceChangeListener((paths) => this.onWorkspaceChange(paths)),
      // A seek for the note already shown arrives without a new page.
      NavigationStore.subscribe(() => this.seek()),
      registerTitleBridge({ path: () => this.path(), set: (title) => this.setTitle(title) }),
      registerCaptureHost({
        notePath: () => this.path(),
        view: () => this.liveEditor()?.view ?? null,
        insertAtCaret: (capture) => {
          const editor = this.liveEditor();
          if (editor) void this.insertFragment(capture, captureInsertPoint(editor.state), false, false);
        },
      }),
      registerAction("fragment.insert", () => {
        const editor = this.liveEditor();
        const notes = WorkspaceStore.getState().tree?.notes ?? [];
        const capture = chooseCaptureToInsert(captureList(notes, this.path()), this.path(),
          typeof document === "undefined" ? null : document.activeElement);
        if (editor && capture !== null) void this.insertFragment(capture, captureInsertPoint(editor.state), false, false);
      }),
    );
    if (typeof window !== "undefined") this.cleanups.push(flushOnHide(autosave));
    this.set({ load: "ready", initial: text, failed: autosave.getFailed(), fault: faultOf(autosave.getFailure()) });
  }

  /** The editor being built (its onBeforeCreate) takes the first document. */
  seedEditor(editor: Editor): void {
    // Tiptap builds its first state from a ProseMirror node as it is (createDocument takes
    // one); the option's type names only JSON and HTML.
    editor.setOptions({ content: this.documentIn(editor.schema) as unknown as Content });
  }

  /**
   * The first document, read straight into the schema of the editor being built (a
   * schema is made per editor): a long note is parsed once, into the nodes the editor
   * shows and the session holds, so its first save finds every untouched block as opened.
   */
  documentIn(schema: Schema): PMNode {
    const opened = this.snapshotValue.initial;
    if (opened === null) throw new Error("no document to show");
    if (this.shown && this.shown.opened === opened && this.session) {
      // A second editor for the same text adopts the nodes the session holds now.
      const doc = adoptDocument(this.session, this.shown.doc, schema);
      this.shown = { opened, doc };
      return doc;
    }
    const { session, doc } = openMarkdownSession(opened, schema);
    this.session = session;
    this.lastDoc = null;
    this.titleText = titleOf(doc);
    // Built while the page draws: the title goes out once the editor is attached.
    this.titleUnpublished = true;
    this.shown = { opened, doc };
    return doc;
  }

  /** The editor exists: a note that is not fresh starts with the caret in its body. */
  attachEditor(editor: Editor | null): void {
    this.editor = editor;
    if (!editor) return;
    if (this.titleUnpublished) {
      this.titleUnpublished = false;
      this.publishTitle();
    }
    if (!this.fresh) {
      const { state } = editor;
      if (inTitleLine(state) && state.doc.firstChild?.type.name === "title") {
        const after = Selection.findFrom(state.doc.resolve(state.doc.firstChild.nodeSize), 1);
        if (after) editor.view.dispatch(state.tr.setSelection(after).setMeta("addToHistory", false));
      }
    }
    this.seek();
  }

  /**
   * A full-text hit opened this note: its first find hit is selected (a picture or raw
   * block whole, else the caret at the hit), the editor takes the focus without
   * scrolling and the hit is centred. Without a hit the caret stays where opening put it.
   */
  private seek(): void {
    const editor = this.editor && !this.editor.isDestroyed ? this.editor : null;
    const path = this.path();
    if (!this.mounted || !editor || path === null || this.snapshotValue.load !== "ready") return;
    const request = takeSeek(path);
    if (request === null) return;
    const hit = findFirst(editor.state.doc, request.term);
    if (hit === null) return;
    const { state, view } = editor;
    const selection = hit.node ? NodeSelection.create(state.doc, hit.from) : TextSelection.create(state.doc, hit.from);
    view.dispatch(state.tr.setSelection(selection).setMeta("addToHistory", false));
    view.dom.focus({ preventScroll: true });
    const dom = hit.node ? view.nodeDOM(hit.from) : view.domAtPos(hit.from).node;
    const element = dom instanceof Element ? dom : dom?.parentElement;
    element?.scrollIntoView?.({ block: "center" });
  }

  // -- editing ---------------------------------------------------------------

  /** `fromHistory`: an undo or a redo made the change. */
  onChange(doc: PMNode, fromHistory = false): void {
    const autosave = this.autosave;
    if (!autosave) return;
    this.lastDoc = doc;
    const title = titleOf(doc);
    const titleChanged = title !== this.titleText;
    if (titleChanged) {
      this.titleText = title;
      this.titleTouched = true;
    }
    if (this.snapshotValue.notice === "refInUse") this.set({ notice: null });
    autosave.markChanged(() => this.produce());
    if (titleChanged) {
      this.publishTitle();
      const editor = this.editor;
      // Typing in the title renames once the caret leaves it; a title changed any other way
      // renames now. An undo or redo may leave the caret in the title, where nothing else
      // would tell the file its name went back.
      if (editor && (fromHistory || !inTitleLine(editor.state)) && !editor.view.composing) void this.renameFromTitle();
    }
  }

  /** The note's text, built only when the autosave needs it. */
  private produce(): string {
    const editor = this.editor && !this.editor.isDestroyed ? this.editor : null;
    const doc = this.lastDoc ?? editor?.state.doc;
    if (!doc || !this.session) throw new Error("no document to save");
    const { text, stats } = serializeMarkdown(this.session, doc, { granularity: "item" });
    if (stats.mode === "lossy") {
      if (editor && editor.state.doc === doc && !editor.view.composing) {
        const tr = lossyReload(editor.state, text, stats.unrepresentable);
        if (tr) {
          editor.view.dispatch(tr);
          this.lastDoc = editor.state.doc;
        }
      }
      this.set({ notice: "lossy" });
    } else if (this.snapshotValue.notice === "lossy") {
      this.set({ notice: null });
    }
    return text;
  }

  setNotice(notice: Notice): void {
    this.set({ notice });
  }

  onBlur(): void {
    const editor = this.editor;
    if (editor && inTitleLine(editor.state) && !editor.view.composing) void this.renameFromTitle();
    else void this.autosave?.flush();
  }

  onTitleLeave(): void {
    void this.renameFromTitle();
  }

  /** Word counts of the whole note and of the selection, for the status row. */
  onState(editor: Editor): void {
    if (countOwner !== this) return;
    const { doc, selection } = editor.state;
    const note = countNode(doc);
    const selected = selection.empty ? null : countRange(doc, selection.from, selection.to);
    const current = wordCounts.getState();
    if (sameCounts(current.note, note) && sameCounts(current.selection, selected)) return;
    setWordCounts(note, selected);
  }

  /** Shows a text the autosave adopted (a version from disk or a merge) with a fresh undo history. */
  private replaceDocument(text: string): void {
    this.settleCaptures();
    const editor = this.editor && !this.editor.isDestroyed ? this.editor : null;
    if (!editor) {
      // The editor being built reads it into its own schema.
      this.session = null;
      this.lastDoc = null;
      this.shown = null;
      this.set({ initial: text });
      return;
    }
    // In the live editor's own schema: its input rules, keys and commands know only its node types.
    const { session, doc } = openMarkdownSession(text, editor.schema);
    this.session = session;
    this.lastDoc = null;
    this.titleText = titleOf(doc);
    const old = editor.state;
    // The caret (and a composition under way in its text) stays with the text it was in.
    const selection = followChange(old.doc, doc, old.selection);
    editor.view.updateState(EditorState.create({ doc, plugins: old.plugins, selection }));
    // An editor built later for this page opens what is shown now.
    this.shown = { opened: text, doc };
    this.set({ initial: text });
    this.onState(editor);
    this.publishTitle();
  }

  private onWorkspaceChange(paths: string[]): void {
    const autosave = this.autosave;
    const path = this.path();
    if (!autosave || path === null || !this.mounted) return;
    if (paths.length > 0 && !paths.includes(path)) return;
    const epoch = autosave.epoch;
    const key = autosave.key;
    this.backend.noteRead({ path }).then((stored) => {
      if (!this.mounted || autosave.epoch !== epoch || autosave.key !== key) return;
      autosave.external(stored);
    }, () => {});
  }

  private publishTitle(): void {
    if (this.mounted) publishLiveTitle(this, () => this.path(), this.titleText);
  }

  // -- the file name ---------------------------------------------------------

  /**
   * A new title from elsewhere (the sidebar's rename) is written into the title line
   * as an edit, so the caret and the undo history stay; the file follows the title.
   */
  private setTitle(title: string): void {
    const editor = this.editor && !this.editor.isDestroyed ? this.editor : null;
    const head = editor?.state.doc.firstChild;
    const path = this.path();
    if (!editor || head?.type.name !== "title") {
      if (path !== null) void this.ops.setTitle(path, title, languageOf(LocaleStore.getState().locale));
      return;
    }
    const { state } = editor;
    const tr = state.tr.replaceWith(1, 1 + head.content.size, title === "" ? [] : state.schema.text(title));
    editor.view.dispatch(tr);
    this.titleTouched = true;
    void this.renameFromTitle();
  }

  renameFromTitle(): Promise<unknown> {
    if (!this.titleTouched) return this.renameChain;
    this.renameChain = this.renameChain.then(() => this.renameOnce()).catch((error: unknown) => {
      console.error("[editor] rename from title failed", error);
    });
    return this.renameChain;
  }

  private async renameOnce(): Promise<void> {
    const autosave = this.autosave;
    if (!autosave || autosave.abandoned) return;
    await autosave.flush();
    const path = pathOfKey(autosave.key);
    if (path === null || autosave.abandoned) return;
    const stem = stemFromTitle(this.titleText, languageOf(LocaleStore.getState().locale));
    const present = splitNotePath(path).stem;
    // A note kept beside the one its title names (the page followed its text there) keeps its "(conflict)" name.
    if (sameStem(present, stem) || sameStem(present, conflictStem(stem))) return;
    const key = autosave.key;
    await this.ops.rename(path, stem, () => !autosave.abandoned && autosave.key === key);
  }

  // -- note actions ----------------------------------------------------------

  private liveEditor(): Editor | null {
    return this.editor && !this.editor.isDestroyed ? this.editor : null;
  }

  private baseDir(): string {
    const path = this.path();
    return path === null ? "" : splitNotePath(path).dir;
  }

  /** The whole note as last typed: the autosave's text, or the editor's document serialised as for saving. */
  private wholeText(): string {
    if (this.autosave) return this.autosave.local;
    const editor = this.liveEditor();
    if (!editor || !this.session) throw new Error("no note to read");
    return serializeMarkdown(this.session, editor.state.doc, { granularity: "item" }).text;
  }

  /** What the copy actions copy: the selection when there is one (its references kept), else the whole note. */
  copySource(): CopySource {
    const editor = this.liveEditor();
    const selection = editor?.state.selection;
    const autosave = this.autosave;
    if (editor && selection && !selection.empty) {
      const markdown = selectedMarkdown(editor.state.doc, selection.from, selection.to);
      if (autosave) void autosave.flush();
      return { markdown, baseDir: this.baseDir() };
    }
    const markdown = this.wholeText();
    if (autosave) void autosave.flush();
    return { markdown, baseDir: this.baseDir() };
  }

  /** The whole note for an export, after its last edits were handed to the save. */
  async exportSource(): Promise<ExportSource> {
    await this.autosave?.flush().catch(() => {});
    const path = this.path();
    const title = path === null ? "" : splitNotePath(path).stem;
    return { markdown: this.wholeText(), baseDir: this.baseDir(), title };
  }

  /**
   * Stores the note's word target. The path is read inside the queued step, after
   * any rename from the title queued before it, so the target follows the new name.
   */
  async setTarget(target: number | null): Promise<void> {
    await this.renameChain;
    const state = await enqueueMutation(() => {
      const path = this.path();
      if (path === null) throw new Error("the note has no file yet");
      return this.backend.stateSetTarget({ path, target });
    });
    WorkspaceStore.setState({ pinned: [...state.pinned], targets: { ...state.targets } });
  }

  // -- pictures --------------------------------------------------------------

  /** Pictures pasted, dropped or picked go into the note's "assets" folder and in at `pos`. */
  importPictures(files: DroppedPicture[], pos: number): Promise<void> {
    const editor = this.liveEditor();
    if (!editor) return Promise.resolve();
    return importPictures(this.backend, editor, this.baseDir(), files, pos);
  }

  // -- captures --------------------------------------------------------------

  /**
   * Inserts a capture's text at `target` (its pictures copied next to the note first);
   * unless kept, the capture then goes to the Trash, with a toast whose Undo puts both back.
   */
  async insertFragment(path: string, target: InsertPoint, keep: boolean, focus: boolean): Promise<void> {
    const editor = this.liveEditor();
    if (!editor || path === this.path()) return;
    const { view } = editor;
    const pending = addPending(view, target.pos);
    let text: string | null = null;
    try {
      const stored = await this.backend.noteRead({ path });
      const body = stripFrontMatter(stored.content);
      if (body.trim() !== "") {
        const fromDir = splitNotePath(path).dir;
        text = (await enqueueMutation(() => this.backend.assetCopy({ fromDir, toDir: this.baseDir(), content: body }))).content;
      }
    } catch (error) {
      console.error("[editor] fragment insert failed", error);
      showToast({ message: translateNow("fragment.insertFailed") });
    }
    if (editor.isDestroyed) return;
    const pos = takePending(view, pending);
    if (text === null || pos === null) return;
    const inserted = insertCapture(view, pos, text, { replaceEmpty: target.replaceEmpty, focus });
    if (!inserted || keep) return;
    const record: CaptureRecord = {
      path, token: null, fresh: true, depth: inserted.undoDepth, toast: null, undo: () => {}, chain: Promise.resolve(),
    };
    // Reverts exactly the insertion, and only while nothing was typed after it.
    record.undo = () => {
      const live = this.liveEditor();
      const range = live ? fragmentKey.getState(live.state)?.records.get(inserted.id) : undefined;
      if (live && record.fresh && range?.present && undoDepth(live.state) === record.depth) live.commands.undo();
    };
    this.captures.set(inserted.id, record);
    this.trashCapture(record);
  }

  /**
   * The capture goes only once the note holding its text is on disk: after a failed
   * save the text would live only in the editor and its draft, the capture in the Trash.
   */
  private trashCapture(record: CaptureRecord): void {
    record.chain = record.chain.then(async () => {
      if (record.token !== null) return;
      const autosave = this.autosave;
      await autosave?.flush().catch(() => {});
      if (!autosave || autosave.isDirty || autosave.getFailed()) {
        this.settleCapture(record);
        return;
      }
      const trashed = await this.ops.trashFragment(record.path, record.undo);
      if (!trashed) return;
      record.token = trashed.id;
      record.toast = trashed.toast;
      if (!record.fresh || !this.mounted) this.settleCapture(record);
    }).catch((error: unknown) => console.error("[editor] capture trash failed", error));
  }

  private settleCapture(record: CaptureRecord): void {
    record.fresh = false;
    if (record.toast !== null) dismissToast(record.toast);
    record.toast = null;
    withdrawPendingUndo(record.undo);
  }

  private settleCaptures(): void {
    for (const record of this.captures.values()) this.settleCapture(record);
    this.captures.clear();
  }

  /** What the editor reports about an inserted range. */
  onFragmentEvent(id: number, kind: FragmentEventKind): void {
    const record = this.captures.get(id);
    if (!record) return;
    if (kind === "redone") {
      const editor = this.liveEditor();
      record.fresh = true;
      record.depth = editor ? undoDepth(editor.state) : record.depth;
      this.trashCapture(record);
      return;
    }
    this.settleCapture(record);
    if (kind === "gone") this.captures.delete(id);
    if (kind !== "undone") return;
    record.chain = record.chain.then(async () => {
      if (record.token === null) return;
      await this.autosave?.flush().catch(() => {});
      const restored = await this.ops.restoreFragment(record.token);
      if (restored !== null) {
        record.path = restored;
        record.token = null;
      }
    }).catch((error: unknown) => console.error("[editor] capture restore failed", error));
  }

  // -- leaving ---------------------------------------------------------------

  unmount(): void {
    if (!this.mounted) return;
    this.settleCaptures();
    this.mounted = false;
    clearLiveTitle(this);
    if (countOwner === this) {
      countOwner = null;
      setWordCounts(null, null);
    }
    for (const cleanup of this.cleanups.splice(0)) cleanup();
    const autosave = this.autosave;
    if (!autosave) return;
    autosave.setReplaceHandler(null);
    const released = autosave.release();
    const text = autosave.lastText;
    void (async () => {
      await released.catch(() => {});
      await this.renameFromTitle();
      if (autosave.abandoned) return;
      const path = pathOfKey(autosave.key);
      if (path !== null) leftNote(this.backend, path, text);
    })();
  }
}
