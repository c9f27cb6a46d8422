// The capture shortcut recorder: a read-only field that, while recording, reads
// key presses through the shared shortcut grammar, so whatever it stores the
// native side accepts too.
import { Circle } from "lucide-react";
import { useState, type KeyboardEvent, type PointerEvent } from "react";
import { useTranslate } from "../ground/react-hooks.ts";
import { hotkeyLabel, recordHotkey } from "../../shared/settings/hotkey.ts";
import { isComposingKey } from "../../shared/composing.ts";

export interface HotkeyFieldProps {
  value: string;
  onChange: (hotkey: string) => void;
  onNotice: (notice: "reserved" | null) => void;
  onRecording?: (recording: boolean) => void;
  /** The stored shortcut does not work: shown invalid while not recording. */
  inactive?: boolean;
  id?: string;
  labelledBy?: string;
  describedBy?: string;
  fieldRef?: (element: HTMLInputElement | null) => void;
}

export function HotkeyField({ value, onChange, onNotice, onRecording, inactive = false, id, labelledBy, describedBy, fieldRef }: HotkeyFieldProps) {
  const t = useTranslate();
  const [recording, setRecording] = useState(false);
  const [held, setHeld] = useState("");
  const [reserved, setReserved] = useState(false);
  const [input, setInput] = useState<HTMLInputElement | null>(null);

  const markReserved = (on: boolean) => {
    setReserved(on);
    onNotice(on ? "reserved" : null);
  };
  const stop = () => {
    setRecording(false);
    setHeld("");
    if (reserved) markReserved(false);
    onRecording?.(false);
  };
  const start = () => {
    input?.focus({ preventScroll: true });
    setRecording(true);
    setHeld("");
    onRecording?.(true);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (!recording) return;
    const native = event.nativeEvent;
    if (isComposingKey(native)) return;
    // Tab keeps moving the focus (and losing it ends recording).
    if (event.key === "Tab" && !event.metaKey && !event.ctrlKey && !event.altKey) return;
    event.preventDefault();
    event.stopPropagation();
    const result = recordHotkey(native);
    switch (result.kind) {
      case "ignore":
        return;
      case "held":
        setHeld(result.label);
        return;
      case "reserved":
        setHeld("");
        markReserved(true);
        return;
      case "cancel":
        stop();
        return;
      case "set":
        stop();
        onChange(result.hotkey);
    }
  };
  const onKeyUp = (event: KeyboardEvent<HTMLInputElement>) => {
    if (recording && !event.ctrlKey && !event.altKey && !event.shiftKey && !event.metaKey) setHeld("");
  };
  const invalid = reserved || (inactive && !recording);
  // The record button never takes the focus: the field keeps it while recording.
  const keepFocus = (event: PointerEvent | React.MouseEvent) => event.preventDefault();

  return (
    <span className="qm-hotkey-wrap">
      <input
        ref={(element) => {
          setInput(element);
          fieldRef?.(element);
        }}
        id={id}
        readOnly
        className={invalid ? "kd-field kd-field__input kd-field__input--box kd-field__input--sm qm-hotkey kd-field--invalid" : "kd-field kd-field__input kd-field__input--box kd-field__input--sm qm-hotkey"}
        data-recording={recording ? "" : undefined}
        aria-invalid={invalid || undefined}
        aria-labelledby={labelledBy}
        aria-describedby={describedBy}
        placeholder={recording ? t("hotkey.recording") : undefined}
        value={recording ? held : hotkeyLabel(value)}
        onKeyDown={onKeyDown}
        onKeyUp={onKeyUp}
        // A click on the field is the obvious way in, not only the small button.
        onClick={() => {
          if (!recording) start();
        }}
        onBlur={() => {
          if (recording) stop();
        }}
      />
      <button
        type="button"
        className="qm-hotkey__record"
        title={t("hotkey.record")}
        aria-label={t("hotkey.record")}
        tabIndex={-1}
        onPointerDown={keepFocus}
        onMouseDown={keepFocus}
        onClick={start}
      >
        <Circle aria-hidden="true" size={10} />
      </button>
    </span>
  );
}
