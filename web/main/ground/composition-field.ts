// A search field that shows every key at once but takes its query only from
// finished text: while an input method composes (pinyin, kana), the half-typed
// letters stay in the field and nothing is searched until the composition ends.
import { useRef, useState, type ChangeEvent, type CompositionEvent } from "react";
import { isComposingKey } from "../../shared/composing.ts";
import type { KeyEventLike } from "./keymap.ts";

export interface CompositionField {
  /** What the field shows, composing text included. */
  text: string;
  /** Sets what the field shows without taking it as a query (the caller takes it if it wants). */
  setText(text: string): void;
  /** True while a composition is open, by the field's own events or by the key's marks. */
  composing(event?: Pick<KeyEventLike, "isComposing" | "keyCode">): boolean;
  /** Spread onto the <input>. */
  inputProps: {
    value: string;
    onChange(event: ChangeEvent<HTMLInputElement>): void;
    onCompositionStart(): void;
    onCompositionEnd(event: CompositionEvent<HTMLInputElement>): void;
  };
}

/** `takeQuery` receives the field's text after each finished edit and once when a composition ends. */
export function useCompositionField(takeQuery: (text: string) => void, initial = ""): CompositionField {
  const [text, setText] = useState(initial);
  const open = useRef(false);
  const take = useRef(takeQuery);
  take.current = takeQuery;
  return {
    text,
    setText,
    composing: (event) => open.current || (event !== undefined && isComposingKey(event)),
    inputProps: {
      value: text,
      onChange: (event) => {
        setText(event.target.value);
        if (!open.current) take.current(event.target.value);
      },
      onCompositionStart: () => {
        open.current = true;
      },
      onCompositionEnd: (event) => {
        open.current = false;
        take.current(event.currentTarget.value);
      },
    },
  };
}
