// The launch-at-login switch shows the system's login item; the setting only
// mirrors it. Answers that arrive after the page was left are dropped.
import { useEffect, useRef, useState } from "react";
import type { Backend } from "../../shared/backend/backend.ts";
import { SettingsStore, updateSettings } from "../../shared/settings/store.ts";

type LoginBackend = Pick<Backend, "loginItemGet" | "loginItemSet" | "settingsSet">;

export interface LoginItemState {
  /** null until the system answered (the switch stays disabled). */
  enabled: boolean | null;
  failed: boolean;
  toggle(): void;
}

function mirror(backend: LoginBackend, enabled: boolean): void {
  if (SettingsStore.getState().settings.launchAtLogin !== enabled) void updateSettings(backend, { launchAtLogin: enabled });
}

export function useLoginItem(backend: LoginBackend | null): LoginItemState {
  const [enabled, setEnabled] = useState<boolean | null>(null);
  const [failed, setFailed] = useState(false);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    if (backend === null) return;
    backend.loginItemGet().then(
      (answer) => {
        if (!live.current) return;
        setEnabled(answer.enabled);
        mirror(backend, answer.enabled);
      },
      (error: unknown) => console.error("[settings] loginItemGet failed", error),
    );
    return () => {
      live.current = false;
    };
  }, [backend]);

  const toggle = () => {
    if (backend === null || enabled === null) return;
    const before = enabled;
    setFailed(false);
    setEnabled(!before);
    backend.loginItemSet({ enabled: !before }).then(
      (answer) => {
        if (!live.current) return;
        setEnabled(answer.enabled);
        mirror(backend, answer.enabled);
      },
      async (error: unknown) => {
        console.error("[settings] loginItemSet failed", error);
        const actual = await backend.loginItemGet().then((answer) => answer.enabled, () => before);
        if (!live.current) return;
        setEnabled(actual);
        setFailed(true);
        mirror(backend, actual);
      },
    );
  };

  return { enabled, failed, toggle };
}
