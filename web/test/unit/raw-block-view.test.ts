// @vitest-environment jsdom
// A raw block's source editor: opening, Done, Cancel, and Escape's undo of the last commit.
import type { Editor } from "@tiptap/core";
import { NodeSelection } from "@tiptap/pm/state";
import { expect, it } from "vitest";
import { liveEditor, markdownOf } from "./support/live-editor.ts";

const editorFor = (md: string) => liveEditor(md, {}, true);

function press(editor: Editor, key: string, target?: Element): boolean {
  const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true });
  if (target) {
    target.dispatchEvent(event);
    return event.defaultPrevented;
  }
  return editor.view.someProp("handleKeyDown", (handle) => handle(editor.view, event)) ?? false;
}

/** Node-selects the first raw block and opens its source editor with Enter. */
function openSource(editor: Editor): HTMLTextAreaElement {
  let pos = -1;
  editor.state.doc.forEach((node, offset) => {
    if (pos < 0 && node.type.name === "rawBlock") pos = offset;
  });
  editor.view.dispatch(editor.state.tr.setSelection(NodeSelection.create(editor.state.doc, pos)));
  expect(press(editor, "Enter")).toBe(true);
  const area = editor.view.dom.querySelector<HTMLTextAreaElement>(".qm-raw[data-editing] textarea.qm-raw__source");
  expect(area).not.toBeNull();
  return area!;
}

const NOTE = "# T\n\nbefore\n\n<div>x</div>\n\nafter";

it("emptying an HTML block and Done removes it; Escape right after brings it back", () => {
  const editor = editorFor(NOTE);
  const area = openSource(editor);
  expect(area.value).toBe("<div>x</div>");
  area.value = "";
  editor.view.dom.querySelector<HTMLButtonElement>(".qm-raw__actions .kd-btn--solid")!.click();
  expect(markdownOf(editor)).toBe("# T\n\nbefore\n\nafter");
  expect(press(editor, "Escape")).toBe(true);
  expect(markdownOf(editor)).toBe(NOTE);
});

it("Escape in the source editor is Done; a second Escape reverts it", () => {
  const editor = editorFor(NOTE);
  const area = openSource(editor);
  area.value = "plain *text*";
  press(editor, "Escape", area);
  expect(markdownOf(editor)).toBe("# T\n\nbefore\n\nplain *text*\n\nafter");
  expect(editor.view.dom.querySelector(".qm-raw")).toBeNull();
  expect(press(editor, "Escape")).toBe(true);
  expect(markdownOf(editor)).toBe(NOTE);
});

it("Cancel keeps the source; an unchanged Done leaves no undo step; an edited math block stays math", () => {
  const editor = editorFor("# T\n\n$$\nx\n$$\n\nafter");
  let area = openSource(editor);
  area.value = "changed";
  editor.view.dom.querySelector<HTMLButtonElement>(".qm-raw__actions .kd-btn:not(.kd-btn--solid)")!.click();
  expect(markdownOf(editor)).toBe("# T\n\n$$\nx\n$$\n\nafter");
  expect(editor.state.selection).toBeInstanceOf(NodeSelection);
  expect(editor.can().undo()).toBe(false);
  area = openSource(editor);
  press(editor, "Escape", area);
  expect(editor.can().undo()).toBe(false);
  area = openSource(editor);
  area.value = "$$\ny\n$$";
  area.dispatchEvent(new Event("blur"));
  expect(markdownOf(editor)).toBe("# T\n\n$$\ny\n$$\n\nafter");
  expect(editor.state.doc.child(1).type.name).toBe("rawBlock");
  expect(editor.state.doc.child(1).attrs.kind).toBe("math");
  expect((editor.state.selection as NodeSelection).node?.attrs.kind).toBe("math");
});
