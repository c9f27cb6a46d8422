// Shows the open pop-up menu: pulled inside the window, driven by the arrow
// keys, closed by a press outside, Escape or the window losing focus.
import { useEffect, useId, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { useStore } from "../ground/react-hooks.ts";
import { MenuStore, type MenuItem, type OpenMenu } from "./menu-store.ts";

export const MENU_MARGIN = 8;

/** The menu's place once pulled inside a window of the given size. */
export function placeMenu(x: number, y: number, width: number, height: number, windowWidth: number, windowHeight: number) {
  return {
    left: Math.max(MENU_MARGIN, Math.min(x, windowWidth - width - MENU_MARGIN)),
    top: Math.max(MENU_MARGIN, Math.min(y, windowHeight - height - MENU_MARGIN)),
  };
}

/** The next enabled item after `active` (wrapping), or before it; from none, the first or the last. */
export function stepActive(items: readonly MenuItem[], active: number | null, direction: 1 | -1): number | null {
  const count = items.length;
  if (count === 0) return null;
  let index = active ?? (direction === 1 ? -1 : count);
  for (let step = 0; step < count; step += 1) {
    index = (index + direction + count) % count;
    if (!items[index]!.disabled) return index;
  }
  return null;
}

function closeAndRestore(menu: OpenMenu): void {
  if (MenuStore.getState().open !== menu) return;
  MenuStore.setState({ open: null });
}

function Menu({ menu }: { menu: OpenMenu }) {
  const id = useId();
  const element = useRef<HTMLDivElement | null>(null);
  const [items, setItems] = useState(menu.items);
  const [active, setActive] = useState<number | null>(null);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);

  // Placed before the first paint, so the menu never shows outside the window.
  useLayoutEffect(() => {
    const node = element.current;
    if (!node) return;
    const box = node.getBoundingClientRect();
    setPlace(placeMenu(menu.x, menu.y, box.width, box.height, window.innerWidth, window.innerHeight));
  }, [menu, items]);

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
    closeAndRestore(menu);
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
        closeAndRestore(menu);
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
      aria-label={menu.label}
      tabIndex={-1}
      aria-activedescendant={active === null ? undefined : `${id}-${active}`}
      style={{ left: place?.left ?? menu.x, top: place?.top ?? menu.y }}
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
export function MenuLayer() {
  const open = useStore(MenuStore, (state) => state.open);

  useEffect(() => {
    if (!open) return;
    const onPress = (event: Event) => {
      const target = event.target as Element | null;
      if (target && typeof target.closest === "function" && target.closest(".qm-menu")) return;
      if (MenuStore.getState().open !== open) return;
      MenuStore.setState({ open: null, closedByPress: { menu: open, event } });
    };
    const onBlur = () => closeAndRestore(open);
    window.addEventListener("pointerdown", onPress, true);
    window.addEventListener("blur", onBlur);
    return () => {
      window.removeEventListener("pointerdown", onPress, true);
      window.removeEventListener("blur", onBlur);
      // The focus goes back to the opener once the menu is gone.
      const back = open.back;
      if (back && back.isConnected && MenuStore.getState().open === null) back.focus({ preventScroll: true });
    };
  }, [open]);

  if (!open) return null;
  return createPortal(
    <div className="qm-menu-layer">
      <Menu key={menuKey(open)} menu={open} />
    </div>,
    document.body,
  );
}

const keys = new WeakMap<OpenMenu, number>();
let nextMenuKey = 0;
function menuKey(menu: OpenMenu): number {
  let key = keys.get(menu);
  if (key === undefined) {
    nextMenuKey += 1;
    key = nextMenuKey;
    keys.set(menu, key);
  }
  return key;
}
