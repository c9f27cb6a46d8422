// The update notice: the offered version, the download's bar, and the button
// that installs, retries, or reopens into the installed version.
import type { CSSProperties } from "react";
import type { Backend } from "../../shared/backend/backend.ts";
import { useStore, useTranslate } from "../ground/react-hooks.ts";
import { NoticeCard } from "./NoticeCard.tsx";
import {
  dismissUpdateNotice, installUpdate, progressFraction, progressLabel, reopenAfterUpdate, UpdateStore, type UpdateState,
} from "./update-store.ts";

function StatusLine({ state }: { state: UpdateState }) {
  const t = useTranslate();
  if (state.phase === "downloading") {
    const fraction = progressFraction(state.progress);
    return (
      <div className="qm-update__progress">
        <div
          className="qm-update__bar"
          role="progressbar"
          aria-label={t("update.downloading")}
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={fraction === null ? undefined : Math.round(fraction * 100)}
          style={{ "--kd-update-done": String(fraction ?? 0) } as CSSProperties}
        >
          <div className="qm-update__fill" />
        </div>
        <span className="qm-update__percent">{progressLabel(fraction)}</span>
      </div>
    );
  }
  if (state.phase === "downloadFailed") return <>{t("update.downloadFailed")}</>;
  if (state.phase === "installed" && state.reopenFailed) return <>{t("update.reopenFailed")}</>;
  return null;
}

/** `relaunch` is the window's relaunch flow, which saves every pending edit first. */
export function UpdateNotice({ backend, relaunch }: { backend: Promise<Backend>; relaunch: () => Promise<void> }) {
  const t = useTranslate();
  const state = useStore(UpdateStore, (s) => s);
  const installed = state.phase === "installed";
  return (
    <div className="qm-updates">
      <NoticeCard
        open={state.configured && state.notice}
        cardClass="kd-update"
        className="qm-update"
        region={t("update.region")}
        title={t("update.newVersion", { version: state.version ?? "" })}
        closeLabel={t("update.dismiss")}
        onClose={dismissUpdateNotice}
        action={{
          label: t(installed ? "update.reopen" : "update.install"),
          hidden: state.phase === "downloading",
          run: () => {
            if (installed) void reopenAfterUpdate(relaunch);
            else void backend.then(installUpdate);
          },
        }}
      >
        <div role="status" className="qm-update__status"><StatusLine state={state} /></div>
      </NoticeCard>
    </div>
  );
}
