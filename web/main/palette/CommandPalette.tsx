// The command palette: one field over the window that finds notes, text inside
// notes and commands.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import type { Backend } from "../../shared/backend/backend.ts";
import { loadBackend } from "../../shared/backend/index.ts";
import { useStore, useTranslate } from "../ground/react-hooks.ts";
import { LocaleStore } from "../../shared/i18n/translate.ts";
import { searchTerms, type Range } from "../../shared/search/search.ts";
import { OS } from "../../shared/os.ts";
import { SettingsStore } from "../../shared/settings/store.ts";
import { ActionRegistry, registerAction, runAction } from "../ground/actions.ts";
import { claimKeyboard } from "../ground/keyboard-hold.ts";
import { useCompositionField } from "../ground/composition-field.ts";
import { matchKeymap } from "../ground/keymap.ts";
import { NavigationStore, openNote } from "../ground/navigation.ts";
import { WorkspaceStore } from "../ground/workspace-store.ts";
import { liveDisplayTitle, liveTitle } from "../library/display-title.ts";
import { useHotkeyRefusal } from "../ground/hotkey-status.ts";
import { fullTextRequests, type FullTextRequests } from "./full-text.ts";
import { paletteCommands } from "./palette-commands.ts";
import { foldedTitles } from "./palette-index.ts";
import {
  drawableRanges, noteItems, paletteGroups, type FullTextResult, type GroupKey, type PaletteItem, type PaletteNotes,
} from "./palette-list.ts";
import { PaletteStore, setPaletteOpen, togglePalette } from "./palette-store.ts";

export const SEARCH_DELAY_MS = 150;
export const SEARCH_LIMIT = 25;

const GROUP_TITLES = {
  recent: "palette.recentNotes",
  commands: "palette.commands",
  notes: "palette.notes",
  text: "palette.fullText",
} as const satisfies Record<GroupKey, string>;

const EMPTY_RESULT: FullTextResult = { q: "", list: [] };

function Highlighted({ text, ranges }: { text: string; ranges: readonly Range[] }) {
  const parts: ReactNode[] = [];
  let at = 0;
  for (const [from, to] of drawableRanges(text, ranges)) {
    if (from > at) parts.push(text.slice(at, from));
    parts.push(<mark key={from} className="qm-pal__hit">{text.slice(from, to)}</mark>);
    at = to;
  }
  if (at < text.length) parts.push(text.slice(at));
  return <>{parts}</>;
}

/** The full-text result for the terms: asked 150 ms after the last change, one request out at a time. */
function useFullText(joined: string): FullTextResult {
  const [result, setResult] = useState<FullTextResult>(EMPTY_RESULT);
  const requests = useRef<FullTextRequests | null>(null);
  useEffect(() => {
    const made = fullTextRequests(
      (query) => loadBackend().then((backend: Backend) => backend.search({ query, limit: SEARCH_LIMIT })).then((answer) => answer.hits),
      setResult,
      (error) => console.error("[palette] search failed", error),
    );
    requests.current = made;
    return () => made.close();
  }, []);
  useEffect(() => {
    const asking = requests.current!;
    asking.typed(joined);
    if (joined === "") {
      setResult(EMPTY_RESULT);
      return;
    }
    const timer = window.setTimeout(() => asking.paused(joined), SEARCH_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [joined]);
  return result;
}

function Palette() {
  const t = useTranslate();
  const [query, setQuery] = useState("");
  const input = useCompositionField(setQuery);
  const [active, setActive] = useState(0);
  const field = useRef<HTMLInputElement>(null);
  const dialog = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLDivElement>(null);
  const returnTo = useRef<HTMLElement | null>(null);

  const notes = useStore(WorkspaceStore, (state) => state.tree?.notes ?? null);
  const locale = useStore(LocaleStore, (state) => state.locale);
  const live = useStore(liveTitle, (state) => state);
  const settings = useStore(SettingsStore, (state) => state.settings);
  const hotkeyInactive = useHotkeyRefusal() !== null;
  const handlers = useStore(ActionRegistry, (state) => state.handlers);
  const view = useStore(NavigationStore, (state) => state.view);
  const hasNote = useStore(NavigationStore, (state) => state.notePath !== null);

  const terms = useMemo(() => searchTerms(query), [query]);
  const fullText = useFullText(terms.join(" "));
  const commands = useMemo(() => paletteCommands({
    translate: t, settings, hotkeyInactive, noteView: view === "note", hasNote, hasAction: (name) => handlers.has(name),
    backend: loadBackend,
  }), [t, settings, hotkeyInactive, view, hasNote, handlers]);
  const listed = useMemo((): PaletteNotes => ({
    list: notes ?? [],
    titleOf: (note) => liveDisplayTitle(note, locale, live),
    folded: () => foldedTitles(notes ?? [], locale),
    livePath: live.owner === null ? null : live.path(),
  }), [notes, locale, live]);
  const shownNotes = useMemo(() => noteItems(terms, listed), [terms, listed]);
  const groups = useMemo(() => paletteGroups(terms, shownNotes, commands, fullText), [terms, shownNotes, commands, fullText]);
  const items = useMemo(() => groups.flatMap((group) => group.items), [groups]);
  const activeIndex = items.length === 0 ? -1 : Math.min(active, items.length - 1);

  useEffect(() => setActive(0), [query]);

  const close = () => {
    const back = returnTo.current;
    if (back && back.isConnected && back !== document.body) back.focus({ preventScroll: true });
    else if (dialog.current?.contains(document.activeElement)) (document.activeElement as HTMLElement).blur();
    setPaletteOpen(false);
  };

  const activate = (item: PaletteItem | undefined) => {
    if (!item) return;
    close();
    if (item.kind === "command") item.command.run();
    else if (item.kind === "note") openNote(item.note.path);
    else openNote(item.hit.path, item.seek);
  };

  useLayoutEffect(() => {
    const remembered = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    field.current?.focus();
    const claim = claimKeyboard();
    returnTo.current = claim.prev ?? remembered;
    if (claim.escaped) {
      close();
      return;
    }
    if (claim.text !== "") {
      input.setText(claim.text);
      setQuery(claim.text);
    }
    // Runs once per opening; close reads refs only.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // The page behind is inert while the palette is shown. A layout effect, so that on closing
  // the page is live again before the focus goes back to it below.
  const root = document.getElementById("root");
  useLayoutEffect(() => {
    if (!root) return;
    root.inert = true;
    return () => {
      root.inert = false;
    };
  }, [root]);

  // Closed some other way (the menu's toggle), or the focus could not go back while the page
  // was inert: it must not stay on nothing or on the palette's vanishing field.
  useLayoutEffect(() => () => {
    const focused = document.activeElement;
    if (focused !== null && focused !== document.body && !dialog.current?.contains(focused)) return;
    const back = returnTo.current;
    if (back && back.isConnected && back !== document.body && !dialog.current?.contains(back)) back.focus({ preventScroll: true });
  }, []);

  useEffect(() => {
    document.getElementById(`qm-pal-${activeIndex}`)?.scrollIntoView?.({ block: "nearest" });
  }, [activeIndex]);

  const latest = useRef({ items, activeIndex, activate, close, input });
  latest.current = { items, activeIndex, activate, close, input };
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      event.stopPropagation();
      const { items: shown, activeIndex: current, activate: run, close: shut, input: typed } = latest.current;
      if (!dialog.current?.contains(document.activeElement)) field.current?.focus();
      const inComposition = typed.composing(event) || Boolean(field.current && (field.current as unknown as { isComposing?: boolean }).isComposing);
      if (event.key === "Escape") {
        if (!inComposition) {
          event.preventDefault();
          shut();
        }
        return;
      }
      if (matchKeymap(event, OS === "mac").some((entry) => entry.action === "palette.toggle")) {
        event.preventDefault();
        // Through the action, so that the menu's Search item reporting the same keys within
        // the duplicate window toggles once, not open and closed again.
        if (!runAction("palette.toggle", "key")) shut();
        return;
      }
      if (event.key === "Tab") {
        event.preventDefault();
        field.current?.focus();
        return;
      }
      if (inComposition) return;
      if (event.key === "ArrowDown" || event.key === "ArrowUp") {
        event.preventDefault();
        if (shown.length === 0) return;
        const step = event.key === "ArrowDown" ? 1 : -1;
        setActive((current + step + shown.length) % shown.length);
        return;
      }
      if (event.key === "Enter") {
        event.preventDefault();
        run(shown[current]);
      }
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);

  let index = 0;
  return (
    <div className="qm-pal-layer" aria-hidden={false}>
      <div className="qm-pal__scrim" onMouseDown={(event) => { event.preventDefault(); close(); }} />
      <div
        ref={dialog}
        className="qm-pal"
        role="dialog"
        aria-modal="true"
        aria-label={t("palette.label")}
        onMouseDown={(event) => {
          if (event.target !== field.current) event.preventDefault();
        }}
      >
        <input
          ref={field}
          className="qm-pal__field"
          role="combobox"
          aria-expanded="true"
          aria-controls="qm-pal-list"
          aria-activedescendant={activeIndex >= 0 ? `qm-pal-${activeIndex}` : undefined}
          aria-autocomplete="list"
          autoComplete="off"
          spellCheck={false}
          placeholder={t("palette.placeholder")}
          {...input.inputProps}
        />
        <div ref={list} id="qm-pal-list" className="qm-pal__list" role="listbox" aria-label={t("palette.results")}>
          {groups.map((group) => (
            <div key={group.key} role="group" aria-labelledby={`qm-pal-g-${group.key}`}>
              <div id={`qm-pal-g-${group.key}`} className="qm-pal__group">{t(GROUP_TITLES[group.key])}</div>
              {group.items.map((item) => {
                const mine = index++;
                return (
                  <div
                    key={item.id}
                    id={`qm-pal-${mine}`}
                    role="option"
                    aria-selected={mine === activeIndex}
                    data-id={item.id}
                    className={`qm-pal__item qm-pal__item--${item.kind}${mine === activeIndex ? " qm-pal__item--active" : ""}`}
                    onMouseMove={() => { if (mine !== activeIndex) setActive(mine); }}
                    onClick={() => activate(item)}
                  >
                    {item.kind === "command" ? (
                      <>
                        <span className="qm-pal__label">{item.command.label}</span>
                        {item.command.tag ? <span className="qm-pal__tag">{t(item.command.tag)}</span> : null}
                        {item.command.keys ? <kbd className="qm-pal__keys">{item.command.keys}</kbd> : null}
                      </>
                    ) : item.kind === "note" ? (
                      <span className="qm-pal__label"><Highlighted text={item.title} ranges={item.ranges} /></span>
                    ) : (
                      <>
                        <span className="qm-pal__label"><Highlighted text={item.hit.title} ranges={item.hit.titleRanges} /></span>
                        {item.hit.snippet !== "" ? (
                          <span className="qm-pal__snippet"><Highlighted text={item.hit.snippet} ranges={item.hit.ranges} /></span>
                        ) : null}
                      </>
                    )}
                  </div>
                );
              })}
            </div>
          ))}
        </div>
        <div className="qm-pal__hint">
          <span>{`↵ ${t("palette.hintOpen")}`}</span>
          <span>{`Esc ${t("palette.hintClose")}`}</span>
        </div>
      </div>
    </div>
  );
}

/** Mounted for the page's life; registers the palette's action. */
export function CommandPalette() {
  const open = useStore(PaletteStore, (state) => state.open);
  useEffect(() => registerAction("palette.toggle", togglePalette), []);
  useEffect(() => () => {
    if (PaletteStore.getState().open) setPaletteOpen(false);
  }, []);
  return open ? createPortal(<Palette />, document.body) : null;
}
