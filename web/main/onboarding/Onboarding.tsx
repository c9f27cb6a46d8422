// The tour as the window root renders it: the store's state, the stored shortcut, one fresh dialog per showing.
import type { Backend } from "../../shared/backend/backend.ts";
import { SettingsStore } from "../../shared/settings/store.ts";
import { useStore } from "../ground/react-hooks.ts";
import { OnboardingDialog } from "./OnboardingDialog.tsx";
import { closeOnboarding, OnboardingStore } from "./onboarding-store.ts";

export function Onboarding({ backend }: { backend: Promise<Backend> }) {
  const open = useStore(OnboardingStore, (state) => state.open);
  const run = useStore(OnboardingStore, (state) => state.run);
  const hotkey = useStore(SettingsStore, (state) => state.settings.captureHotkey);
  return (
    <OnboardingDialog
      key={run}
      open={open}
      hotkey={hotkey}
      onClose={() => void backend.then(closeOnboarding)}
    />
  );
}
