// A page that goes away or out of sight saves first: hiding the window, switching
// away, reloading and closing the tab all pass through one of these two events.
import { useEffect } from "react";
import type { Autosave } from "./autosave.ts";

export function flushOnHide(autosave: Autosave, target: Window = window): () => void {
  const flush = () => {
    void autosave.flush();
  };
  const onVisibility = () => {
    if (target.document.visibilityState === "hidden") flush();
  };
  target.document.addEventListener("visibilitychange", onVisibility);
  target.addEventListener("pagehide", flush);
  return () => {
    target.document.removeEventListener("visibilitychange", onVisibility);
    target.removeEventListener("pagehide", flush);
  };
}

export function useFlushOnHide(autosave: Autosave | null): void {
  useEffect(() => (autosave ? flushOnHide(autosave) : undefined), [autosave]);
}
