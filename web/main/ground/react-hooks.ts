// The stores, the language and reduced motion as React hooks: the main window's adapter
// over the plain stores of web/shared, which the capture page uses without React.
import { useCallback, useSyncExternalStore } from "react";
import { isReducedMotion, onReducedMotionChange } from "../../shared/design/motion.ts";
import { LocaleStore, translate, type MessageArgs, type MessageKey } from "../../shared/i18n/translate.ts";
import type { Store } from "../../shared/store/store.ts";

/** Reads a slice of a store in a component and re-renders when that slice changes (by Object.is). */
export function useStore<S, T>(store: Store<S>, select: (state: S) => T): T {
  return useSyncExternalStore(
    (notify) => store.subscribe((next, previous) => {
      if (!Object.is(select(next), select(previous))) notify();
    }),
    () => select(store.getState()),
    () => select(store.getState()),
  );
}

export function useTranslate(): (key: MessageKey, args?: MessageArgs) => string {
  const locale = useStore(LocaleStore, (state) => state.locale);
  return useCallback((key: MessageKey, args?: MessageArgs) => translate(locale, key, args), [locale]);
}

export function useReducedMotion(): boolean {
  return useSyncExternalStore(onReducedMotionChange, isReducedMotion, isReducedMotion);
}
