// @vitest-environment jsdom
// The note page's actions: export is offered only while a dialog can open, and hands
// it the page's export source; the target action exists only with a file.
import { act, useEffect } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, expect, it } from "vitest";
import type { Backend } from "../../shared/backend/backend.ts";
import { hasAction, resetActions, runAction } from "../../main/ground/actions.ts";
import { setExportOpener, type ExportSourceGetter } from "../../main/ground/export-opener.ts";
import { releaseKeyboard } from "../../main/ground/keyboard-hold.ts";
import { useNoteActions, type NotePageHandle } from "../../main/note-actions/page-actions.tsx";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLElement;

const page: NotePageHandle = {
  editor: null,
  path: () => "Dir/Plan.md",
  copySource: () => ({ markdown: "# Plan\n", baseDir: "Dir" }),
  exportSource: async () => ({ markdown: "# Plan\n\nall\n", baseDir: "Dir", title: "Plan" }),
  setTarget: async () => {},
};

function Page({ path }: { path: string | null }) {
  return <>{useNoteActions({} as Backend, page, path)}</>;
}

beforeEach(() => {
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
  setExportOpener(null);
  releaseKeyboard();
  resetActions();
});

it("note.export exists only while an export dialog is registered, and opens it with the page's source", async () => {
  act(() => root.render(<Page path="Dir/Plan.md" />));
  expect(hasAction("note.export")).toBe(false);
  expect(hasAction("note.copyRich")).toBe(true);

  const opened: ExportSourceGetter[] = [];
  act(() => setExportOpener((source) => opened.push(source)));
  expect(hasAction("note.export")).toBe(true);
  act(() => void runAction("note.export"));
  expect(opened).toHaveLength(1);
  expect(await opened[0]!()).toEqual({ markdown: "# Plan\n\nall\n", baseDir: "Dir", title: "Plan" });

  act(() => setExportOpener(null));
  expect(hasAction("note.export")).toBe(false);
});

it("a dialog the page renders registers in time for note.export, though its effect runs first", () => {
  function Dialog() {
    useEffect(() => setExportOpener(() => {}), []);
    return null;
  }
  function PageWithDialog() {
    return <>{useNoteActions({} as Backend, page, "Dir/Plan.md")}<Dialog /></>;
  }
  act(() => root.render(<PageWithDialog />));
  expect(hasAction("note.export")).toBe(true);
});

it("a leaving page's dialog, unmounted after the next page's registered, leaves note.export to the next page", () => {
  act(() => root.render(<Page path="Dir/Plan.md" />));
  const opened: string[] = [];
  let leaving = () => {};
  act(() => {
    leaving = setExportOpener(() => opened.push("leaving"));
  });
  act(() => setExportOpener(() => opened.push("entering")));
  act(() => leaving());
  expect(hasAction("note.export")).toBe(true);
  act(() => void runAction("note.export"));
  expect(opened).toEqual(["entering"]);
});

it("note.target exists only while the note has a file", () => {
  act(() => root.render(<Page path={null} />));
  expect(hasAction("note.target")).toBe(false);
  act(() => root.render(<Page path="Dir/Plan.md" />));
  expect(hasAction("note.target")).toBe(true);
  act(() => void runAction("note.target"));
  expect(document.querySelector(".qm-target")).not.toBeNull();
});
