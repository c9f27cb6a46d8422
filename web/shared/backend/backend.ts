// The Backend interface: every request of a page to the native side. Two
// implementations exist: nativeBackend over the host's bridge and mockBackend
// (the simulated workspace in local storage).
import type {
  ContentResult, Created, Empty, ExportResultPdf, ExportResultPng, IdResult, NoteContent, PathResult, Progress,
  Removed, SaveResult, SearchResult, Settings, SupportStatus, TrashListing, TreeListing, WorkspaceInfo,
  WorkspaceState,
} from "./records.ts";

/** The 26 workspace methods, in their fixed order. */
export const WORKSPACE_METHODS = [
  "workspaceInfo", "treeList", "noteRead", "noteCreate", "noteSave", "noteRename", "noteSetTitle", "noteMove",
  "noteTrash", "noteDiscardEmpty", "trashRestore", "trashList", "trashPurge", "trashEmpty", "folderCreate",
  "folderRename", "folderMove", "folderTrash", "stateGet", "statePin", "stateSetTarget", "search", "assetImport",
  "assetCopy", "settingsGet", "settingsSet",
] as const;

/** The 18 application methods, in their fixed order. */
export const APPLICATION_METHODS = [
  "clipboardWriteHtml", "exportDestination", "exportPdf", "exportPng", "exportReveal", "exportAll", "assetImportFile",
  "droppedFiles", "captureShow", "loginItemGet", "loginItemSet", "revealNotices", "updateStatus", "updateCheck",
  "updateInstall", "supportStatus", "supportDismiss", "supportOpen",
] as const;

export type WorkspaceMethod = (typeof WORKSPACE_METHODS)[number];
export type ApplicationMethod = (typeof APPLICATION_METHODS)[number];
export type CommandMethod = WorkspaceMethod | ApplicationMethod;

export interface WorkspaceMethods {
  workspaceInfo(args?: Record<string, never>): Promise<WorkspaceInfo>;
  treeList(args?: Record<string, never>): Promise<TreeListing>;
  noteRead(args: { path: string }): Promise<NoteContent>;
  noteCreate(args: { dir: string; stem: string; content: string }): Promise<Created>;
  noteSave(args: { path: string; content: string; expectedStamp: string }): Promise<SaveResult>;
  noteRename(args: { path: string; stem: string }): Promise<PathResult>;
  noteSetTitle(args: { path: string; line: string; stem: string }): Promise<PathResult>;
  noteMove(args: { path: string; dir: string }): Promise<PathResult>;
  noteTrash(args: { path: string }): Promise<IdResult>;
  noteDiscardEmpty(args: { path: string }): Promise<Removed>;
  trashRestore(args: { id: string }): Promise<PathResult>;
  trashList(args?: Record<string, never>): Promise<TrashListing>;
  trashPurge(args: { id: string }): Promise<Empty>;
  trashEmpty(args?: Record<string, never>): Promise<Empty>;
  folderCreate(args: { dir: string; name: string }): Promise<PathResult>;
  folderRename(args: { path: string; name: string }): Promise<PathResult>;
  folderMove(args: { path: string; toDir: string }): Promise<PathResult>;
  folderTrash(args: { path: string }): Promise<IdResult>;
  stateGet(args?: Record<string, never>): Promise<WorkspaceState>;
  statePin(args: { path: string; pinned: boolean }): Promise<WorkspaceState>;
  stateSetTarget(args: { path: string; target: number | null }): Promise<WorkspaceState>;
  search(args: { query: string; limit?: number | null }): Promise<SearchResult>;
  assetImport(args: { noteDir: string; name: string; bytesBase64: string }): Promise<PathResult>;
  assetCopy(args: { fromDir: string; toDir: string; content: string }): Promise<ContentResult>;
  settingsGet(args?: Record<string, never>): Promise<Settings>;
  settingsSet(args: Partial<Settings>): Promise<Settings>;
}

export type ExportKind = "pdf" | "cards" | "long";

export interface ApplicationMethods {
  clipboardWriteHtml(args: { html: string; text: string; baseDir: string }): Promise<unknown>;
  /** A picture dropped from a file manager, named by its "file://" address: stored as `assetImport` stores one. */
  assetImportFile(args: { noteDir: string; url: string }): Promise<PathResult>;
  /** The addresses of the last drop onto the main window, as the host received them, in the dropped order. */
  droppedFiles(args?: Record<string, never>): Promise<{ urls: string[] }>;
  exportDestination(args: { kind: ExportKind; name: string }): Promise<{ dest: string | null }>;
  exportPdf(args: { html: string; dest: string }): Promise<ExportResultPdf>;
  exportPng(args: { html: string; mode: "cards" | "long"; dest: string; watermark?: string }): Promise<ExportResultPng>;
  exportReveal(args: { path: string }): Promise<unknown>;
  exportAll(args?: Record<string, never>): Promise<unknown>;
  captureShow(args?: Record<string, never>): Promise<unknown>;
  loginItemGet(args?: Record<string, never>): Promise<{ enabled: boolean }>;
  loginItemSet(args: { enabled: boolean }): Promise<{ enabled: boolean }>;
  revealNotices(args?: Record<string, never>): Promise<unknown>;
  updateStatus(args?: Record<string, never>): Promise<{ configured: boolean }>;
  updateCheck(args?: Record<string, never>): Promise<{ available: boolean; version: string | null }>;
  updateInstall(args?: Record<string, never>): Promise<{ version: string }>;
  supportStatus(args?: Record<string, never>): Promise<SupportStatus>;
  supportDismiss(args?: Record<string, never>): Promise<SupportStatus>;
  supportOpen(args?: Record<string, never>): Promise<unknown>;
}

export type Unsubscribe = () => void;

export interface Backend extends WorkspaceMethods, ApplicationMethods {
  /**
   * The main page's own request, not one of the commands: the listing's top level alone, to draw
   * the first screen from while the whole listing is made; null when the top level holds too
   * many notes. Only the host answers it.
   */
  treeListTop?(): Promise<TreeListing | null>;
  /** The URL under which a workspace picture loads; null when the simulated workspace has no such picture. */
  imageUrl(path: string): string | null;
  onWorkspaceChange(callback: (paths: string[]) => void): Unsubscribe;
  onExportProgress(callback: (progress: Progress) => void): Unsubscribe;
  onUpdateProgress(callback: (progress: Progress) => void): Unsubscribe;
}

export type CallFunction = (method: string, args: Record<string, unknown>) => Promise<unknown>;

/** "noteSetTitle" → "note_set_title": every ASCII capital becomes "_" and its lower case. */
export function toCommandName(method: string): string {
  return method.replace(/[A-Z]/g, (letter) => `_${letter.toLowerCase()}`);
}

/** Builds methods for the given names, each passing its name and argument object ({} when none) to `call`. */
export function makeMethods<const Names extends readonly string[]>(
  names: Names,
  call: CallFunction,
): Record<Names[number], (args?: object) => Promise<unknown>> {
  const methods = {} as Record<Names[number], (args?: object) => Promise<unknown>>;
  for (const name of names) {
    methods[name as Names[number]] = (args?: object) => call(name, (args ?? {}) as Record<string, unknown>);
  }
  return methods;
}

/** The shared generator of the 26 workspace methods. */
export function makeWorkspaceMethods(call: CallFunction): WorkspaceMethods {
  return makeMethods(WORKSPACE_METHODS, call) as unknown as WorkspaceMethods;
}
