// The named formatting commands and the format state that tells which of them
// are active and possible at the caret (format bar, Format menu, table grips).
import type { Editor } from "@tiptap/core";
import { Mark } from "@tiptap/pm/model";
import { NodeSelection, TextSelection, type EditorState } from "@tiptap/pm/state";
import { normalizeLinkTarget } from "../../shared/markdown/index.ts";
import { linkRangeAt } from "./behaviour.ts";
import {
  canInsertTable, canTable, columnAlign, inTitleLine, insertTable, tableCellAt, usable, TABLE_ACTIONS, type TableAction,
} from "./tables/commands.ts";

export const FORMAT_COMMANDS = [
  "body", "h1", "h2", "h3", "task", "bulleted", "numbered", "bold", "italic", "underline", "strike", "code", "codeBlock",
  "quote", "divider", "table",
] as const;

export type FormatCommand = (typeof FORMAT_COMMANDS)[number];

const STRUCTURAL = new Set<FormatCommand>([
  "body", "h1", "h2", "h3", "task", "bulleted", "numbered", "codeBlock", "quote", "divider", "table",
]);

const PRESSED_KEYS = [
  "heading", "task", "list", "bulleted", "numbered", "bold", "italic", "underline", "link", "table", "image", "strike",
  "code", "codeBlock", "quote",
] as const;

export type PressedKey = (typeof PRESSED_KEYS)[number];
export type CanKey = FormatCommand | "link" | "image";

export interface FormatState {
  heading: number;
  pressed: Record<PressedKey, boolean>;
  can: Record<CanKey, boolean>;
  inTable: boolean;
  canTable: Record<TableAction, boolean>;
  align: "left" | "center" | "right" | null;
  tableHeader: { row: boolean; col: boolean } | null;
  href: string | null;
}

type Chain = ReturnType<Editor["chain"]>;
/** The commands asked whether they can run (a table has rules of its own). */
type Checked = Exclude<FormatCommand, "table">;

/** Each command as a chain step, shared by running it and asking whether it can run. */
function step(chain: Chain, command: Checked): Chain {
  switch (command) {
    case "body":
      return chain.setParagraph();
    case "h1":
      return chain.toggleHeading({ level: 1 });
    case "h2":
      return chain.toggleHeading({ level: 2 });
    case "h3":
      return chain.toggleHeading({ level: 3 });
    case "task":
      return chain.toggleTaskList();
    case "bulleted":
      return chain.toggleBulletList();
    case "numbered":
      return chain.toggleOrderedList();
    case "bold":
      return chain.toggleBold();
    case "italic":
      return chain.toggleItalic();
    case "underline":
      return chain.toggleUnderline();
    case "strike":
      return chain.toggleStrike();
    case "code":
      return chain.toggleCode();
    case "codeBlock":
      return chain.toggleCodeBlock();
    case "quote":
      return chain.toggleBlockquote();
    case "divider":
      return chain.setHorizontalRule();
  }
}

function refused(editor: Editor | null | undefined): editor is null | undefined {
  return !usable(editor) || inTitleLine(editor!.state);
}

export function runFormat(editor: Editor | null | undefined, command: FormatCommand): boolean {
  if (refused(editor)) return false;
  const target = editor as Editor;
  if (STRUCTURAL.has(command) && tableCellAt(target.state)) return false;
  try {
    if (command === "table") {
      target.commands.focus();
      return insertTable(target);
    }
    return step(target.chain().focus(), command).run();
  } catch (error) {
    console.error(`[format] ${command} failed`, error);
    return false;
  }
}

function canRun(editor: Editor, command: Checked): boolean {
  try {
    return step(editor.can().chain(), command).run();
  } catch {
    return true;
  }
}

/**
 * Whether a command can run is the costly part of the state: each answer has the editor
 * library build its whole command chain, some fifteen of them after every key. Typing
 * changes only text, and no command asks about text: while the caret stays where it was in
 * an unchanged structure (the same blocks around it, the same marks at it) the answers
 * stay those of the last state they were worked out for.
 */
interface Answers {
  state: EditorState;
  editable: boolean;
  can: Map<Checked, boolean>;
}

const answered = new WeakMap<Editor, Answers>();

const sameMarks = (a: readonly Mark[] | null, b: readonly Mark[] | null) =>
  a === b || (a !== null && b !== null && Mark.sameSet(a, b));

/** Both carets empty, in the same place of the same structure; only the text may differ. */
function sameCaretPlace(a: EditorState, b: EditorState): boolean {
  const one = a.selection;
  const other = b.selection;
  if (!(one instanceof TextSelection) || !(other instanceof TextSelection) || !one.empty || !other.empty) return false;
  const $a = one.$from;
  const $b = other.$from;
  if ($a.depth !== $b.depth || !sameMarks(a.storedMarks, b.storedMarks) || !sameMarks($a.marks(), $b.marks())) return false;
  const atEdges = ($pos: typeof $a) => [$pos.parentOffset === 0, $pos.parentOffset === $pos.parent.content.size];
  const [aStart, aEnd] = atEdges($a);
  const [bStart, bEnd] = atEdges($b);
  if (aStart !== bStart || aEnd !== bEnd) return false;
  for (let depth = 0; depth <= $a.depth; depth += 1) {
    const nodeA = $a.node(depth);
    const nodeB = $b.node(depth);
    const index = $a.index(depth);
    if (index !== $b.index(depth) || nodeA.childCount !== nodeB.childCount || !nodeA.sameMarkup(nodeB)) return false;
    for (let i = 0; i < nodeA.childCount; i += 1) {
      const childA = nodeA.child(i);
      const childB = nodeB.child(i);
      if (childA === childB) continue;
      // Above the caret's block only the way down to it may be new (compared one level
      // down); inside it, text may differ in its letters, never in its marks.
      if (depth < $a.depth ? i !== index : !(childA.isText && childB.isText && childA.sameMarkup(childB))) return false;
    }
  }
  return true;
}

function canRunAll(editor: Editor): (command: Checked) => boolean {
  const { state } = editor;
  const editable = editor.isEditable;
  const last = answered.get(editor);
  const kept = last && last.editable === editable && (last.state === state || sameCaretPlace(last.state, state));
  const answers: Answers = { state, editable, can: kept ? last.can : new Map() };
  answered.set(editor, answers);
  return (command) => {
    let can = answers.can.get(command);
    if (can === undefined) {
      can = canRun(editor, command);
      answers.can.set(command, can);
    }
    return can;
  };
}

function inCodeBlock(editor: Editor): boolean {
  const { $from } = editor.state.selection;
  for (let depth = $from.depth; depth >= 0; depth -= 1) {
    if ($from.node(depth).type.name === "codeBlock") return true;
  }
  return false;
}

function emptyState(): FormatState {
  const pressed = Object.fromEntries(PRESSED_KEYS.map((key) => [key, false])) as Record<PressedKey, boolean>;
  const can = Object.fromEntries([...FORMAT_COMMANDS, "link", "image"].map((key) => [key, false])) as Record<CanKey, boolean>;
  const table = Object.fromEntries(TABLE_ACTIONS.map((key) => [key, false])) as Record<TableAction, boolean>;
  return { heading: 0, pressed, can, inTable: false, canTable: table, align: null, tableHeader: null, href: null };
}

/** `remember: false` works every answer out anew (the tests compare the two). */
export function formatState(editor: Editor | null | undefined, { remember = true } = {}): FormatState {
  const result = emptyState();
  if (!editor || editor.isDestroyed || inTitleLine(editor.state)) return result;
  const { state } = editor;
  const editable = editor.isEditable;
  const cell = tableCellAt(state);
  const inTable = cell !== null;
  const code = inCodeBlock(editor);
  const active = (name: string, attrs?: Record<string, unknown>) => {
    try {
      return editor.isActive(name, attrs);
    } catch {
      return false;
    }
  };
  for (let level = 1; level <= 6; level += 1) if (active("heading", { level })) result.heading = level;
  const task = active("taskList");
  const bullet = active("bulletList");
  const ordered = active("orderedList");
  const href = linkAtCaret(editor)?.attrs.href ?? editor.getAttributes("link").href;
  result.href = typeof href === "string" ? href : null;
  Object.assign(result.pressed, {
    heading: result.heading > 0,
    task,
    bulleted: bullet && !task,
    numbered: ordered,
    list: (bullet || ordered) && !task,
    image: state.selection instanceof NodeSelection && state.selection.node.type.name === "image",
    bold: active("bold"),
    italic: active("italic"),
    underline: active("underline"),
    strike: active("strike"),
    code: active("code"),
    codeBlock: active("codeBlock"),
    quote: active("blockquote"),
    link: result.href !== null,
    table: inTable,
  });
  const can = remember ? canRunAll(editor) : (command: Checked) => canRun(editor, command);
  for (const command of ["body", "h1", "h2", "h3", "task", "bulleted", "numbered", "codeBlock", "quote"] as const) {
    result.can[command] = editable && !inTable && can(command);
  }
  for (const command of ["bold", "italic", "underline", "strike", "code"] as const) {
    result.can[command] = editable && can(command);
  }
  result.can.divider = editable && !inTable && !code && can("divider");
  result.can.table = editable && !inTable && !code && canInsertTable(state);
  result.can.link = editable && !code;
  result.can.image = editable && !code;
  result.inTable = inTable;
  if (cell) {
    result.canTable = editable ? canTable(state) : result.canTable;
    result.align = columnAlign(state);
    result.tableHeader = { row: cell.table.node.attrs.headerRow !== false, col: cell.table.node.attrs.headerCol === true };
  }
  return result;
}

// A key typed at a link's end stays beside it, but the link is still the one the caret
// touches there (its open button shows): the menu shows and edits it.
function linkAtCaret(editor: Editor): Mark | null {
  return linkRangeAt(editor.state)?.mark ?? null;
}

/** Sets, replaces or (with empty text) removes the link at the caret or over the selection. */
export function setLink(editor: Editor | null | undefined, text: string): boolean {
  if (refused(editor)) return false;
  const target = editor as Editor;
  const trimmed = text.trim();
  try {
    if (trimmed === "") return target.chain().focus().extendMarkRange("link").unsetLink().run();
    const href = normalizeLinkTarget(trimmed) ?? trimmed;
    const { selection } = target.state;
    const inLink = linkAtCaret(target) !== null || target.isActive("link");
    if (selection.empty && !inLink) {
      const linkType = target.schema.marks.link!;
      const from = selection.from;
      const tr = target.state.tr.insertText(trimmed, from);
      tr.addMark(from, from + trimmed.length, linkType.create({ href }));
      tr.removeStoredMark(linkType);
      target.view.dispatch(tr);
      target.commands.focus();
      return true;
    }
    return target.chain().focus().extendMarkRange("link").setLink({ href }).run();
  } catch (error) {
    console.error("[format] link failed", error);
    return false;
  }
}
