// What the window starts for updates and the support notice: the support
// notice's bookkeeping at once, the update check once the settings have
// loaded.
import type { Backend } from "../../shared/backend/backend.ts";
import { watchSupportNotice } from "./support-store.ts";
import { startupUpdateCheck } from "./update-store.ts";

export interface UpdatesStart {
  /** The start-up hook for loaded settings; without them there is no check, and the support gate opens at once. */
  afterSettings(loaded: boolean): void;
  stop(): void;
}

export function startUpdates(backend: Backend, now: () => number = Date.now): UpdatesStart {
  let openGate!: () => void;
  const gate = new Promise<void>((resolve) => {
    openGate = resolve;
  });
  const stopSupport = watchSupportNotice(backend, gate);
  return {
    afterSettings(loaded) {
      if (!loaded) {
        openGate();
        return;
      }
      void startupUpdateCheck(backend, now()).finally(openGate);
    },
    stop: stopSupport,
  };
}
