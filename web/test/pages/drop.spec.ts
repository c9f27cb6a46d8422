// Files dropped anywhere but a picture drop zone are swallowed, never opened.
import { expect, test } from "@playwright/test";
import { backendReady } from "./support.ts";

test("a file dropped outside a picture drop zone is not opened", async ({ page }) => {
  await page.goto("/index.html?fixture=demo");
  await backendReady(page);
  const url = page.url();
  const outcome = await page.evaluate(() => {
    const zone = document.createElement("div");
    zone.setAttribute("data-qm-image-drop", "");
    document.querySelector(".qm-app")!.append(zone);
    const drop = (target: Element, file: File) => {
      const transfer = new DataTransfer();
      transfer.items.add(file);
      const event = new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: transfer });
      let reachedTarget = false;
      target.addEventListener("drop", () => (reachedTarget = true), { once: true });
      target.dispatchEvent(event);
      return { prevented: event.defaultPrevented, reachedTarget };
    };
    const picture = new File([new Uint8Array([0x89, 0x50, 0x4e, 0x47])], "shot.png", { type: "image/png" });
    const paper = new File(["%PDF"], "paper.pdf", { type: "application/pdf" });
    return {
      outside: drop(document.querySelector(".qm-app")!, picture),
      zoneOther: drop(zone, paper),
      zonePicture: drop(zone, picture),
    };
  });
  expect(outcome.outside).toEqual({ prevented: true, reachedTarget: false });
  expect(outcome.zoneOther).toEqual({ prevented: true, reachedTarget: false });
  // A picture reaches the zone's own handler; with none installed the bubble guard still cancels it.
  expect(outcome.zonePicture).toEqual({ prevented: true, reachedTarget: true });
  expect(page.url()).toBe(url);
});
