// The tour as the window root renders it: the store's state, the stored shortcut when it works, one fresh dialog per
// showing.
import type { Backend } from "../../shared/backend/backend.ts";
import { SettingsStore } from "../../shared/settings/store.ts";
import { useStore } from "../ground/react-hooks.ts";
import { useHotkeyRefusal } from "../ground/hotkey-status.ts";
import { OnboardingDialog } from "./OnboardingDialog.tsx";
import { closeOnboarding, OnboardingStore } from "./onboarding-store.ts";

export function Onboarding({ backend }: { backend: Promise<Backend> }) {
  const open = useStore(OnboardingStore, (state) => state.open);
  const run = useStore(OnboardingStore, (state) => state.run);
  const hotkey = useStore(SettingsStore, (state) => state.settings.captureHotkey);
  // A shortcut the desktop did not let us have is not taught.
  const working = useHotkeyRefusal() === null;
  return (
    <OnboardingDialog
      key={run}
      open={open}
      hotkey={working ? hotkey : null}
      onClose={() => void backend.then(closeOnboarding)}
    />
  );
}
