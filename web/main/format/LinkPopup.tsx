// The link pop-up: one small field for a link address under the link button.
// While it is open every key belongs to it.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { useTranslate } from "../ground/react-hooks.ts";
import { claimKeyboard } from "../ground/keyboard-hold.ts";
import { isComposingKey } from "../../shared/composing.ts";
import { placePopup } from "../popup/PopupLayer.tsx";

export interface LinkPopupProps {
  x: number;
  y: number;
  initial: string;
  onDone: (value: string) => void;
  onCancel: () => void;
}

export function LinkPopup({ x, y, initial, onDone, onCancel }: LinkPopupProps) {
  const t = useTranslate();
  const box = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLInputElement>(null);
  const [value, setValue] = useState(initial);
  const [place, setPlace] = useState<{ left: number; top: number }>({ left: x, top: y });
  const composing = useRef(false);
  const settled = useRef(false);
  const latest = useRef({ onDone, onCancel });
  latest.current = { onDone, onCancel };
  const finish = (done: boolean) => {
    if (settled.current) return;
    settled.current = true;
    if (done) latest.current.onDone(field.current?.value ?? "");
    else latest.current.onCancel();
  };

  useLayoutEffect(() => {
    const node = box.current;
    if (node) {
      const rect = node.getBoundingClientRect();
      setPlace(placePopup(x, y, rect.width, rect.height, window.innerWidth, window.innerHeight));
    }
    const input = field.current;
    input?.focus({ preventScroll: true });
    input?.select();
    const claim = claimKeyboard();
    if (claim.escaped) finish(false);
    else if (claim.text !== "") setValue(claim.text);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const input = field.current;
      if (!input) return;
      // Seen before anything else, and never passed on: shortcuts do nothing while the menu is open.
      event.stopPropagation();
      if (document.activeElement !== input) input.focus({ preventScroll: true });
      if (composing.current || isComposingKey(event)) return;
      if (event.key === "Enter") {
        event.preventDefault();
        finish(true);
      } else if (event.key === "Escape") {
        event.preventDefault();
        finish(false);
      } else if ((event.ctrlKey || event.metaKey) && !["a", "c", "v", "x", "z", "y"].includes(event.key.toLowerCase())) {
        // The web view's own shortcuts (find, print…) stay shut too; editing keys keep working in the field.
        event.preventDefault();
      }
    };
    const onPress = (event: PointerEvent) => {
      if (!box.current?.contains(event.target as Node)) finish(false);
    };
    const onBlur = () => finish(false);
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("pointerdown", onPress, true);
    window.addEventListener("blur", onBlur);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("pointerdown", onPress, true);
      window.removeEventListener("blur", onBlur);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  return createPortal(
    <div className="qm-menu-layer">
      <div
        ref={box}
        className="qm-menu qm-linkmenu"
        role="dialog"
        aria-label={t("format.linkField")}
        style={{ left: place.left, top: place.top }}
        onMouseDown={(event) => {
          if (event.target !== field.current) event.preventDefault();
        }}
      >
        <input
          ref={field}
          className="kd-field__input kd-field__input--box kd-field__input--sm qm-linkmenu__field"
          aria-label={t("format.linkField")}
          placeholder={t("format.linkField")}
          spellCheck={false}
          autoCapitalize="off"
          autoCorrect="off"
          value={value}
          onChange={(event) => setValue(event.target.value)}
          onCompositionStart={() => {
            composing.current = true;
          }}
          onCompositionEnd={() => {
            composing.current = false;
          }}
        />
      </div>
    </div>,
    document.body,
  );
}
