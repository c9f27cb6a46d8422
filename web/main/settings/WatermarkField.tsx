// The watermark field keeps its own text while the user types and stores it
// half a second after the last change, at once on Enter, on leaving the field
// and when the page goes; input-method composition is never cut short.
import { useEffect, useRef, useState } from "react";
import type { Backend } from "../../shared/backend/backend.ts";
import { useStore, useTranslate } from "../ground/react-hooks.ts";
import { SettingsStore, updateSettings } from "../../shared/settings/store.ts";
import { isComposingKey } from "../../shared/composing.ts";
import { pasteAsOneLine } from "../ground/line-paste.ts";
import { cleanWatermark, WATERMARK_STORE_DELAY_MS } from "./watermark.ts";

export function WatermarkField({ backend, labelledBy }: { backend: Pick<Backend, "settingsSet"> | null; labelledBy: string }) {
  const t = useTranslate();
  const stored = useStore(SettingsStore, (state) => state.settings.exportWatermark);
  const [text, setText] = useState(stored);
  const latest = useRef({ text, backend });
  latest.current = { text, backend };
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const composing = useRef(false);

  const store = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
    const { text: value, backend: chosen } = latest.current;
    if (chosen && value !== SettingsStore.getState().settings.exportWatermark) {
      void updateSettings(chosen, { exportWatermark: value });
    }
  };
  const schedule = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = setTimeout(store, WATERMARK_STORE_DELAY_MS);
  };

  // A change from elsewhere is taken over only while nothing of ours is pending.
  useEffect(() => {
    if (timer.current === null && !composing.current) setText(stored);
  }, [stored]);
  useEffect(() => () => store(), []); // eslint-disable-line react-hooks/exhaustive-deps

  return (
    <input
      className="kd-field__input kd-field__input--box kd-field__input--sm qm-settings__watermark"
      aria-labelledby={labelledBy}
      placeholder={t("export.watermarkPlaceholder")}
      spellCheck={false}
      autoComplete="off"
      value={text}
      onChange={(event) => {
        const next = composing.current ? event.target.value : cleanWatermark(event.target.value);
        latest.current.text = next;
        setText(next);
        if (!composing.current) schedule();
      }}
      onCompositionStart={() => {
        composing.current = true;
        if (timer.current !== null) clearTimeout(timer.current);
        timer.current = null;
      }}
      onCompositionEnd={(event) => {
        composing.current = false;
        const next = cleanWatermark(event.currentTarget.value);
        latest.current.text = next;
        setText(next);
        schedule();
      }}
      onKeyDown={(event) => {
        if (event.key === "Enter" && !isComposingKey(event.nativeEvent)) store();
      }}
      onPaste={pasteAsOneLine}
      onBlur={store}
    />
  );
}
