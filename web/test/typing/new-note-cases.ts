// Rows of the typing lane that start with Ctrl+N: every key typed right after it, sent as
// fast as the engine takes keys (in WebKitGTK all in one WebDriver action list), lands in
// the new note, in order. A row names the file the new note has at the end and its bytes.
import type { Step } from "./engines.ts";

export interface NewNoteCase {
  name: string;
  keys: Step[];
  path: string;
  saved: string;
}

const press = (...names: string[]): Step[] => names.map((name) => ({ press: name }));
const type = (text: string): Step => ({ type: text });

export const NEW_NOTE_CASES: NewNoteCase[] = [
  {
    name: "Ctrl+N, a title, Enter and two task items",
    keys: [...press("Control+n"), type("Trip to Porto"), ...press("Enter"), type("[ ] book the hotel"), ...press("Enter"), type("pack")],
    path: "Trip to Porto.md",
    saved: "# Trip to Porto\n\n- [ ] book the hotel\n- [ ] pack\n",
  },
  {
    name: "Ctrl+N, Backspace, the arrows and Delete",
    keys: [
      ...press("Control+n"), type("Plann"), ...press("Backspace", "Enter"), type("abc"), ...press("ArrowLeft", "Backspace", "Home", "Delete"),
      ...press("ArrowUp", "End"), type("s"), ...press("ArrowDown"),
    ],
    path: "Plans.md",
    saved: "# Plans\n\nc\n",
  },
];
