// The capture card: one growing field, three key hints, a notice and a close
// button, built once and kept for the life of the process (the panel is hidden,
// never closed). Enter files the text in Inbox, the primary modifier with Enter
// makes it a note of its own; whatever is neither saved nor cleared stays as the
// draft, in the field and on disk.
import { isBackendError } from "../shared/backend/errors.ts";
import { isComposingKey } from "../shared/composing.ts";
import { LocaleStore, translate, type MessageKey } from "../shared/i18n/translate.ts";
import { captureAsNote, captureNote } from "../shared/notes/capture-notes.ts";
import { languageOf } from "../shared/notes/stems.ts";
import { OS } from "../shared/os.ts";
import type { CaptureAdapter } from "./adapter.ts";
import { createDraftQueue } from "./draft-queue.ts";

export type SaveMode = "inbox" | "draft";

export interface CaptureController {
  fill(text: string): void;
  submit(mode: SaveMode): Promise<void>;
  escape(): void;
  close(): void;
  settled(): Promise<void>;
  destroy(): void;
}

const SVG = "http://www.w3.org/2000/svg";

function closeIcon(): SVGSVGElement {
  const svg = document.createElementNS(SVG, "svg");
  const attributes: Record<string, string> = {
    viewBox: "0 0 24 24", width: "16", height: "16", fill: "none", stroke: "currentColor", "stroke-width": "1.5",
    "stroke-linecap": "round", "stroke-linejoin": "round", "aria-hidden": "true", focusable: "false",
  };
  for (const [name, value] of Object.entries(attributes)) svg.setAttribute(name, value);
  for (const d of ["M18 6 6 18", "m6 6 12 12"]) {
    const path = document.createElementNS(SVG, "path");
    path.setAttribute("d", d);
    svg.append(path);
  }
  return svg;
}

function element<K extends keyof HTMLElementTagNameMap>(tag: K, className: string): HTMLElementTagNameMap[K] {
  const node = document.createElement(tag);
  node.className = className;
  return node;
}

interface Modifiers {
  primary: boolean;
  control: boolean;
  option: boolean;
  shift: boolean;
}

/** ⌘ is Command on macOS and Ctrl elsewhere; Control is then the Super key. */
function modifiersOf(event: KeyboardEvent): Modifiers {
  const mac = OS === "mac";
  return {
    primary: mac ? event.metaKey : event.ctrlKey,
    control: mac ? event.ctrlKey : event.metaKey,
    option: event.altKey,
    shift: event.shiftKey,
  };
}

type EditKey = "undo" | "redo" | "selectAll" | "copy" | "cut" | "paste";

function editKeyOf(event: KeyboardEvent, keys: Modifiers): EditKey | null {
  if (!keys.primary || keys.control || keys.option) return null;
  if (event.code === "KeyZ") return keys.shift ? "redo" : "undo";
  if (keys.shift) return null;
  return ({ KeyA: "selectAll", KeyC: "copy", KeyX: "cut", KeyV: "paste" } as const)[event.code] ?? null;
}

/** One typed character: a single code point, or a key label that is one grapheme. */
const producesCharacter = (event: KeyboardEvent) => [...event.key].length === 1;

function runCommand(name: string, value?: string): boolean {
  try {
    return document.execCommand(name, false, value);
  } catch {
    return false;
  }
}

export function mountCapture(root: HTMLElement, adapter: CaptureAdapter): CaptureController {
  const card = element("div", "qm-capture");
  const field = element("textarea", "qm-capture__text");
  field.rows = 1;
  field.spellcheck = false;
  const foot = element("div", "qm-capture__foot");
  const hints = (["capture.hintSave", "capture.hintExpand", "capture.hintClose"] as const).map((key) => {
    const hint = element("span", "kd-label");
    hint.dataset.key = key;
    return hint;
  });
  const notice = element("span", "qm-capture__notice");
  notice.setAttribute("role", "status");
  const closeButton = element("button", "kd-iconbtn kd-iconbtn--sm kd-iconbtn--bare qm-capture__close");
  closeButton.type = "button";
  closeButton.append(closeIcon());
  foot.append(...hints, notice);
  card.append(field, foot, closeButton);
  root.replaceChildren(card);

  let composing = false;
  let saving = false;
  let failed = false;
  let resignPending = false;
  let lastHeight = 0;
  let destroyed = false;

  const text = (key: MessageKey) => translate(LocaleStore.getState().locale, key);
  const drafts = createDraftQueue((value) => adapter.draftSet(value), (error) => console.error("[capture] draft not kept", error));

  function measure(): void {
    if (destroyed) return;
    field.style.height = "auto";
    field.style.height = `${field.scrollHeight}px`;
    const height = Math.ceil(card.getBoundingClientRect().height);
    if (height > 0 && height !== lastHeight) {
      lastHeight = height;
      adapter.resize(height).catch(() => {});
    }
  }

  function updateThirdHint(): void {
    const hint = hints[2]!;
    const key: MessageKey = field.value === "" ? "capture.hintClose" : "capture.hintClear";
    if (hint.dataset.key !== key || hint.textContent === "") {
      hint.dataset.key = key;
      hint.textContent = text(key);
    }
  }

  function setFailed(value: boolean): void {
    failed = value;
    notice.textContent = failed ? text("capture.saveFailed") : "";
  }

  function relabel(): void {
    field.placeholder = text("capture.placeholder");
    field.setAttribute("aria-label", text("capture.label"));
    hints[0]!.textContent = text("capture.hintSave");
    hints[1]!.textContent = text("capture.hintExpand");
    hints[2]!.textContent = "";
    closeButton.setAttribute("aria-label", text("capture.close"));
    closeButton.title = text("capture.close");
    setFailed(failed);
    updateThirdHint();
    measure();
  }

  function onInput(): void {
    if (failed) setFailed(false);
    drafts.push(field.value);
    measure();
    updateThirdHint();
  }

  function fill(value: string): void {
    field.value = value;
    onInput();
  }

  async function create(dir: string, note: { stem: string; content: string }) {
    try {
      return await adapter.noteCreate({ dir, ...note });
    } catch (error) {
      // The note creation makes the Inbox itself; a refusal all the same gets the folder made and one more try.
      // So does a library folder that is not there (yet): the first capture after installing can come before
      // the main window has made it, and workspaceInfo makes the library folder too.
      const inboxMissing = dir !== "" && isBackendError(error, "not_found");
      if (!inboxMissing && !isBackendError(error, "workspace_missing")) throw error;
      await adapter.workspaceInfo();
      return adapter.noteCreate({ dir, ...note });
    }
  }

  async function submit(mode: SaveMode): Promise<void> {
    if (saving) return;
    const language = languageOf(LocaleStore.getState().locale);
    const note = mode === "draft" ? captureAsNote(field.value, language) : captureNote(field.value, language);
    if (note === null) {
      adapter.hide({}).catch(() => {});
      return;
    }
    saving = true;
    setFailed(false);
    let created: { path: string };
    try {
      created = await create(mode === "inbox" ? "Inbox" : "", note);
    } catch (error) {
      console.error("[capture] save failed", error);
      saving = false;
      setFailed(true);
      return;
    }
    saving = false;
    field.value = "";
    measure();
    updateThirdHint();
    drafts.push("");
    adapter.hide({ saved: created.path, open: mode === "draft" }).catch(() => {});
  }

  function close(): void {
    resignPending = false;
    drafts.push(field.value);
    adapter.hide({}).catch(() => {});
  }

  function escape(): void {
    if (field.value === "") {
      close();
      return;
    }
    // Cleared through the editing command, so the text can be brought back with undo.
    field.focus();
    field.select();
    if (!runCommand("delete") || field.value !== "") field.value = "";
    onInput();
  }

  async function paste(): Promise<void> {
    const pasted = await adapter.pasteText?.();
    if (!pasted) return;
    const value = pasted.replace(/\r\n?/g, "\n");
    field.focus();
    if (runCommand("insertText", value)) return;
    field.setRangeText(value, field.selectionStart, field.selectionEnd, "end");
    field.dispatchEvent(new Event("input", { bubbles: true }));
  }

  function runEditKey(key: EditKey): void {
    field.focus();
    if (key === "selectAll") {
      field.select();
      return;
    }
    if (key === "paste") {
      paste().catch((error: unknown) => console.error("[capture] edit failed", error));
      return;
    }
    if (!runCommand(key)) console.error("[capture] edit failed", new Error(`${key} is not available`));
  }

  function onKeyDown(event: KeyboardEvent): void {
    if (composing || isComposingKey(event)) return;
    const keys = modifiersOf(event);
    if (adapter.editKeys) {
      const editKey = editKeyOf(event, keys);
      if (editKey !== null) {
        event.preventDefault();
        runEditKey(editKey);
        return;
      }
    }
    if (event.key === "Escape") {
      event.preventDefault();
      escape();
      return;
    }
    if (event.key === "Enter") {
      if (event.target === closeButton) return;
      if (keys.shift || keys.option || keys.control) return;
      event.preventDefault();
      void submit(keys.primary ? "draft" : "inbox");
      return;
    }
    if (producesCharacter(event) && !keys.primary && !keys.control && event.target !== field && event.target !== closeButton) {
      field.focus();
    }
  }

  // Presses on the card outside the field keep the field's focus and selection; the close button still gets its click.
  const onPointerDown = (event: MouseEvent) => {
    if (event.target instanceof Node && field.contains(event.target)) return;
    event.preventDefault();
  };
  const onCompositionStart = () => {
    composing = true;
  };
  const onCompositionEnd = () => {
    composing = false;
    if (!resignPending) return;
    resignPending = false;
    if (!document.hasFocus()) close();
  };

  window.addEventListener("keydown", onKeyDown, true);
  field.addEventListener("input", onInput);
  field.addEventListener("compositionstart", onCompositionStart);
  field.addEventListener("compositionend", onCompositionEnd);
  card.addEventListener("mousedown", onPointerDown);
  closeButton.addEventListener("click", close);
  const removers = [
    LocaleStore.subscribe((state, previous) => {
      if (state.locale !== previous.locale) relabel();
    }),
    adapter.onShown(() => {
      resignPending = false;
      setFailed(false);
      field.focus();
      measure();
      updateThirdHint();
    }),
    adapter.onResigned(() => {
      if (composing) resignPending = true;
      else close();
    }),
  ];

  relabel();
  // The field holds the page's focus from the start, so the first keys typed once the panel has the
  // keyboard go into it rather than to a page that is still waiting for "capture-shown".
  field.focus();
  adapter.draftGet().then((draft) => {
    if (draft !== "" && field.value === "" && !destroyed) field.value = draft;
    updateThirdHint();
  }).catch((error: unknown) => {
    console.error("[capture] draft not read", error);
  }).finally(measure);

  return {
    fill,
    submit,
    escape,
    close,
    settled: () => drafts.settled(),
    destroy() {
      destroyed = true;
      window.removeEventListener("keydown", onKeyDown, true);
      field.removeEventListener("input", onInput);
      field.removeEventListener("compositionstart", onCompositionStart);
      field.removeEventListener("compositionend", onCompositionEnd);
      card.removeEventListener("mousedown", onPointerDown);
      closeButton.removeEventListener("click", close);
      for (const remove of removers) remove();
      root.replaceChildren();
    },
  };
}
