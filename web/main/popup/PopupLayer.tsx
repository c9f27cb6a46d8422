// Shows the open pop-up: pulled inside the window, driven by the arrow
// keys, closed by a press outside, Escape or the window losing focus.
import { useEffect, useId, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { useStore } from "../ground/react-hooks.ts";
import { PopupStore, type PopupItem, type OpenPopup } from "./popup-store.ts";

export const POPUP_MARGIN = 8;

/** The pop-up's place once pulled inside a window of the given size. */
export function placePopup(x: number, y: number, width: number, height: number, windowWidth: number, windowHeight: number) {
  return {
    left: Math.max(POPUP_MARGIN, Math.min(x, windowWidth - width - POPUP_MARGIN)),
    top: Math.max(POPUP_MARGIN, Math.min(y, windowHeight - height - POPUP_MARGIN)),
  };
}

/** The next enabled item after `active` (wrapping), or before it; from none, the first or the last. */
export function stepActive(items: readonly PopupItem[], active: number | null, direction: 1 | -1): number | null {
  const count = items.length;
  if (count === 0) return null;
  let index = active ?? (direction === 1 ? -1 : count);
  for (let step = 0; step < count; step += 1) {
    index = (index + direction + count) % count;
    if (!items[index]!.disabled) return index;
  }
  return null;
}

function closeAndRestore(popup: OpenPopup): void {
  if (PopupStore.getState().open !== popup) return;
  PopupStore.setState({ open: null });
}

function PopupList({ popup }: { popup: OpenPopup }) {
  const id = useId();
  const element = useRef<HTMLDivElement | null>(null);
  const [items, setItems] = useState(popup.items);
  const [active, setActive] = useState<number | null>(null);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);

  // Placed before the first paint, so the pop-up never shows outside the window.
  useLayoutEffect(() => {
    const node = element.current;
    if (!node) return;
    const box = node.getBoundingClientRect();
    setPlace(placePopup(popup.x, popup.y, box.width, box.height, window.innerWidth, window.innerHeight));
  }, [popup, items]);

  useEffect(() => {
    element.current?.focus({ preventScroll: true });
  }, []);

  useEffect(() => {
    if (active === null) return;
    element.current?.querySelector(`[data-index="${active}"]`)?.scrollIntoView({ block: "nearest" });
  }, [active]);

  const choose = (index: number) => {
    const item = items[index];
    if (!item || item.disabled) return;
    if (item.items) {
      setItems(item.items);
      setActive(null);
      return;
    }
    closeAndRestore(popup);
    item.run?.();
  };

  const onKeyDown = (event: React.KeyboardEvent) => {
    const handled = () => {
      event.preventDefault();
      event.stopPropagation();
    };
    switch (event.key) {
      case "Escape":
        handled();
        closeAndRestore(popup);
        return;
      case "ArrowDown":
        handled();
        setActive(stepActive(items, active, 1));
        return;
      case "ArrowUp":
        handled();
        setActive(stepActive(items, active, -1));
        return;
      case "Enter":
      case " ":
        handled();
        if (active !== null) choose(active);
        return;
      case "Tab":
        handled();
        return;
      default:
        return;
    }
  };

  const checks = items.some((item) => item.checked !== undefined);
  return (
    <div
      ref={element}
      className="qm-menu"
      role="menu"
      aria-label={popup.label}
      tabIndex={-1}
      aria-activedescendant={active === null ? undefined : `${id}-${active}`}
      style={{ left: place?.left ?? popup.x, top: place?.top ?? popup.y }}
      onKeyDown={onKeyDown}
      onMouseLeave={() => setActive(null)}
      onContextMenu={(event) => event.preventDefault()}
    >
      {items.map((item, index) => (
        <button
          key={index}
          id={`${id}-${index}`}
          type="button"
          tabIndex={-1}
          data-index={index}
          className="qm-menu__item"
          role={item.checked === undefined ? "menuitem" : "menuitemradio"}
          aria-checked={item.checked === undefined ? undefined : item.checked}
          aria-disabled={item.disabled ? true : undefined}
          data-active={active === index ? "" : undefined}
          style={item.depth ? ({ "--qm-depth": item.depth } as React.CSSProperties) : undefined}
          onMouseDown={(event) => event.preventDefault()}
          onMouseEnter={() => setActive(item.disabled ? null : index)}
          onClick={() => choose(index)}
        >
          {checks && <span className="qm-menu__check" aria-hidden="true">{item.checked ? "✓" : ""}</span>}
          <span className="qm-menu__label">{item.label}</span>
          {item.shortcut && <span className="qm-menu__kbd">{item.shortcut}</span>}
        </button>
      ))}
    </div>
  );
}

/** Mounted once, outside the application root. */
export function PopupLayer() {
  const open = useStore(PopupStore, (state) => state.open);

  useEffect(() => {
    if (!open) return;
    const onPress = (event: Event) => {
      const target = event.target as Element | null;
      if (target && typeof target.closest === "function" && target.closest(".qm-menu")) return;
      if (PopupStore.getState().open !== open) return;
      PopupStore.setState({ open: null, closedByPress: { popup: open, event } });
    };
    const onBlur = () => closeAndRestore(open);
    window.addEventListener("pointerdown", onPress, true);
    window.addEventListener("blur", onBlur);
    return () => {
      window.removeEventListener("pointerdown", onPress, true);
      window.removeEventListener("blur", onBlur);
      // The focus goes back to the opener once the pop-up is gone.
      const back = open.back;
      if (back && back.isConnected && PopupStore.getState().open === null) back.focus({ preventScroll: true });
    };
  }, [open]);

  if (!open) return null;
  return createPortal(
    <div className="qm-menu-layer">
      <PopupList key={popupKey(open)} popup={open} />
    </div>,
    document.body,
  );
}

const keys = new WeakMap<OpenPopup, number>();
let nextMenuKey = 0;
function popupKey(popup: OpenPopup): number {
  let key = keys.get(popup);
  if (key === undefined) {
    nextMenuKey += 1;
    key = nextMenuKey;
    keys.set(popup, key);
  }
  return key;
}
