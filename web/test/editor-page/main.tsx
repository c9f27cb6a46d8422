// A page for page tests only (never built into dist): the editor schema with the
// table and format extensions on a Markdown text, and the text it saves as.
import "../../shared/design/sheets.ts";
import "../../main/main.css";
import { Editor } from "@tiptap/core";
import { createRoot } from "react-dom/client";
import { clearCurrentEditor, setCurrentEditor } from "../../main/editor/current-editor.ts";
import { formatState, runFormat, setLink } from "../../main/editor/format.ts";
import { qmTableCaret } from "../../main/editor/tables/caret.ts";
import {
  addTableLine, insertTable, tableAction, tableCellAt, toggleTableHeader,
} from "../../main/editor/tables/commands.ts";
import { qmTableControls } from "../../main/editor/tables/controls.ts";
import { PopupLayer } from "../../main/popup/PopupLayer.tsx";
import { showPopup } from "../../main/popup/popup-store.ts";
import { createEditorExtensions, openMarkdownSession, serializeMarkdown } from "../../shared/markdown/index.ts";

const markdown = new URLSearchParams(location.search).get("md") ?? "";
const { session, doc } = openMarkdownSession(markdown);
const host = document.getElementById("editor") as HTMLElement;
const out = document.getElementById("out") as HTMLElement;

const editor = new Editor({
  element: host,
  extensions: [...createEditorExtensions(), qmTableCaret, qmTableControls],
  content: doc.toJSON(),
  injectCSS: false,
  editorProps: { attributes: { class: "kd-prose qm-editor__doc", spellcheck: "false" } },
  onUpdate: () => show(),
});
setCurrentEditor(editor);

function show(): void {
  out.textContent = serializeMarkdown(session, editor.state.doc).text;
}
show();

createRoot(document.getElementById("menus") as HTMLElement).render(<PopupLayer />);

const test = {
  editor,
  runFormat: (command: Parameters<typeof runFormat>[1]) => runFormat(editor, command),
  formatState: () => formatState(editor),
  setLink: (text: string) => setLink(editor, text),
  insertTable: () => insertTable(editor),
  tableAction: (action: Parameters<typeof tableAction>[1]) => tableAction(editor, action),
  toggleTableHeader: (kind: "row" | "col") => toggleTableHeader(editor, kind),
  addTableLine: (pos: number, kind: "row" | "col") => addTableLine(editor, pos, kind),
  cell: () => {
    const cell = tableCellAt(editor.state);
    return cell ? { row: cell.row, col: cell.col, pos: cell.table.pos } : null;
  },
  selection: () => editor.state.selection.toJSON(),
  saved: () => serializeMarkdown(session, editor.state.doc).text,
  showPopup: (x: number, y: number, labels: [string, boolean][]) =>
    showPopup(x, y, labels.map(([label, disabled]) => ({ label, disabled, run: () => ((window as { chosen?: string }).chosen = label) })), "Test"),
  destroy: () => {
    clearCurrentEditor(editor);
    editor.destroy();
  },
};

(window as unknown as { __editorTest: typeof test }).__editorTest = test;
