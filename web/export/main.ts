// The hidden export page. It loads no shared module beyond the token values and
// talks to the native side only through `export_job` and `export_report`.
// Laying the note out in pages arrives with the export layout; until then the
// page answers every job at once with a failed layout, so a job never waits for
// its deadline.
import "virtual:qm-tokens.css";
import "./export.css";
import type { QmBridge } from "../shared/backend/bridge.ts";

const bridge: QmBridge | undefined = window.__QM_BRIDGE__;
let jobId: number | null = null;
let reported = false;

function report(body: Record<string, unknown>): void {
  if (!bridge || reported) return;
  reported = true;
  bridge.invoke("export_report", { args: { id: jobId, ...body } }).catch((error: unknown) => {
    console.error("[export] report", error);
  });
}

window.addEventListener("error", (event) => report({ ok: false, error: String(event.message) }));
window.addEventListener("unhandledrejection", (event) => report({ ok: false, error: String(event.reason) }));

async function start(): Promise<void> {
  if (!bridge) return;
  const job = (await bridge.invoke("export_job", { args: {} })) as { id?: number };
  jobId = typeof job?.id === "number" ? job.id : null;
  report({ ok: false, error: "this build has no export layout" });
}

void start();
