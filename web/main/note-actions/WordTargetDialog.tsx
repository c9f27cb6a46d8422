// The word-target dialog: one field for how many words the note should reach.
import { useLayoutEffect, useRef, useState, type FormEvent } from "react";
import { createPortal } from "react-dom";
import { useTranslate } from "../ground/react-hooks.ts";
import { parseWordTarget } from "../../shared/text/count.ts";
import { useDialogKeys } from "../ground/dialog-keys.ts";
import { claimKeyboard } from "../ground/keyboard-hold.ts";
import "./note-actions.css";

export interface WordTargetDialogProps {
  open: boolean;
  current: number | null;
  onCancel: () => void;
  onDone: (target: number | null) => void;
}

function Dialog({ current, onCancel, onDone }: Omit<WordTargetDialogProps, "open">) {
  const t = useTranslate();
  const form = useRef<HTMLFormElement>(null);
  const field = useRef<HTMLInputElement>(null);
  const primary = useRef<HTMLButtonElement>(null);
  const [value, setValue] = useState(current === null ? "" : String(current));
  const [invalid, setInvalid] = useState(false);
  const acted = useRef(false);
  const once = (act: () => void) => {
    if (acted.current) return;
    acted.current = true;
    act();
  };
  const cancel = () => once(onCancel);

  useLayoutEffect(() => {
    const remembered = document.activeElement as HTMLElement | null;
    const input = field.current;
    input?.focus({ preventScroll: true });
    if (document.activeElement !== input) form.current?.focus({ preventScroll: true });
    const claim = claimKeyboard();
    if (claim.escaped) cancel();
    else if (claim.text !== "") setValue(claim.text);
    else input?.select();
    const back = claim.prev ?? (remembered !== document.body ? remembered : null);
    return () => {
      if (back && back.isConnected) back.focus({ preventScroll: true });
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  useDialogKeys(true, form, cancel, primary);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    const parsed = parseWordTarget(value);
    if (parsed === "invalid") {
      setInvalid(true);
      field.current?.focus();
      return;
    }
    once(() => onDone(parsed));
  };

  return (
    <div className="kd-scrim qm-target-scrim" onMouseDown={(event) => { if (event.target === event.currentTarget) cancel(); }}>
      <form
        ref={form}
        className="kd-dialog qm-target"
        role="dialog"
        aria-modal="true"
        aria-labelledby="qm-target-title"
        aria-describedby="qm-target-text"
        tabIndex={-1}
        noValidate
        onSubmit={submit}
      >
        <h2 id="qm-target-title" className="qm-target__title">{t("target.title")}</h2>
        <p id="qm-target-text" className="qm-target__text">{t("target.text")}</p>
        <label className={invalid ? "kd-field kd-field--invalid" : "kd-field"}>
          <span className="kd-label">{t("target.field")}</span>
          <input
            ref={field}
            className="kd-field__input kd-field__input--box"
            inputMode="numeric"
            autoComplete="off"
            spellCheck={false}
            aria-invalid={invalid || undefined}
            value={value}
            onChange={(event) => {
              setValue(event.target.value);
              setInvalid(false);
            }}
          />
        </label>
        <div className="qm-target__buttons">
          <button type="button" className="kd-btn" onClick={cancel}>{t("target.cancel")}</button>
          <button ref={primary} type="submit" className="kd-btn kd-btn--primary">{t("target.done")}</button>
        </div>
      </form>
    </div>
  );
}

export function WordTargetDialog({ open, ...rest }: WordTargetDialogProps) {
  return open ? createPortal(<Dialog {...rest} />, document.body) : null;
}
