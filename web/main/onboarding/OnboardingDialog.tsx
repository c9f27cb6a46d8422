// The first-start tour: three pages over the library, each an illustration, a
// title and two lines of text. It creates nothing; closing it the first time
// marks the setting (the store decides).
import { Bold, Heading1, Italic, List, Quote } from "lucide-react";
import { motion } from "motion/react";
import { useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { MOTION, useReducedMotion } from "../../shared/design/motion.ts";
import { useTranslate } from "../../shared/i18n/translate.ts";
import { hotkeyKeycaps, hotkeyLabelSpaced } from "../../shared/settings/hotkey.ts";
import { useDialogKeys } from "../ground/dialog-keys.ts";
import { claimKeyboard } from "../ground/keyboard-hold.ts";
import "./onboarding.css";

export const ONBOARDING_PAGES = ["write", "capture", "flow"] as const;
export type OnboardingPage = (typeof ONBOARDING_PAGES)[number];

export interface OnboardingDialogProps {
  open: boolean;
  /** The capture shortcut; null when it does not work. */
  hotkey: string | null;
  onClose: () => void;
}

function WriteArt() {
  const t = useTranslate();
  const tools = [Heading1, Bold, Italic, List, Quote];
  return (
    <div className="qm-onb__art qm-onb__art--write" aria-hidden="true">
      <div className="qm-onb__bar">
        {tools.map((Icon, index) => (
          <span key={index} className="qm-onb__tool" data-pressed={index === 1 ? "" : undefined}><Icon size={12} /></span>
        ))}
      </div>
      <div className="qm-onb__paper">
        <div className="qm-onb__sample-title">{t("onboarding.sample.title")}</div>
        <div className="qm-onb__line">
          {t("onboarding.sample.lead")}<strong>{t("onboarding.sample.bold")}</strong><span className="qm-onb__caret" />
        </div>
        <div className="qm-onb__rule" />
        <div className="qm-onb__rule qm-onb__rule--short" />
      </div>
    </div>
  );
}

function CaptureArt({ hotkey }: { hotkey: string | null }) {
  const t = useTranslate();
  return (
    <div className="qm-onb__art qm-onb__art--capture" aria-hidden="true">
      <div className="qm-onb__window" />
      <div className="qm-onb__window qm-onb__window--back" />
      <div className="qm-onb__panel">
        <div className="qm-onb__line">{t("onboarding.sample.capture")}<span className="qm-onb__caret" /></div>
        <div className="qm-onb__hint">{t("capture.hintSave")}</div>
      </div>
      <div className="qm-onb__keys">
        {(hotkey === null ? [] : hotkeyKeycaps(hotkey)).map((cap, index) => <kbd key={index} className="qm-onb__key">{cap}</kbd>)}
      </div>
    </div>
  );
}

function FlowArt() {
  const t = useTranslate();
  return (
    <div className="qm-onb__art qm-onb__art--flow" aria-hidden="true">
      <div className="qm-onb__doc">
        <div className="qm-onb__sample-title">{t("onboarding.sample.doc")}</div>
        <div className="qm-onb__rule" />
        <div className="qm-onb__drop" />
        <div className="qm-onb__rule qm-onb__rule--short" />
      </div>
      <div className="qm-onb__column">
        <div className="kd-label">{t("capture.title")}</div>
        <div className="qm-onb__card qm-onb__card--placeholder">{t("onboarding.sample.capture")}</div>
        <div className="qm-onb__card">{t("onboarding.sample.card")}</div>
        <div className="qm-onb__card qm-onb__card--moving">{t("onboarding.sample.capture")}</div>
      </div>
    </div>
  );
}

function Dialog({ hotkey, onClose }: Omit<OnboardingDialogProps, "open">) {
  const t = useTranslate();
  const reduce = useReducedMotion();
  const [index, setIndex] = useState(0);
  const dialog = useRef<HTMLDivElement>(null);
  const primary = useRef<HTMLButtonElement>(null);
  const closed = useRef(false);
  const close = () => {
    if (closed.current) return;
    closed.current = true;
    onClose();
  };
  const page = ONBOARDING_PAGES[index]!;

  useLayoutEffect(() => {
    const remembered = document.activeElement as HTMLElement | null;
    primary.current?.focus({ preventScroll: true });
    if (document.activeElement !== primary.current) dialog.current?.focus({ preventScroll: true });
    const claim = claimKeyboard();
    if (claim.escaped) close();
    const back = claim.prev ?? (remembered !== document.body ? remembered : null);
    return () => {
      if (back && back.isConnected) back.focus({ preventScroll: true });
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  useDialogKeys(true, dialog, close, primary);

  const fade = reduce ? { duration: 0 } : { duration: MOTION.duration.fast, ease: MOTION.ease.expo };
  const last = index === ONBOARDING_PAGES.length - 1;
  const text = page === "capture"
    ? (hotkey === null ? t("onboarding.capture.textUnset") : t("onboarding.capture.text", { hotkey: hotkeyLabelSpaced(hotkey) }))
    : t(`onboarding.${page}.text`);
  return (
    <motion.div
      className="kd-scrim qm-onb-scrim"
      initial={{ opacity: reduce ? 1 : 0 }}
      animate={{ opacity: 1 }}
      transition={fade}
      onPointerDown={(event) => {
        if (event.target === event.currentTarget) close();
      }}
    >
      <motion.div
        ref={dialog}
        className="kd-dialog kd-dialog--wide kd-onb qm-onb"
        role="dialog"
        aria-modal="true"
        aria-labelledby="qm-onb-title"
        aria-describedby="qm-onb-text"
        data-page={page}
        tabIndex={-1}
        initial={reduce ? false : { opacity: 0, filter: `blur(${MOTION.blur}px)` }}
        animate={{ opacity: 1, filter: "blur(0px)" }}
        transition={fade}
      >
        {page === "write" ? <WriteArt /> : page === "capture" ? <CaptureArt hotkey={hotkey} /> : <FlowArt />}
        <div className="kd-onb__page">
          <h2 id="qm-onb-title" className="qm-onb__title">{t(`onboarding.${page}.title`)}</h2>
          <p id="qm-onb-text" className="qm-onb__text">{text}</p>
        </div>
        <div className="qm-onb__footer">
          <div className="qm-onb__dots">
            {ONBOARDING_PAGES.map((name, dot) => (
              <button
                key={name}
                type="button"
                className="qm-onb__dot"
                aria-label={t("onboarding.page", { n: dot + 1 })}
                aria-current={dot === index ? "step" : undefined}
                onClick={() => setIndex(dot)}
              />
            ))}
          </div>
          <div className="qm-onb__buttons">
            <button type="button" className="kd-btn" onClick={() => (index === 0 ? close() : setIndex(index - 1))}>
              {t(index === 0 ? "onboarding.skip" : "nav.back")}
            </button>
            <button ref={primary} type="button" className="kd-btn kd-btn--primary" onClick={() => (last ? close() : setIndex(index + 1))}>
              {t(last ? "onboarding.start" : "onboarding.continue")}
            </button>
          </div>
        </div>
      </motion.div>
    </motion.div>
  );
}

export function OnboardingDialog({ open, ...rest }: OnboardingDialogProps) {
  return open ? createPortal(<Dialog {...rest} />, document.body) : null;
}
