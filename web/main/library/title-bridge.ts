// Renaming a note from the sidebar: the open note's page writes the title into its
// own title line (keeping the caret and undo history); any other note is retitled
// on disk.
import { filesEnv } from "../files/env.ts";
import { fileOperationsNow } from "../files/window-operations.ts";

export interface TitleBridge {
  path(): string | null;
  set(title: string): void;
}

let bridge: TitleBridge | null = null;

export function registerTitleBridge(next: TitleBridge): () => void {
  bridge = next;
  return () => {
    if (bridge === next) bridge = null;
  };
}

export function setNoteTitle(path: string, title: string): void {
  if (bridge !== null && bridge.path() === path) {
    bridge.set(title);
    return;
  }
  void setTitle(path, title);
}

async function setTitle(path: string, title: string): Promise<string | null> {
  const ops = await fileOperationsNow();
  return ops.setTitle(path, title, filesEnv().language());
}
