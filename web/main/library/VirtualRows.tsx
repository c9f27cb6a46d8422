// A long list of sidebar rows, of which only those in view (and a margin either
// side) are in the document: a folder of 20,000 notes costs the rows on screen.
// Rows keep their order, so Tab and a screen reader meet them as before; the
// margin is wider than one step of Tab, and focusing a row scrolls it into view,
// which brings the next rows in before the next key.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from "react";

/** The height of one `.qm-row`, as main.css draws it. */
export const ROW_HEIGHT = 30;
const MARGIN_ROWS = 20;

export interface RowWindow {
  first: number;
  end: number;
}

/** The rows to draw for a view of `height` pixels scrolled `top` pixels past the first row. */
export function rowWindow(count: number, top: number, height: number): RowWindow {
  const first = Math.max(0, Math.floor(top / ROW_HEIGHT) - MARGIN_ROWS);
  const end = Math.min(count, Math.ceil((top + height) / ROW_HEIGHT) + MARGIN_ROWS);
  return { first, end: Math.max(first, end) };
}

interface Props {
  /** The scrolling element that holds the list. */
  scroller: RefObject<HTMLElement | null>;
  count: number;
  row: (index: number) => ReactNode;
  /** The row brought into view when its key changes or it first appears: the open note's. */
  current?: { key: string | null; index: number };
  className?: string;
  role?: string;
  /** Attributes of the list element, for whoever reads which answer it shows. */
  data?: Record<`data-${string}`, string>;
}

export function VirtualRows({ scroller, count, row, current, className, role, data }: Props): ReactNode {
  const list = useRef<HTMLDivElement>(null);
  // Until measured, a window's height of rows: enough to fill the column at once.
  const [view, setView] = useState({ top: 0, height: typeof window === "undefined" ? 800 : window.innerHeight });

  const measure = useCallback(() => {
    const outer = scroller.current;
    const inner = list.current;
    if (!outer || !inner) return;
    const offset = inner.getBoundingClientRect().top - outer.getBoundingClientRect().top + outer.scrollTop;
    const next = { top: Math.max(0, outer.scrollTop - offset), height: outer.clientHeight || window.innerHeight };
    setView((previous) => (previous.top === next.top && previous.height === next.height ? previous : next));
  }, [scroller]);

  useLayoutEffect(() => {
    const outer = scroller.current;
    if (!outer) return;
    measure();
    outer.addEventListener("scroll", measure, { passive: true });
    const resized = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    resized?.observe(outer);
    return () => {
      outer.removeEventListener("scroll", measure);
      resized?.disconnect();
    };
  }, [scroller, measure]);

  // The open note's row scrolled to the nearest edge when the note changes or its
  // row appears, as scrollIntoView({ block: "nearest" }) did for a row mounted
  // current; a new listing that only moves the row leaves the list where it was.
  const currentIndex = current?.index ?? -1;
  const shownIndex = useRef(currentIndex);
  shownIndex.current = currentIndex;
  useEffect(() => {
    const outer = scroller.current;
    const inner = list.current;
    const index = shownIndex.current;
    if (index < 0 || !outer || !inner) return;
    const offset = inner.getBoundingClientRect().top - outer.getBoundingClientRect().top + outer.scrollTop;
    const rowTop = offset + index * ROW_HEIGHT;
    if (rowTop < outer.scrollTop) outer.scrollTop = rowTop;
    else if (rowTop + ROW_HEIGHT > outer.scrollTop + outer.clientHeight) outer.scrollTop = rowTop + ROW_HEIGHT - outer.clientHeight;
  }, [current?.key, currentIndex >= 0, scroller]);

  const { first, end } = rowWindow(count, view.top, view.height);
  const drawn: ReactNode[] = [];
  for (let index = first; index < end; index += 1) drawn.push(row(index));
  return (
    <div
      ref={list}
      role={role}
      className={className}
      style={{ paddingTop: first * ROW_HEIGHT, paddingBottom: (count - end) * ROW_HEIGHT }}
      {...data}
    >
      {drawn}
    </div>
  );
}
