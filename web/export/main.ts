// The hidden export page. It asks the native side for its job, lays the note
// out and reports the layout once; it talks to nothing but `export_job` and
// `export_report`, and loads nothing of the editor.
import "./export.css";
import type { QmBridge } from "../shared/backend/bridge.ts";
import { layOut, type ExportJob } from "./layout.ts";

const bridge: QmBridge | undefined = window.__QM_BRIDGE__;
let jobId: number | null = null;
let reported = false;

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

// Only the first report counts, even when it never arrived.
function report(body: Record<string, unknown>): void {
  if (!bridge || reported) return;
  reported = true;
  bridge.invoke("export_report", { args: { id: jobId, ...body } }).catch((error: unknown) => {
    console.error("[export] report", error);
  });
}

window.addEventListener("error", (event) => report({ ok: false, error: messageOf(event.error ?? event.message) }));
window.addEventListener("unhandledrejection", (event) => report({ ok: false, error: messageOf(event.reason) }));

async function start(): Promise<void> {
  if (!bridge) return;
  try {
    const job = (await bridge.invoke("export_job", { args: {} })) as ExportJob;
    jobId = typeof job?.id === "number" ? job.id : null;
    const layout = await layOut(document, job);
    report({ ok: true, ...layout });
  } catch (error) {
    report({ ok: false, error: messageOf(error) });
  }
}

void start();
