// The note page's find actions, and what closing the bar from anywhere does to
// the editor: every highlight goes.
import type { Editor } from "@tiptap/core";
import { NodeSelection } from "@tiptap/pm/state";
import { registerAction } from "../ground/actions.ts";
import { findState, setFindQuery, stepFind } from "./find-plugin.ts";
import { FindStore, hideFind, showFind, startingQuery } from "./find-store.ts";

/** The text `find.open` starts with: the first line of a non-empty text selection. */
export function selectionQuery(editor: Editor): string | null {
  const { selection, doc } = editor.state;
  if (selection.empty || selection instanceof NodeSelection) return null;
  return startingQuery(doc.textBetween(selection.from, selection.to, "\n", "\n"));
}

/** The page whose find actions are registered: a page leaving after the next one came hides nothing. */
let owner: object | null = null;

/** Registers find.open, find.next and find.prev for the page's editor; answers the remover. */
export function installFind(editor: () => Editor | null): () => void {
  const token = {};
  owner = token;
  const live = () => {
    const current = editor();
    return current && !current.isDestroyed ? current : null;
  };
  const step = (delta: number) => {
    const current = live();
    if (!current) return;
    if (FindStore.getState().open) stepFind(current.view, delta);
    else showFind();
  };
  const removers = [
    registerAction("find.open", () => {
      const current = live();
      if (!current) return;
      showFind(selectionQuery(current) ?? undefined);
    }),
    registerAction("find.next", () => step(1)),
    registerAction("find.prev", () => step(-1)),
    FindStore.subscribe((state, previous) => {
      const current = live();
      if (previous.open && !state.open && current && findState(current.state).query !== "") setFindQuery(current.view, "");
    }),
  ];
  return () => {
    for (const remove of removers) remove();
    if (owner !== token) return;
    owner = null;
    hideFind();
  };
}
