// The find bar: a small floating field at the top right of the main area with
// the hit counter and the previous, next and close buttons.
import type { Editor } from "@tiptap/core";
import { ChevronDown, ChevronUp, X } from "lucide-react";
import { useEffect, useReducer, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from "react";
import { createPortal } from "react-dom";
import { useStore, useTranslate } from "../ground/react-hooks.ts";
import { IconButton } from "../ground/IconButton.tsx";
import { claimKeyboard } from "../ground/keyboard-hold.ts";
import { isComposingKey } from "../../shared/composing.ts";
import { keyLabel } from "../ground/keymap.ts";
import { TOOLTIP_ATTRIBUTE } from "../ground/tooltip.ts";
import { closeFind, findState, revealCurrent, setFindQuery, stepFind } from "./find-plugin.ts";
import { FindStore, hideFind, setFindText } from "./find-store.ts";
import "./find.css";

function hostOf(anchor: Element | null): Element {
  return anchor?.closest(".qm-main") ?? document.querySelector(".qm-main") ?? document.body;
}

/** What the counter shows of the editor's find state. */
function counterOf(editor: Editor): string {
  if (editor.isDestroyed) return "";
  const { hits, current } = findState(editor.state);
  return `${current} ${hits.length}`;
}

/** Re-renders after a transaction that moved the counter, so it follows edits; other keys pass it by. */
function useEditorTicks(editor: Editor): void {
  const [, tick] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    // Unknown until the first transaction: the bar may have drawn an older state than this one.
    let shown: string | null = null;
    const follow = () => {
      const now = counterOf(editor);
      if (now === shown) return;
      shown = now;
      tick();
    };
    editor.on("transaction", follow);
    return () => {
      editor.off("transaction", follow);
    };
  }, [editor]);
}

function Bar({ editor }: { editor: Editor }) {
  const t = useTranslate();
  const query = useStore(FindStore, (state) => state.query);
  const focusTick = useStore(FindStore, (state) => state.focusTick);
  const field = useRef<HTMLInputElement>(null);
  const composing = useRef(false);
  useEditorTicks(editor);

  const apply = (text: string) => {
    if (editor.isDestroyed) return;
    setFindQuery(editor.view, text);
    revealCurrent(editor.view);
  };
  // The hit is selected before the bar goes: closing from anywhere clears the query.
  const close = () => {
    if (!editor.isDestroyed) closeFind(editor.view, true);
    hideFind();
  };

  // Every show focuses the field; keys typed while it opened are handed over.
  useEffect(() => {
    const input = field.current;
    input?.focus({ preventScroll: true });
    input?.select();
    const claim = claimKeyboard();
    if (claim.escaped) {
      close();
      return;
    }
    let text = FindStore.getState().query;
    if (claim.text !== "") {
      text = claim.text;
      setFindText(text);
    }
    apply(text);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [focusTick]);

  const onKeyDown = (event: ReactKeyboardEvent<HTMLInputElement>) => {
    if (composing.current || isComposingKey(event.nativeEvent)) return;
    if (event.key === "Enter") {
      event.preventDefault();
      event.stopPropagation();
      if (!editor.isDestroyed) stepFind(editor.view, event.shiftKey ? -1 : 1);
    } else if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      close();
    }
  };

  const { hits, current } = editor.isDestroyed ? { hits: [], current: -1 } : findState(editor.state);
  const count = query === "" ? "" : hits.length === 0 ? "0 / 0" : `${current + 1} / ${hits.length}`;
  const none = hits.length === 0;
  return (
    <div
      className="qm-find"
      role="search"
      aria-label={t("find.label")}
      onMouseDown={(event) => {
        if (event.target !== field.current) event.preventDefault();
      }}
    >
      <input
        ref={field}
        className="kd-field__input kd-field__input--box kd-field__input--sm kd-field__input--pill qm-find__input"
        placeholder={t("find.placeholder")}
        aria-label={t("find.label")}
        spellCheck={false}
        autoCapitalize="off"
        autoCorrect="off"
        value={query}
        onChange={(event) => {
          setFindText(event.target.value);
          if (!composing.current) apply(event.target.value);
        }}
        onCompositionStart={() => {
          composing.current = true;
        }}
        onCompositionEnd={(event) => {
          composing.current = false;
          setFindText(event.currentTarget.value);
          apply(event.currentTarget.value);
        }}
        onKeyDown={onKeyDown}
      />
      <span className="qm-find__count" aria-live="polite">{count}</span>
      <IconButton icon={ChevronUp} bare label={t("find.prev")} action="find.prev" disabled={none}
        onClick={() => !editor.isDestroyed && stepFind(editor.view, -1)} />
      <IconButton icon={ChevronDown} bare label={t("find.next")} action="find.next" disabled={none}
        onClick={() => !editor.isDestroyed && stepFind(editor.view, 1)} />
      <IconButton icon={X} bare label={t("find.close")} {...{ [TOOLTIP_ATTRIBUTE]: `${t("find.close")}  ${keyLabel("Escape")}` }} onClick={close} />
    </div>
  );
}

/** Rendered by the note page; shown while `open` and the editor exists. */
export function FindBar({ editor, open, anchor }: { editor: Editor | null; open: boolean; anchor: Element | null }) {
  const [host, setHost] = useState<Element | null>(null);
  useEffect(() => setHost(hostOf(anchor)), [anchor]);
  if (!open || !editor || editor.isDestroyed || !host) return null;
  return createPortal(<Bar editor={editor} />, host);
}
