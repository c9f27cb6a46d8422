// The settings page: six sections of rows, each row changing one setting
// through updateSettings (applied at once, rolled back on a refusal).
import { motion } from "motion/react";
import { useEffect, useId, useRef, useState, type ReactNode } from "react";
import type { Backend } from "../../shared/backend/backend.ts";
import { loadBackend } from "../../shared/backend/index.ts";
import { useReducedMotion, useStore, useTranslate } from "../ground/react-hooks.ts";
import { reveal } from "../../shared/design/motion.ts";
import { type MessageKey } from "../../shared/i18n/translate.ts";
import { DEFAULT_SETTINGS } from "../../shared/settings/defaults.ts";
import { SettingsStore, updateSettings } from "../../shared/settings/store.ts";
import type { Settings } from "../../shared/backend/records.ts";
import { runAction } from "../ground/actions.ts";
import { Segmented, type SegmentedOption } from "../ground/Segmented.tsx";
import { showOnboarding } from "../onboarding/onboarding-store.ts";
import { useHotkeyRefusal } from "../ground/hotkey-status.ts";
import { AutoCheckSwitch, SupportRow, UpdateStatusRow, useNoticeShowing } from "../updates/UpdateRows.tsx";
import { SupportNoticeStore } from "../updates/support-store.ts";
import { UpdateStore } from "../updates/update-store.ts";
import { HotkeyField } from "./HotkeyField.tsx";
import { useLoginItem } from "./login-item.ts";
import { WatermarkField } from "./WatermarkField.tsx";
import "./settings.css";

/** The version the About row names, the same as the configuration's. */
export const SETTINGS_VERSION = "0.7.0";

function useResolved(backend: Promise<Backend>): Backend | null {
  const [chosen, setChosen] = useState<Backend | null>(null);
  useEffect(() => {
    let live = true;
    backend.then((value) => {
      if (live) setChosen(value);
    }, (error: unknown) => console.error("[settings] backend", error));
    return () => {
      live = false;
    };
  }, [backend]);
  return chosen;
}

function Row({ name, hint, control, nameId }: { name: ReactNode; hint?: ReactNode; control?: ReactNode; nameId?: string }) {
  const hintId = useId();
  return (
    <div className="qm-settings__row">
      <div className="qm-settings__text">
        <span id={nameId} className="qm-settings__name">{name}</span>
        {hint !== undefined && <span id={hintId} className="qm-settings__hint">{hint}</span>}
      </div>
      {control !== undefined && <div className="qm-settings__control">{control}</div>}
    </div>
  );
}

function Section({ index, title, children }: { index: number; title: string; children: ReactNode }) {
  const reduce = useReducedMotion();
  const id = useId();
  return (
    <motion.section className="qm-settings__section" aria-labelledby={id} {...reveal("rise", index, reduce)}>
      <h2 id={id} className="kd-label qm-settings__label">{title}</h2>
      {children}
    </motion.section>
  );
}

/** A notice beside a control: always laid out, made invisible when not shown, so rows never jump. */
function Quiet({ shown, children, className }: { shown: boolean; children: ReactNode; className?: string }) {
  return (
    <span
      className={["qm-settings__notice", className].filter(Boolean).join(" ")}
      data-quiet={shown ? undefined : ""}
      aria-hidden={shown ? undefined : true}
    >
      {children}
    </span>
  );
}

function Switch({ on, label, disabled, onToggle }: { on: boolean; label: string; disabled?: boolean; onToggle: () => void }) {
  return (
    <button type="button" role="switch" className="kd-switch" aria-checked={on} aria-label={label} disabled={disabled} onClick={onToggle} />
  );
}

function CaptureRow({ backend }: { backend: Backend | null }) {
  const t = useTranslate();
  const hotkey = useStore(SettingsStore, (state) => state.settings.captureHotkey);
  const [reserved, setReserved] = useState(false);
  const field = useRef<HTMLInputElement | null>(null);
  const nameId = useId();
  const hintId = useId();
  const refusal = useHotkeyRefusal();
  const restorable = hotkey !== DEFAULT_SETTINGS.captureHotkey;
  const set = (value: string) => {
    if (backend) void updateSettings(backend, { captureHotkey: value });
  };
  return (
    <Row
      nameId={nameId}
      name={t("settings.shortcut")}
      // A shortcut the desktop did not let us have says so where the advice was.
      hint={refusal === null ? t("settings.shortcutHint") : (
        <span id={hintId} className="qm-settings__hint--invalid" role="status">{t(`hotkey.${refusal}`)}</span>
      )}
      control={(
        <>
          <span className="qm-settings__place">
            <Quiet shown={reserved} className="qm-settings__notice--invalid">{t("hotkey.reserved")}</Quiet>
            <button
              type="button"
              className="kd-link qm-settings__restore"
              data-quiet={!reserved && restorable ? undefined : ""}
              aria-hidden={!reserved && restorable ? undefined : true}
              tabIndex={!reserved && restorable ? 0 : -1}
              onClick={() => {
                field.current?.focus();
                set(DEFAULT_SETTINGS.captureHotkey);
              }}
            >
              {t("hotkey.restore")}
            </button>
          </span>
          <HotkeyField
            value={hotkey}
            labelledBy={nameId}
            inactive={refusal !== null}
            describedBy={refusal === null ? undefined : hintId}
            fieldRef={(element) => {
              field.current = element;
            }}
            onChange={set}
            onNotice={(notice) => setReserved(notice === "reserved")}
          />
        </>
      )}
    />
  );
}

function LoginRow({ backend }: { backend: Backend | null }) {
  const t = useTranslate();
  const login = useLoginItem(backend);
  return (
    <Row
      name={t("settings.launchAtLogin")}
      control={(
        <>
          <Quiet shown={login.failed}>{t("settings.loginFailed")}</Quiet>
          <Switch on={login.enabled === true} label={t("settings.launchAtLogin")} disabled={login.enabled === null} onToggle={login.toggle} />
        </>
      )}
    />
  );
}

export function SettingsPage({ backend = loadBackend() }: { backend?: Promise<Backend> }) {
  const t = useTranslate();
  const reduce = useReducedMotion();
  const chosen = useResolved(backend);
  const settings = useStore(SettingsStore, (state) => state.settings);
  const updater = useStore(UpdateStore, (state) => state.configured);
  const support = useStore(SupportNoticeStore, (state) => state.configured);
  const notice = useNoticeShowing();
  const titleId = useId();
  const watermarkId = useId();
  const change = (partial: Partial<Settings>) => {
    if (chosen) void updateSettings(chosen, partial);
  };
  const appearanceRows: { key: "theme" | "language" | "motion"; name: MessageKey; options: SegmentedOption<string>[] }[] = [
    {
      key: "theme",
      name: "settings.theme",
      options: [
        { value: "system", label: t("settings.auto") },
        { value: "light", label: t("settings.themeLight") },
        { value: "dark", label: t("settings.themeDark") },
      ],
    },
    {
      key: "language",
      name: "settings.language",
      // Each language names itself, in its own language.
      options: [
        { value: "system", label: t("settings.auto") },
        { value: "en", label: "English", lang: "en" },
        { value: "zh-Hans", label: "简体中文", lang: "zh-Hans" },
      ],
    },
    {
      key: "motion",
      name: "settings.motion",
      options: [
        { value: "system", label: t("settings.auto") },
        { value: "on", label: t("settings.on") },
        { value: "off", label: t("settings.off") },
      ],
    },
  ];

  return (
    <div className="qm-page qm-settings" data-notice={notice ? "" : undefined}>
      <article className="qm-settings__article" aria-labelledby={titleId}>
        <motion.header className="qm-settings__header" {...reveal("rise", 0, reduce)}>
          <h1 id={titleId} className="kd-label qm-settings__title">{t("settings.title")}</h1>
        </motion.header>
        <div className="qm-settings__list">
          <Section index={1} title={t("settings.appearance")}>
            {appearanceRows.map(({ key, name, options }) => (
              <Row
                key={key}
                name={t(name)}
                control={<Segmented label={t(name)} value={settings[key]} onChange={(value) => change({ [key]: value })} options={options} />}
              />
            ))}
          </Section>
          <Section index={2} title={t("settings.capture")}>
            <CaptureRow backend={chosen} />
          </Section>
          <Section index={3} title={t("settings.general")}>
            <LoginRow backend={chosen} />
            <Row
              name={t("settings.confirmDelete")}
              control={(
                <Switch
                  on={settings.confirmPermanentDelete}
                  label={t("settings.confirmDelete")}
                  onToggle={() => change({ confirmPermanentDelete: !settings.confirmPermanentDelete })}
                />
              )}
            />
          </Section>
          <Section index={4} title={t("settings.export")}>
            <Row nameId={watermarkId} name={t("settings.watermark")} control={<WatermarkField backend={chosen} labelledBy={watermarkId} />} />
          </Section>
          <Section index={5} title={t("settings.data")}>
            <Row
              name={t("settings.allNotes")}
              control={<button type="button" className="kd-btn kd-btn--sm" onClick={() => runAction("library.exportAll")}>{t("settings.exportAll")}</button>}
            />
          </Section>
          <Section index={6} title={t("settings.about")}>
            <Row
              name={<span className="qm-settings__version">{t("settings.version", { version: SETTINGS_VERSION })}</span>}
              hint={t("settings.tagline")}
              control={updater ? <UpdateStatusRow backend={backend} /> : undefined}
            />
            <Row
              name={t("settings.license")}
              hint={t("settings.licenseHint")}
              control={<button type="button" className="kd-btn kd-btn--sm" onClick={() => runAction("help.notices")}>{t("settings.notices")}</button>}
            />
            {updater && <Row name={t("update.auto")} control={<AutoCheckSwitch backend={backend} />} />}
            <Row
              name={t("settings.tutorial")}
              control={<button type="button" className="kd-btn kd-btn--sm" onClick={() => showOnboarding(true)}>{t("settings.watchAgain")}</button>}
            />
            {support && <SupportRow backend={backend} />}
          </Section>
        </div>
      </article>
    </div>
  );
}
