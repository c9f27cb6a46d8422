// Tooltips drawn by the page. The web view turns a `title` into the toolkit's
// own tooltip, outside the page: it cannot know that a button's menu or field
// just opened, and stays over the menu's first item. Elements name their
// tooltip in `data-qm-tooltip`; their accessible name stays their label.
//
// Timing follows the toolkit's: shown after the pointer rests 500 ms on an
// element, after 60 ms when another tooltip was shown in the last 500 ms. A
// press or a key hides it, and only the pointer coming onto an element again
// brings it back; even then it is not drawn over an open menu or the field
// being typed in, so it never covers what its button opened.

export const TOOLTIP_ATTRIBUTE = "data-qm-tooltip";
export const TOOLTIP_DELAY_MS = 500;
export const BROWSE_DELAY_MS = 60;
export const BROWSE_WINDOW_MS = 500;
/** Space between the element and its tooltip, and kept to the window's edges. */
const GAP = 6;
const MARGIN = 4;

const SELECTOR = `[${TOOLTIP_ATTRIBUTE}]`;

function anchorOf(target: EventTarget | null): HTMLElement | null {
  return target instanceof Element ? (target.closest(SELECTOR) as HTMLElement | null) : null;
}

const overlaps = (a: DOMRect, b: DOMRect) =>
  a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

/** Whether a tooltip at `box` would lie over an open menu or the field being typed in. */
function coversOpenThing(doc: Document, box: DOMRect): boolean {
  const open = [...doc.querySelectorAll(".qm-menu")];
  const active = doc.activeElement;
  if (active instanceof HTMLInputElement || active instanceof HTMLTextAreaElement || active instanceof HTMLSelectElement) open.push(active);
  return open.some((element) => overlaps(box, element.getBoundingClientRect()));
}

/** Installs the page's one tooltip; answers the function that removes it. */
export function installTooltips(doc: Document = document): () => void {
  const view = doc.defaultView ?? window;
  const tip = doc.createElement("div");
  tip.className = "qm-tooltip";
  tip.setAttribute("role", "tooltip");
  tip.hidden = true;
  doc.body.append(tip);

  let anchor: HTMLElement | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let hiddenAt = -Infinity;

  const cancel = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  const hide = () => {
    cancel();
    if (tip.hidden) return;
    tip.hidden = true;
    hiddenAt = Date.now();
  };
  const place = (element: HTMLElement) => {
    const box = element.getBoundingClientRect();
    const own = tip.getBoundingClientRect();
    const width = view.innerWidth;
    const height = view.innerHeight;
    const left = Math.max(MARGIN, Math.min(box.left + box.width / 2 - own.width / 2, width - own.width - MARGIN));
    const below = box.bottom + GAP;
    const top = below + own.height <= height - MARGIN ? below : Math.max(MARGIN, box.top - GAP - own.height);
    tip.style.left = `${Math.round(left)}px`;
    tip.style.top = `${Math.round(top)}px`;
  };
  const show = () => {
    timer = null;
    const element = anchor;
    const text = element?.getAttribute(TOOLTIP_ATTRIBUTE);
    if (!element || !element.isConnected || !text) return;
    if (element.getAttribute("aria-expanded") === "true") return;
    tip.textContent = text;
    tip.hidden = false;
    place(element);
    // Measured in place, never painted there.
    if (coversOpenThing(doc, tip.getBoundingClientRect())) tip.hidden = true;
  };
  const enter = (element: HTMLElement) => {
    if (element === anchor) return;
    hide();
    anchor = element;
    const browsing = !tip.hidden || Date.now() - hiddenAt < BROWSE_WINDOW_MS;
    timer = setTimeout(show, browsing ? BROWSE_DELAY_MS : TOOLTIP_DELAY_MS);
  };
  const leave = () => {
    hide();
    anchor = null;
  };

  const onOver = (event: Event) => {
    const element = anchorOf(event.target);
    if (element) enter(element);
    else if (anchor) leave();
  };
  const onOut = (event: Event) => {
    if (!anchor) return;
    const next = (event as PointerEvent).relatedTarget;
    if (!(next instanceof Node) || !anchor.contains(next)) {
      const element = anchorOf(next);
      if (element) enter(element);
      else leave();
    }
  };

  const listeners: [EventTarget, string, (event: Event) => void][] = [
    [doc, "pointerover", onOver],
    [doc, "pointerout", onOut],
    [doc, "pointerdown", hide],
    [doc, "keydown", hide],
    [doc, "wheel", hide],
    [doc, "scroll", hide],
    [view, "blur", leave],
  ];
  for (const [target, type, handler] of listeners) target.addEventListener(type, handler, { capture: true, passive: true });
  return () => {
    for (const [target, type, handler] of listeners) target.removeEventListener(type, handler, { capture: true });
    cancel();
    tip.remove();
  };
}
