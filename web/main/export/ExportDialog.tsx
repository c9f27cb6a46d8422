// The export dialog: a format, for pictures a watermark line, then Export. The
// note page renders it and registers it as the note's export opener.
import { AnimatePresence, motion, useIsPresent } from "motion/react";
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import type { Progress } from "../../shared/backend/records.ts";
import { useReducedMotion, useStore, useTranslate } from "../ground/react-hooks.ts";
import { MOTION } from "../../shared/design/motion.ts";
import { SettingsStore, updateSettings } from "../../shared/settings/store.ts";
import { useDialogKeys } from "../ground/dialog-keys.ts";
import { setExportOpener } from "../ground/export-opener.ts";
import { claimKeyboard } from "../ground/keyboard-hold.ts";
import { pasteAsOneLine, withoutControls } from "../ground/line-paste.ts";
import { isComposingKey } from "../../shared/composing.ts";
import { Segmented } from "../ground/Segmented.tsx";
import { ExportDialogStore, lastExportFormat, rememberExportFormat } from "./export-dialog-store.ts";
import type { ExportFormat } from "./export-html.ts";
import { runExport, type ExportBackend } from "./run-export.ts";
import "./export.css";

export type ExportDialogBackend = ExportBackend & Parameters<typeof updateSettings>[0];

/** The counter appears only when the export takes this long. */
export const PROGRESS_DELAY_MS = 400;

const FORMATS: readonly ExportFormat[] = ["pdf", "cards", "long"];


function Dialog({ backend }: { backend: ExportDialogBackend }) {
  const t = useTranslate();
  const reduce = useReducedMotion();
  const present = useIsPresent();
  const dialog = useRef<HTMLDivElement>(null);
  const primary = useRef<HTMLButtonElement>(null);
  const [format, setFormat] = useState<ExportFormat>(lastExportFormat);
  const [watermark, setWatermark] = useState(() => SettingsStore.getState().settings.exportWatermark);
  const [running, setRunning] = useState(false);
  const [progress, setProgress] = useState<Progress | null>(null);
  const [showProgress, setShowProgress] = useState(false);
  const alive = useRef(true);
  const png = format !== "pdf";

  useLayoutEffect(() => {
    alive.current = true;
    const remembered = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const selected = dialog.current?.querySelector<HTMLElement>("[role=radio][tabindex='0']");
    selected?.focus({ preventScroll: true });
    if (!dialog.current?.contains(document.activeElement)) dialog.current?.focus({ preventScroll: true });
    const claim = claimKeyboard();
    const back = claim.prev ?? (remembered !== document.body ? remembered : null);
    if (claim.escaped) ExportDialogStore.getState().hide();
    return () => {
      alive.current = false;
      if (back && back.isConnected && back !== document.body) back.focus({ preventScroll: true });
    };
  }, []);

  useEffect(() => {
    if (!running) return;
    const timer = setTimeout(() => setShowProgress(true), PROGRESS_DELAY_MS);
    return () => clearTimeout(timer);
  }, [running]);

  const cancel = () => {
    if (!running) ExportDialogStore.getState().hide();
  };

  const run = async () => {
    const source = ExportDialogStore.getState().source;
    if (running || !source) return;
    rememberExportFormat(format);
    if (png && watermark !== SettingsStore.getState().settings.exportWatermark) {
      void updateSettings(backend, { exportWatermark: watermark });
    }
    dialog.current?.focus({ preventScroll: true });
    setRunning(true);
    setProgress(null);
    setShowProgress(false);
    const outcome = await runExport(backend, format, png ? watermark : "", source, (next) => {
      if (alive.current) setProgress(next);
    });
    if (outcome === "cancelled") {
      if (!alive.current) return;
      setRunning(false);
      setShowProgress(false);
      return;
    }
    ExportDialogStore.getState().hide();
  };

  useDialogKeys(true, dialog, cancel, primary);

  const counter = running && showProgress && progress !== null && (progress.total ?? 0) > 1;
  const transition = { duration: MOTION.duration.fast, ease: MOTION.ease.expo };
  return (
    <motion.div
      className="kd-scrim qm-export-layer"
      data-leaving={present ? undefined : ""}
      aria-hidden={present ? undefined : true}
      initial={reduce ? false : { opacity: 0 }}
      animate={{ opacity: 1 }}
      exit={reduce ? { opacity: 0, transition: { duration: 0 } } : { opacity: 0, transition }}
      transition={transition}
    >
      <motion.div
        ref={dialog}
        className="kd-dialog qm-export"
        role="dialog"
        aria-modal="true"
        aria-labelledby="qm-export-title"
        aria-busy={running || undefined}
        tabIndex={-1}
        initial={reduce ? false : { opacity: 0, filter: `blur(${MOTION.blur}px)` }}
        animate={{ opacity: 1, filter: "blur(0px)", transitionEnd: { filter: "none" } }}
        exit={reduce ? { opacity: 0, transition: { duration: 0 } } : { opacity: 0, transition }}
        transition={transition}
      >
        <h2 id="qm-export-title" className="kd-dialog__title">{t("export.title")}</h2>
        <Segmented
          value={format}
          label={t("export.format")}
          options={FORMATS.map((value) => ({ value, label: t(`export.${value}`) }))}
          onChange={(next) => {
            if (!running) setFormat(next);
          }}
        />
        <div className="qm-export__field" data-hidden={png ? undefined : ""} aria-hidden={png ? undefined : true} hidden={!png}>
          <label className="kd-label" htmlFor="qm-export-watermark">{t("export.watermark")}</label>
          <input
            id="qm-export-watermark"
            className="kd-field__input kd-field__input--box"
            maxLength={80}
            spellCheck={false}
            autoComplete="off"
            placeholder={t("export.watermarkPlaceholder")}
            value={watermark}
            disabled={!png || running}
            tabIndex={png ? undefined : -1}
            // U+0000–U+001F and U+007F–U+009F: a line break never reaches the picture.
            onChange={(event) => setWatermark(withoutControls(event.target.value))}
            onPaste={pasteAsOneLine}
            onKeyDown={(event) => {
              if (event.key !== "Enter" || isComposingKey(event.nativeEvent)) return;
              event.preventDefault();
              void run();
            }}
          />
        </div>
        <div className="kd-dialog__actions">
          <p className="qm-export__progress" aria-label={t("export.progress")} hidden={!counter}>
            {counter ? `${progress!.done} / ${progress!.total}` : ""}
          </p>
          <button type="button" className="kd-btn kd-btn--sm" disabled={running} onClick={cancel}>{t("export.cancel")}</button>
          <button ref={primary} type="button" className="kd-btn kd-btn--sm kd-btn--solid" disabled={running} onClick={() => void run()}>
            {t("export.run")}
          </button>
        </div>
      </motion.div>
    </motion.div>
  );
}

/** The dialog while the store is open on this page's behalf, and the note's export opener while this is mounted. */
export function ExportDialog({ backend }: { backend: ExportDialogBackend }) {
  const [owner] = useState(() => Symbol("export dialog"));
  const open = useStore(ExportDialogStore, (state) => state.open && state.owner === owner);
  useEffect(() => {
    const remove = setExportOpener((source) => ExportDialogStore.getState().show(source, owner));
    return () => {
      remove();
      ExportDialogStore.getState().hide(owner);
    };
  }, [owner]);
  return createPortal(<AnimatePresence>{open ? <Dialog key="export" backend={backend} /> : null}</AnimatePresence>, document.body);
}
