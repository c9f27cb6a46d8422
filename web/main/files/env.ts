// What the file operations need from the rest of the window: the listing, the
// navigation, toasts and texts. The shell installs the real ones at start; tests
// install their own.
export type ShortLanguage = "en" | "zh";

export interface FilesEnv {
  /** Lists the library again. */
  reload(): Promise<void>;
  /** The open note's path while the note view is shown, else null. */
  viewedNotePath(): string | null;
  /** The note of the note view, or the one behind the settings view. */
  currentNotePath(): string | null;
  followNote(from: string, to: string): void;
  /** Leaves the note view empty (before its note is deleted). */
  leaveNote(): void;
  showNote(path: string): void;
  openNote(path: string): void;
  /** Shows the newest note outside Inbox other than `exclude`, or a new note. */
  openNewestNote(exclude: string | null): Promise<unknown>;
  /** Paths of the listed notes, or null before the first listing. */
  listedNotes(): readonly string[] | null;
  text(key: string, args?: Record<string, string | number>): string;
  language(): ShortLanguage;
  toast(message: string): void;
  /** A toast with Undo and Go, each only when given; the undo becomes the pending undo. */
  resultToast(message: string, undo?: (() => void) | null, go?: (() => void) | null): number;
  stemFromContent(text: string, language: ShortLanguage): string;
  stemFromTitle(title: string, language: ShortLanguage): string;
}

const inert: FilesEnv = {
  reload: async () => {},
  viewedNotePath: () => null,
  currentNotePath: () => null,
  followNote: () => {},
  leaveNote: () => {},
  showNote: () => {},
  openNote: () => {},
  openNewestNote: async () => null,
  listedNotes: () => null,
  text: (key) => key,
  language: () => "en",
  toast: () => {},
  resultToast: () => 0,
  stemFromContent: (text) => text.split("\n")[0]?.trim() || "Untitled",
  stemFromTitle: (title) => title.trim() || "Untitled",
};

let current: FilesEnv = inert;

export function setFilesEnv(env: Partial<FilesEnv> | null): void {
  current = env === null ? inert : { ...inert, ...env };
}

export function filesEnv(): FilesEnv {
  return current;
}
