import { useEffect } from "react";
import type { Backend } from "../shared/backend/backend.ts";
import { IS_NATIVE } from "../shared/backend/shell.ts";
import { loadSettings } from "../shared/settings/store.ts";

export function App({ backend }: { backend: Promise<Backend> }) {
  useEffect(() => {
    let live = true;
    backend.then((chosen) => {
      if (live) void loadSettings(chosen);
    }).catch((error: unknown) => console.error("[app] backend", error));
    return () => {
      live = false;
    };
  }, [backend]);
  return <div className="qm-app" data-native={IS_NATIVE ? "" : undefined} />;
}
