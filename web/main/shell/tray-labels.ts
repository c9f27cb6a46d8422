// The status-bar menu's texts: the native side holds none of its own, so the
// main window sends them at start and again whenever the interface language
// changes.
import { invoke, IS_NATIVE } from "../../shared/backend/index.ts";
import { LocaleStore, translate, type Locale } from "../../shared/i18n/translate.ts";

export interface TrayLabels {
  capture: string;
  open: string;
  quit: string;
}

export function trayLabels(locale: Locale): TrayLabels {
  return {
    capture: translate(locale, "tray.capture"),
    open: translate(locale, "tray.open"),
    quit: translate(locale, "menu.quit"),
  };
}

export type SendTrayLabels = (labels: TrayLabels) => Promise<unknown>;

const sendToHost: SendTrayLabels = (labels) => invoke("tray_labels", { args: labels });

/** Sends the labels now and on every locale change; answers the remover. Nothing outside the application. */
export function installTrayLabels(send: SendTrayLabels | null = IS_NATIVE ? sendToHost : null): () => void {
  if (send === null) return () => {};
  const post = (locale: Locale) => {
    send(trayLabels(locale)).catch((error: unknown) => console.error("[tray] labels not set", error));
  };
  post(LocaleStore.getState().locale);
  return LocaleStore.subscribe((state, previous) => {
    if (state.locale !== previous.locale) post(state.locale);
  });
}
