// The format bar at the start of the main title bar: as many of its nine
// buttons as fit, the rest in More, all acting on the note's live editor
// through the named format commands and table actions.
import type { Editor } from "@tiptap/core";
import {
  Bold, Ellipsis, Heading, Image, Italic, Link, List, ListTodo, Table, Underline, type LucideIcon,
} from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from "react";
import { useStore, useTranslate } from "../ground/react-hooks.ts";
import { translateNow, type MessageKey } from "../../shared/i18n/translate.ts";
import { registerAction } from "../ground/actions.ts";
import { IconButton } from "../ground/IconButton.tsx";
import { holdKeyboard } from "../ground/keyboard-hold.ts";
import { isTextTarget, shortcutLabel } from "../ground/keymap.ts";
import { LayoutStore } from "../ground/layout.ts";
import { currentEditor, liveEditor } from "../editor/current-editor.ts";
import { formatState, runFormat, setLink, type FormatCommand, type FormatState } from "../editor/format.ts";
import { afterFrame, type AfterFrame } from "../editor/after-frame.ts";
import { tableAction, toggleTableHeader, TABLE_ACTIONS, type TableAction } from "../editor/tables/commands.ts";
import { showPopupAt, type PopupItem } from "../popup/popup-store.ts";
import { LinkPopup } from "./LinkPopup.tsx";
import { choosePictures } from "./picture-picker.ts";
import { BAR_ITEMS, predictBarWidth, visibleCount, type BarItem } from "./visible-count.ts";
import "./format-bar.css";

const ICONS: Record<BarItem | "more", LucideIcon> = {
  heading: Heading, task: ListTodo, list: List, bold: Bold, italic: Italic, underline: Underline,
  link: Link, table: Table, image: Image, more: Ellipsis,
};
const SHORTCUT_OF: Partial<Record<BarItem, string>> = {
  task: "format.task", bold: "format.bold", italic: "format.italic", underline: "format.underline",
};
const MORE_ONLY = ["strike", "code", "codeBlock", "quote", "divider"] as const;
const RUN_DIRECT = new Set<BarItem>(["task", "bold", "italic", "underline"]);

/** How long after a side column was toggled resize observations are left alone. */
const TRANSITION_MS = 200;
const SETTLE_MS = 220;

/**
 * The editor formatting shortcuts act on: none while the focus is in a field or
 * another text entry outside the note, so Ctrl+B in the find field bolds nothing.
 */
export function actionEditor(doc: Document = document): Editor | null {
  const editor = liveEditor();
  if (!editor) return null;
  const active = doc.activeElement;
  if (!active || active === doc.body || editor.view.dom.contains(active)) return editor;
  const tag = active.tagName.toLowerCase();
  if (tag === "input" || tag === "textarea" || isTextTarget(active)) return null;
  return editor;
}

export function enabled(item: BarItem | "more", state: FormatState): boolean {
  switch (item) {
    case "more":
      return true;
    case "heading":
      return state.can.h1 || state.can.body;
    case "list":
      return state.can.bulleted || state.can.numbered;
    case "table":
      return state.inTable || state.can.table;
    default:
      return state.can[item];
  }
}

function pressed(item: BarItem, state: FormatState): boolean {
  return state.pressed[item];
}

/** More is pressed when a hidden item is, or any of its own entries that can be. */
function morePressed(hidden: readonly BarItem[], state: FormatState): boolean {
  return hidden.some((item) => pressed(item, state))
    || state.pressed.strike || state.pressed.code || state.pressed.codeBlock || state.pressed.quote;
}

const label = (key: string) => translateNow(key as MessageKey);

/** A table step on an editor that may be gone: nothing then. */
function onTable(editor: Editor | null, step: (editor: Editor) => boolean): boolean {
  return editor !== null && !editor.isDestroyed && step(editor);
}

function headingItems(state: FormatState): PopupItem[] {
  return (["body", "h1", "h2", "h3"] as const).map((command) => ({
    label: label(`format.${command}`),
    disabled: !state.can[command],
    run: () => void runFormat(liveEditor(), command),
  }));
}

function listItems(state: FormatState): PopupItem[] {
  return (["bulleted", "numbered"] as const).map((command) => ({
    label: label(`format.${command}`),
    disabled: !state.can[command],
    run: () => void runFormat(liveEditor(), command),
  }));
}

const TABLE_MENU = TABLE_ACTIONS.filter((action) => action !== "delete");

export function tableItems(state: FormatState): PopupItem[] {
  const items: PopupItem[] = TABLE_MENU.map((action) => ({
    label: label(`table.${action}`),
    disabled: !state.canTable[action],
    run: () => void onTable(liveEditor(), (target) => tableAction(target, action)),
  }));
  if (state.tableHeader) {
    items.push(
      {
        label: label(state.tableHeader.row ? "table.headerRowUnset" : "table.headerRowSet"),
        run: () => void onTable(liveEditor(), (target) => toggleTableHeader(target, "row")),
      },
      {
        label: label(state.tableHeader.col ? "table.headerColUnset" : "table.headerColSet"),
        run: () => void onTable(liveEditor(), (target) => toggleTableHeader(target, "col")),
      },
    );
  }
  items.push({ label: label("table.delete"), run: () => void onTable(liveEditor(), (target) => tableAction(target, "delete")) });
  return items;
}

interface LinkPopupState {
  x: number;
  y: number;
  initial: string;
}

const sameFormatState = (a: FormatState, b: FormatState) => JSON.stringify(a) === JSON.stringify(b);
const sameHeader = (a: FormatState["tableHeader"], b: FormatState["tableHeader"]) =>
  a === b || (a !== null && b !== null && a.row === b.row && a.col === b.col);

/**
 * The format state of the current editor, followed through its transactions, focus and
 * blur once each frame has been drawn (a key's glyph never waits for it); the bar renders
 * only when the state changed. `current` is the state now, for a press on the bar.
 */
function useFormatState(): { state: FormatState; current: () => FormatState } {
  const editor = useStore(currentEditor, (state) => state.editor);
  const [state, setState] = useState(() => formatState(editor));
  const latest = useRef(state);
  const follow = useRef<AfterFrame | null>(null);
  useEffect(() => {
    const update = () => {
      const next = formatState(editor);
      if (!sameFormatState(latest.current, next)) {
        latest.current = next;
        setState(next);
      }
      const shown = currentEditor.getState();
      if (editor && shown.editor === editor && !sameHeader(shown.tableHeader, next.tableHeader)) {
        currentEditor.setState({ tableHeader: next.tableHeader });
      }
    };
    update();
    if (!editor || editor.isDestroyed) return;
    const later = afterFrame(update);
    follow.current = later;
    const events = ["transaction", "selectionUpdate", "focus", "blur"] as const;
    for (const event of events) editor.on(event, later.schedule);
    return () => {
      for (const event of events) editor.off(event, later.schedule);
      later.cancel();
      if (follow.current === later) follow.current = null;
    };
  }, [editor]);
  const current = () => {
    follow.current?.flush();
    return latest.current;
  };
  return { state, current };
}

function cssNumber(element: Element, name: string): number {
  return parseFloat(getComputedStyle(element).getPropertyValue(name));
}

/** The visible count, predicted for where the side columns are going. */
function useVisibleCount(bar: React.RefObject<HTMLDivElement | null>, probe: React.RefObject<HTMLSpanElement | null>): number {
  const [count, setCount] = useState<number>(BAR_ITEMS.length);
  useLayoutEffect(() => {
    const node = bar.current;
    if (!node) return;
    let quietUntil = 0;
    const compute = () => {
      const more = node.querySelector<HTMLElement>("[data-item=\"more\"]");
      const main = node.closest(".qm-main");
      const barBox = node.getBoundingClientRect();
      const mainBox = main?.getBoundingClientRect();
      const { sidebarOpen, panelOpen } = LayoutStore.getState();
      const width = predictBarWidth({
        barWidth: barBox.width,
        inMain: main !== null,
        mainWidth: mainBox?.width ?? 0,
        documentWidth: document.documentElement.clientWidth,
        sidebarOpen,
        capturesOpen: panelOpen,
        probeWidth: probe.current?.getBoundingClientRect().width ?? 0,
        currentInset: mainBox ? barBox.left - mainBox.left : 0,
        measure: main ? cssNumber(main, "--qm-measure") : NaN,
        zoom: main ? cssNumber(main, "--qm-zoom") : NaN,
      });
      const gap = parseFloat(getComputedStyle(node).columnGap);
      setCount(visibleCount(width, more?.getBoundingClientRect().width ?? 0, Number.isFinite(gap) ? gap : 0));
    };
    compute();
    const observer = new ResizeObserver(() => {
      if (performance.now() < quietUntil) return;
      compute();
    });
    observer.observe(node);
    let settle: ReturnType<typeof setTimeout> | null = null;
    let frame = 0;
    const unsubscribe = LayoutStore.subscribe((state, previous) => {
      if (state.sidebarOpen === previous.sidebarOpen && state.panelOpen === previous.panelOpen) return;
      quietUntil = performance.now() + TRANSITION_MS;
      // In the next frame the shell shows the new layout's start inset, which the prediction reads.
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(compute);
      if (settle !== null) clearTimeout(settle);
      settle = setTimeout(() => {
        settle = null;
        compute();
      }, SETTLE_MS);
    });
    return () => {
      observer.disconnect();
      unsubscribe();
      cancelAnimationFrame(frame);
      if (settle !== null) clearTimeout(settle);
    };
  }, [bar, probe]);
  return count;
}

export function FormatBar() {
  const t = useTranslate();
  const { state, current } = useFormatState();
  const bar = useRef<HTMLDivElement>(null);
  const probe = useRef<HTMLSpanElement>(null);
  const count = useVisibleCount(bar, probe);
  const [link, setLinkPopup] = useState<LinkPopupState | null>(null);
  const shown = BAR_ITEMS.slice(0, count);
  const hidden = BAR_ITEMS.slice(count);

  const latest = useRef({ hidden });
  latest.current = { hidden };

  /** The link menu under the link button, else under More, else under the bar. */
  const openLink = (anchor?: HTMLElement | null) => {
    const editor = actionEditor();
    if (!editor || !formatState(editor).can.link) return;
    const target = anchor
      ?? bar.current?.querySelector<HTMLElement>("[data-item=\"link\"]")
      ?? bar.current?.querySelector<HTMLElement>("[data-item=\"more\"]")
      ?? bar.current;
    const box = target?.getBoundingClientRect();
    holdKeyboard();
    setLinkPopup({ x: box?.left ?? 0, y: (box?.bottom ?? 0) + 4, initial: formatState(editor).href ?? "" });
  };
  const openPicker = () => {
    const editor = actionEditor();
    if (!editor || !formatState(editor).can.image) return;
    choosePictures(liveEditor);
  };

  useEffect(() => {
    const removers: (() => void)[] = [];
    const formats: FormatCommand[] = [
      "body", "h1", "h2", "h3", "task", "bulleted", "numbered", "bold", "italic", "underline", "strike", "code",
      "codeBlock", "quote", "divider", "table",
    ];
    for (const command of formats) {
      removers.push(registerAction(`format.${command}`, () => void runFormat(actionEditor(), command)));
    }
    for (const action of TABLE_ACTIONS) {
      removers.push(registerAction(`table.${action}`, () => void onTable(actionEditor(), (target) => tableAction(target, action))));
    }
    removers.push(
      registerAction("table.headerRow", () => void onTable(actionEditor(), (target) => toggleTableHeader(target, "row"))),
      registerAction("table.headerCol", () => void onTable(actionEditor(), (target) => toggleTableHeader(target, "col"))),
      registerAction("format.link", () => openLink()),
      registerAction("format.image", () => openPicker()),
    );
    return () => {
      for (const remove of removers) remove();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const click = (item: BarItem | "more", anchor: HTMLElement) => {
    const editor = liveEditor();
    const state = current();
    switch (item) {
      case "heading":
        showPopupAt(anchor, headingItems(state), t("format.heading"));
        return;
      case "list":
        showPopupAt(anchor, listItems(state), t("format.list"));
        return;
      case "table":
        if (state.inTable) showPopupAt(anchor, tableItems(state), t("format.table"));
        else void runFormat(editor, "table");
        return;
      case "link":
        openLink(anchor);
        return;
      case "image":
        openPicker();
        return;
      case "more":
        showPopupAt(anchor, moreItems(anchor), t("format.more"));
        return;
      default:
        if (RUN_DIRECT.has(item)) void runFormat(editor, item as FormatCommand);
    }
  };

  const moreItems = (anchor: HTMLElement): PopupItem[] => {
    const state = current();
    const items: PopupItem[] = latest.current.hidden.map((item): PopupItem => {
      const text = t(`format.${item}` as MessageKey);
      switch (item) {
        case "heading":
          return { label: text, disabled: !state.can.h1, items: headingItems(state) };
        case "list":
          return { label: text, disabled: !state.can.bulleted && !state.can.numbered, items: listItems(state) };
        case "table":
          return state.inTable
            ? { label: text, items: tableItems(state) }
            : { label: text, disabled: !state.can.table, run: () => void runFormat(liveEditor(), "table") };
        case "link":
          return { label: text, disabled: !state.can.link, run: () => openLink(anchor) };
        case "image":
          return { label: text, disabled: !state.can.image, run: () => openPicker() };
        default:
          return {
            label: text,
            disabled: !state.can[item],
            shortcut: SHORTCUT_OF[item] ? shortcutLabel(SHORTCUT_OF[item]) : null,
            run: () => void runFormat(liveEditor(), item as FormatCommand),
          };
      }
    });
    for (const command of MORE_ONLY) {
      items.push({
        label: t(`format.${command}`),
        disabled: !state.can[command],
        shortcut: shortcutLabel(`format.${command}`),
        run: () => void runFormat(liveEditor(), command),
      });
    }
    return items;
  };

  const onKeyDown = (event: ReactKeyboardEvent<HTMLDivElement>) => {
    if (event.key !== "ArrowLeft" && event.key !== "ArrowRight") return;
    const buttons = [...(bar.current?.querySelectorAll<HTMLButtonElement>("button[data-item]") ?? [])].filter((b) => !b.disabled);
    if (buttons.length === 0) return;
    event.preventDefault();
    const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
    const step = event.key === "ArrowRight" ? 1 : -1;
    buttons[(at + step + buttons.length) % buttons.length]?.focus();
  };

  const button = (item: BarItem | "more") => (
    <IconButton
      key={item}
      icon={ICONS[item]}
      label={t(`format.${item}` as MessageKey)}
      action={item === "more" ? undefined : SHORTCUT_OF[item]}
      data-item={item}
      pressed={item === "more" ? morePressed(hidden, state) : pressed(item, state)}
      disabled={!enabled(item, state)}
      onMouseDown={(event) => event.preventDefault()}
      onClick={(event) => click(item, event.currentTarget)}
    />
  );

  return (
    <div ref={bar} className="qm-formatbar" role="toolbar" aria-label={t("format.label")} onKeyDown={onKeyDown}>
      <span ref={probe} className="qm-formatbar__probe" aria-hidden="true" />
      {shown.map(button)}
      {button("more")}
      {link && (
        <LinkPopup
          {...link}
          onDone={(value) => {
            setLinkPopup(null);
            setLink(liveEditor(), value);
          }}
          onCancel={() => {
            setLinkPopup(null);
            liveEditor()?.commands.focus();
          }}
        />
      )}
    </div>
  );
}
