// How the note's keys, clicks and clipboard behave beyond the library's defaults:
// Escape leaves the editor, Backspace selects a raw block before it joins into it,
// a definition still in use needs a second Delete, links open only with Ctrl (⌘ on a
// Mac), and pasted Markdown text arrives as Markdown.
import { Extension, type Editor } from "@tiptap/core";
import type { Mark, Node as PMNode } from "@tiptap/pm/model";
import { GapCursor } from "@tiptap/pm/gapcursor";
import { NodeSelection, Plugin, PluginKey, Selection, TextSelection, type EditorState } from "@tiptap/pm/state";
import { Slice } from "@tiptap/pm/model";
import { Decoration, DecorationSet } from "@tiptap/pm/view";
import { translateNow } from "../../shared/i18n/translate.ts";
import { definitionInUse, looksLikeMarkdown, normalizeLinkTarget, parseFragment } from "../../shared/markdown/index.ts";

export type BehaviourNotice = "refInUse";

export interface BehaviourOptions {
  isMac: boolean;
  openLink: (href: string) => unknown;
  onNotice: (kind: BehaviourNotice) => void;
}

export interface BehaviourStorage {
  /** The definition last warned about; the next press on it deletes it. */
  warnedAt: number;
}

export function platformIsMac(): boolean {
  if (typeof navigator === "undefined") return false;
  return /Mac|iPhone|iPad/.test(navigator.platform || navigator.userAgent || "");
}

// ---------------------------------------------------------------------------
// Keys

/** True when the key is taken: the first delete of a definition still in use only warns. */
function warnDefinition(editor: Editor, storage: BehaviourStorage, onNotice: BehaviourOptions["onNotice"]): boolean {
  const { selection, doc } = editor.state;
  if (!(selection instanceof NodeSelection) || selection.node.type.name !== "rawBlock" || selection.node.attrs.kind !== "refdef") {
    storage.warnedAt = -1;
    return false;
  }
  if (storage.warnedAt === selection.from || !definitionInUse(doc, selection.from)) return false;
  storage.warnedAt = selection.from;
  onNotice("refInUse");
  return true;
}

/** Backspace at the start of a block right after a raw block selects the raw block. */
function selectRawBefore(editor: Editor): boolean {
  const { state, view } = editor;
  const { selection } = state;
  if (!(selection instanceof TextSelection) || !selection.empty) return false;
  const { $from } = selection;
  if (!$from.parent.isTextblock || $from.parentOffset !== 0 || $from.depth < 1) return false;
  const index = $from.index($from.depth - 1);
  if (index === 0) return false;
  const before = $from.node($from.depth - 1).child(index - 1);
  if (before.type.name !== "rawBlock") return false;
  const pos = $from.before($from.depth) - before.nodeSize;
  view.dispatch(state.tr.setSelection(NodeSelection.create(state.doc, pos)).scrollIntoView());
  return true;
}

/**
 * Ctrl+Home and Ctrl+End move the caret themselves: WebKitGTK does nothing when the note
 * ends in a block without a caret (a picture, a raw block), and the next key typed then
 * replaced whatever was selected.
 */
function caretToEdge(editor: Editor, end: boolean): boolean {
  const { state, view } = editor;
  const { doc } = state;
  let selection: Selection;
  if (end) {
    const $end = doc.resolve(doc.content.size);
    // A gap cursor after a last block without a caret, so nothing stays selected.
    const gapValid = (GapCursor as unknown as { valid($pos: typeof $end): boolean }).valid($end);
    selection = gapValid ? new GapCursor($end) : Selection.atEnd(doc);
  } else {
    selection = Selection.atStart(doc);
  }
  view.dispatch(state.tr.setSelection(selection).scrollIntoView());
  return true;
}

// ---------------------------------------------------------------------------
// Links

function linkElement(target: EventTarget | null): HTMLAnchorElement | null {
  const element = target instanceof Element ? target : target instanceof Node ? target.parentElement : null;
  return element?.closest<HTMLAnchorElement>("a[href]") ?? null;
}

function linkClickPlugin(options: BehaviourOptions): Plugin {
  const modified = (event: MouseEvent) => (options.isMac ? event.metaKey : event.ctrlKey);
  return new Plugin({
    key: new PluginKey("qm-link-click"),
    props: {
      handleDOMEvents: {
        mousedown(_view, event) {
          const link = linkElement(event.target);
          if (event.button !== 0 || !modified(event) || !link) return false;
          if (normalizeLinkTarget(link.getAttribute("href") ?? "") === null) return false;
          event.preventDefault();
          return true;
        },
        click(_view, event) {
          const link = linkElement(event.target);
          if (!link) return false;
          // The web view never navigates.
          event.preventDefault();
          const href = link.getAttribute("href") ?? "";
          if (!modified(event) || normalizeLinkTarget(href) === null) return false;
          void options.openLink(href);
          return true;
        },
      },
    },
  });
}

/** The range of the link mark around the selection's start, when the selection lies inside it. */
export function linkRangeAt(state: EditorState): { from: number; to: number; mark: Mark } | null {
  const { selection } = state;
  if (!(selection instanceof TextSelection)) return null;
  const { $from, $to } = selection;
  if (!$from.parent.isTextblock || !$from.sameParent($to)) return null;
  const isLink = (mark: Mark) => mark.type.name === "link";
  const mark = $from.nodeAfter?.marks.find(isLink) ?? $from.nodeBefore?.marks.find(isLink);
  if (!mark) return null;
  // The runs of children carrying this very mark; the one around the caret is the link.
  const runs: { from: number; to: number }[] = [];
  let pos = $from.start();
  let run: { from: number; to: number } | null = null;
  $from.parent.forEach((child: PMNode) => {
    const childFrom = pos;
    pos += child.nodeSize;
    if (!mark.isInSet(child.marks)) {
      run = null;
      return;
    }
    if (run) run.to = pos;
    else runs.push((run = { from: childFrom, to: pos }));
  });
  const around = runs.find((candidate) => candidate.from <= $from.pos && $from.pos <= candidate.to);
  if (!around) return null;
  const { from, to: end } = around;
  if (selection.from < from || selection.to > end) return null;
  return { from, to: end, mark };
}

const ARROW = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true"><path d="M7 7h10v10"/><path d="M7 17 17 7"/></svg>';

function linkButtonPlugin(options: BehaviourOptions): Plugin {
  return new Plugin({
    key: new PluginKey("qm-link-button"),
    props: {
      decorations(state) {
        const range = linkRangeAt(state);
        const href = range?.mark.attrs.href as string | undefined;
        const url = href === undefined ? null : normalizeLinkTarget(href);
        if (!range || url === null) return null;
        const label = translateNow("link.open");
        const widget = Decoration.widget(range.to, () => {
          const button = document.createElement("button");
          button.type = "button";
          button.className = "qm-link-open";
          button.contentEditable = "false";
          button.tabIndex = -1;
          button.setAttribute("aria-label", label);
          button.title = label;
          button.innerHTML = ARROW;
          button.addEventListener("mousedown", (event) => event.preventDefault());
          button.addEventListener("click", (event) => {
            event.preventDefault();
            void options.openLink(url);
          });
          return button;
        }, { key: `qm-link-open:${url}:${label}`, side: 1, ignoreSelection: true, stopEvent: () => true });
        return DecorationSet.create(state.doc, [widget]);
      },
    },
  });
}

// ---------------------------------------------------------------------------
// Clipboard

function clipboardPlugin(): Plugin {
  return new Plugin({
    key: new PluginKey("qm-clipboard"),
    props: {
      // Markdown typed elsewhere arrives as Markdown; plain text (Shift held) as lines.
      clipboardTextParser(text, _context, plain, view) {
        if (plain || !looksLikeMarkdown(text)) return null as unknown as Slice;
        const doc = parseFragment(text, view.state.schema);
        return Slice.maxOpen(doc.content);
      },
    },
  });
}

export const QmBehaviour = Extension.create<BehaviourOptions, BehaviourStorage>({
  name: "qmBehaviour",
  priority: 1000,

  addOptions() {
    return { isMac: platformIsMac(), openLink: () => false, onNotice: () => {} };
  },

  addStorage() {
    return { warnedAt: -1 };
  },

  addKeyboardShortcuts() {
    const composing = () => this.editor.view.composing;
    return {
      Escape: () => {
        if (composing()) return false;
        (this.editor.view.dom as HTMLElement).blur();
        return true;
      },
      Backspace: () => !composing() && (warnDefinition(this.editor, this.storage, this.options.onNotice) || selectRawBefore(this.editor)),
      Delete: () => !composing() && warnDefinition(this.editor, this.storage, this.options.onNotice),
      "Mod-Home": () => !composing() && caretToEdge(this.editor, false),
      "Mod-End": () => !composing() && caretToEdge(this.editor, true),
    };
  },

  addProseMirrorPlugins() {
    return [linkClickPlugin(this.options), linkButtonPlugin(this.options), clipboardPlugin()];
  },
});
