// Renaming a row in place: Enter or leaving the field renames, Escape keeps the name.
import { useLayoutEffect, useRef, type KeyboardEvent } from "react";
import { isComposingKey } from "../../shared/composing.ts";
import { useTranslate } from "../ground/react-hooks.ts";
import { RenameStore, setRenaming } from "./sidebar-stores.ts";

export function RenameField({ path, initial, onCommit }: { path: string; initial: string; onCommit: (text: string) => void }) {
  const t = useTranslate();
  const field = useRef<HTMLInputElement>(null);
  const done = useRef(false);
  useLayoutEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, []);
  const finish = (commit: boolean) => {
    if (done.current) return;
    done.current = true;
    if (RenameStore.getState().path === path) setRenaming(null);
    const text = (field.current?.value ?? "").trim();
    if (commit && text !== "" && text !== initial.trim()) onCommit(text);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    event.stopPropagation();
    if (isComposingKey(event.nativeEvent)) return;
    if (event.key === "Enter") {
      event.preventDefault();
      finish(true);
    } else if (event.key === "Escape") {
      event.preventDefault();
      finish(false);
    }
  };
  return (
    <input
      ref={field}
      className="qm-row__rename"
      aria-label={t("tree.nameAria")}
      spellCheck={false}
      defaultValue={initial}
      onKeyDown={onKeyDown}
      onBlur={() => finish(true)}
    />
  );
}
