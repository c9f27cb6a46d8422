// The settings page's rows of this feature: the version row's status and
// manual check, the automatic-check switch, and the support row.
import type { Backend } from "../../shared/backend/backend.ts";
import { useStore, useTranslate } from "../ground/react-hooks.ts";
import { SettingsStore, updateSettings } from "../../shared/settings/store.ts";
import { isSupportNoticeShown, openSupport, SupportNoticeStore } from "./support-store.ts";
import { checkForUpdate, UpdateStore, type UpdatePhase } from "./update-store.ts";

/** Which of the four status texts shows, if any. */
export function statusShown(phase: UpdatePhase): "checking" | "upToDate" | "newVersion" | "checkFailed" | null {
  switch (phase) {
    case "idle": return null;
    case "checking": return "checking";
    case "upToDate": return "upToDate";
    case "checkFailed": return "checkFailed";
    default: return "newVersion";
  }
}

export function UpdateStatusRow({ backend }: { backend: Promise<Backend> }) {
  const t = useTranslate();
  const phase = useStore(UpdateStore, (s) => s.phase);
  const version = useStore(UpdateStore, (s) => s.version);
  const shown = statusShown(phase);
  // The four texts share one place, so the row does not jump as they change.
  const texts = [
    ["checking", t("update.checking")],
    ["upToDate", t("update.upToDate")],
    ["newVersion", t("update.newVersion", { version: version ?? "" })],
    ["checkFailed", t("update.checkFailed")],
  ] as const;
  return (
    <div className="qm-update-row">
      <span className="qm-update-row__status" role="status">
        {texts.map(([key, text]) => (
          <span
            key={key}
            className="qm-update-row__text"
            data-status={key}
            data-shown={shown === key ? "" : undefined}
            aria-hidden={shown === key ? undefined : true}
          >
            {text}
          </span>
        ))}
      </span>
      <button
        type="button"
        className="kd-btn kd-btn--sm"
        disabled={phase === "checking" || phase === "downloading" || phase === "installed"}
        onClick={() => void backend.then((chosen) => checkForUpdate(chosen, true))}
      >
        {t("update.check")}
      </button>
    </div>
  );
}

export function AutoCheckSwitch({ backend }: { backend: Promise<Backend> }) {
  const t = useTranslate();
  const on = useStore(SettingsStore, (s) => s.settings.checkUpdates);
  return (
    <button
      type="button"
      role="switch"
      className="kd-switch"
      aria-checked={on}
      aria-label={t("update.auto")}
      onClick={() => void backend.then((chosen) => updateSettings(chosen, { checkUpdates: !on }))}
    />
  );
}

export function SupportRow({ backend }: { backend: Promise<Backend> }) {
  const t = useTranslate();
  return (
    <div className="qm-support-row">
      <span className="qm-support-row__name">{t("support.row")}</span>
      <button type="button" className="kd-btn kd-btn--sm" onClick={() => void backend.then(openSupport)}>
        {t("support.support")}
      </button>
    </div>
  );
}

/** For the settings page's data-notice: a notice floats over it. */
export function useNoticeShowing(): boolean {
  const update = useStore(UpdateStore, (s) => s.configured && s.notice);
  const support = useStore(SupportNoticeStore, isSupportNoticeShown);
  return update || support;
}
