// Declared shapes of the wire records the pages read. Only ErrorShape is applied
// at run time (to rejections); results are used as they arrive. zod's mini
// build: every page checks rejections, and it carries only what that check uses.
import { z } from "zod/mini";
import { LANGUAGES, MOTIONS, SIDEBAR_SORTS, THEMES } from "../settings/choices.ts";

export const ErrorShape = z.object({ code: z.string(), message: z.string() });

export const WorkspaceInfo = z.object({ created: z.boolean() });
export const FolderEntry = z.object({ path: z.string(), dir: z.string(), name: z.string() });
export const NoteEntry = z.object({
  path: z.string(),
  dir: z.string(),
  name: z.string(),
  title: z.string(),
  heading: z.string(),
  snippet: z.string(),
  mtime: z.number(),
  size: z.number(),
});
export const TreeListing = z.object({ folders: z.array(FolderEntry), notes: z.array(NoteEntry) });
export const NoteContent = z.object({ content: z.string(), stamp: z.string() });

export const Theme = z.enum(THEMES);
export const Language = z.enum(LANGUAGES);
export const Motion = z.enum(MOTIONS);
export const SidebarSort = z.enum(SIDEBAR_SORTS);

export const Settings = z.object({
  theme: Theme,
  language: Language,
  motion: Motion,
  captureHotkey: z.string(),
  launchAtLogin: z.boolean(),
  typewriter: z.boolean(),
  exportWatermark: z.string(),
  exportFolder: z.nullable(z.string()),
  onboarded: z.boolean(),
  sidebarSort: SidebarSort,
  zoom: z.int(),
  checkUpdates: z.boolean(),
  updateCheckedAt: z.nullable(z.int()),
  confirmPermanentDelete: z.boolean(),
});

export const Created = z.object({ path: z.string(), stamp: z.string() });
/** `kept`: versions another program wrote that the save met and kept beside the note, as notes of their own. */
const Kept = z.optional(z.array(z.string()));
export const SaveResult = z.discriminatedUnion("status", [
  z.object({ status: z.literal("ok"), stamp: z.string(), kept: Kept }),
  z.object({ status: z.literal("conflict"), current: NoteContent, kept: Kept }),
]);
export const PathResult = z.object({ path: z.string() });
export const ContentResult = z.object({ content: z.string() });
export const Removed = z.object({ removed: z.boolean() });
export const IdResult = z.object({ id: z.string() });
export const TrashEntry = z.object({
  id: z.string(),
  kind: z.enum(["note", "folder"]),
  path: z.string(),
  name: z.string(),
  heading: z.string(),
  deletedAt: z.number(),
});
export const TrashListing = z.object({ items: z.array(TrashEntry) });
export const Empty = z.strictObject({});
export const WorkspaceState = z.object({ pinned: z.array(z.string()), targets: z.record(z.string(), z.number()) });
const Range = z.tuple([z.number(), z.number()]);
export const SearchHit = z.object({
  path: z.string(),
  title: z.string(),
  titleRanges: z.array(Range),
  line: z.nullable(z.number()),
  snippet: z.string(),
  ranges: z.array(Range),
});
export const SearchResult = z.object({ hits: z.array(SearchHit), truncated: z.boolean() });

export const ExportResultPdf = z.object({ file: z.string(), place: z.string() });
export const ExportResultPng = z.object({ files: z.array(z.string()), folder: z.nullable(z.string()), place: z.string() });
export const Progress = z.object({ done: z.number(), total: z.nullable(z.number()) });
export const SupportStatus = z.object({ configured: z.boolean(), due: z.boolean() });

export type WorkspaceInfo = z.infer<typeof WorkspaceInfo>;
export type FolderEntry = z.infer<typeof FolderEntry>;
export type NoteEntry = z.infer<typeof NoteEntry>;
export type TreeListing = z.infer<typeof TreeListing>;
export type NoteContent = z.infer<typeof NoteContent>;
export type Theme = z.infer<typeof Theme>;
export type Language = z.infer<typeof Language>;
export type Motion = z.infer<typeof Motion>;
export type SidebarSort = z.infer<typeof SidebarSort>;
export type Settings = z.infer<typeof Settings>;
export type Created = z.infer<typeof Created>;
export type SaveResult = z.infer<typeof SaveResult>;
export type PathResult = z.infer<typeof PathResult>;
export type ContentResult = z.infer<typeof ContentResult>;
export type Removed = z.infer<typeof Removed>;
export type IdResult = z.infer<typeof IdResult>;
export type TrashEntry = z.infer<typeof TrashEntry>;
export type TrashListing = z.infer<typeof TrashListing>;
export type Empty = z.infer<typeof Empty>;
export type WorkspaceState = z.infer<typeof WorkspaceState>;
export type SearchHit = z.infer<typeof SearchHit>;
export type SearchResult = z.infer<typeof SearchResult>;
export type ExportResultPdf = z.infer<typeof ExportResultPdf>;
export type ExportResultPng = z.infer<typeof ExportResultPng>;
export type Progress = z.infer<typeof Progress>;
export type SupportStatus = z.infer<typeof SupportStatus>;
