// Links leave the application: the system's browser inside the application, a
// new tab in a browser.
import { invoke, IS_NATIVE } from "../../shared/backend/index.ts";
import { normalizeLinkTarget } from "../../shared/markdown/index.ts";

export async function openExternalLink(href: string): Promise<boolean> {
  const url = normalizeLinkTarget(href);
  if (url === null) return false;
  if (!IS_NATIVE) {
    window.open(url, "_blank", "noopener");
    return true;
  }
  try {
    await invoke("open_link", { url });
    return true;
  } catch (error) {
    console.error("[editor] could not open link", error);
    return false;
  }
}
