// Zoom out, the zoom value and zoom in; pressing it never takes the focus from the editor.
import { Minus, Plus } from "lucide-react";
import { useStore, useTranslate } from "../ground/react-hooks.ts";
import { SettingsStore } from "../../shared/settings/store.ts";
import { ZOOM_MAX, ZOOM_MIN } from "../../shared/settings/zoom.ts";
import { runAction } from "../ground/actions.ts";
import { IconButton } from "../ground/IconButton.tsx";

export function ZoomControl() {
  const t = useTranslate();
  const zoom = useStore(SettingsStore, (state) => state.settings.zoom);
  return (
    <div className="qm-zoom" role="group" aria-label={t("zoom.label")} onMouseDown={(event) => event.preventDefault()}>
      <IconButton icon={Minus} label={t("zoom.out")} action="zoom.out" bare disabled={zoom <= ZOOM_MIN} onClick={() => runAction("zoom.out")} />
      <span className="qm-zoom__value" aria-live="polite">{`${zoom}%`}</span>
      <IconButton icon={Plus} label={t("zoom.in")} action="zoom.in" bare disabled={zoom >= ZOOM_MAX} onClick={() => runAction("zoom.in")} />
    </div>
  );
}
