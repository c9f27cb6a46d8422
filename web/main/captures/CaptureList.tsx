// The Captures column's list: one card per note directly in Inbox, newest first,
// each with its rendered text, its time and its actions (insert at the caret,
// edit in place, delete); a card can be dragged into the note; a row at the end
// writes a new capture.
import { CornerDownLeft, Pencil, Plus, Trash2 } from "lucide-react";
import {
  useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent,
} from "react";
import type { Backend } from "../../shared/backend/backend.ts";
import { loadBackend } from "../../shared/backend/index.ts";
import type { NoteEntry } from "../../shared/backend/records.ts";
import { useStore, useTranslate } from "../ground/react-hooks.ts";
import { isComposingKey } from "../../shared/composing.ts";
import { LocaleStore, translateNow } from "../../shared/i18n/translate.ts";
import { renderMarkdownPreview } from "../../shared/markdown/index.ts";
import { stripFrontMatter } from "../../shared/markdown/front-matter.ts";
import { captureNote } from "../../shared/notes/capture-notes.ts";
import { languageOf } from "../../shared/notes/stems.ts";
import { OS } from "../../shared/os.ts";
import { FRAGMENT_DRAG_TYPE } from "../../shared/settings/defaults.ts";
import { beginCaptureDrag, CaptureHostStore, endCaptureDrag, type CaptureHost } from "../editor/capture-host.ts";
import { formatNoteSize, opensOnItsOwn } from "../editor/large-note.ts";
import { fileOperationsNow } from "../files/window-operations.ts";
import { IconButton } from "../ground/IconButton.tsx";
import { NavigationStore } from "../ground/navigation.ts";
import { reloadWorkspace, WorkspaceStore } from "../ground/workspace-store.ts";
import { showToast } from "../status/toasts.ts";
import { saveCaptureEdit } from "./capture-edit.ts";
import { captureList, captureTimeLabel, versionKey, CAPTURE_DIR } from "./capture-rules.ts";
import "./captures.css";

const language = () => languageOf(LocaleStore.getState().locale);

const hasModifier = (event: ReactKeyboardEvent) => event.shiftKey || event.altKey || event.ctrlKey || event.metaKey;

/** ⌘ on macOS, Ctrl elsewhere; "Control" is then the Super key. */
const primaryHeld = (event: ReactKeyboardEvent) => (OS === "mac" ? event.metaKey : event.ctrlKey);
const controlHeld = (event: ReactKeyboardEvent) => (OS === "mac" ? event.ctrlKey : event.metaKey);

// ---- contents -----------------------------------------------------------------

/**
 * The captures' texts, read again whenever a note's version key (mtime and size)
 * changes; an answer for a version no longer wanted is dropped, a failed read is
 * tried again at the next change of the list.
 */
function useCaptureContents(captures: readonly NoteEntry[]): ReadonlyMap<string, string> {
  const [contents, setContents] = useState<ReadonlyMap<string, string>>(() => new Map());
  const requested = useRef(new Map<string, string>());
  const versions = captures.map((note) => `${note.path}\u0000${versionKey(note)}`).join("\u0001");
  useEffect(() => {
    let backend: Promise<Backend> | null = null;
    for (const note of captures) {
      const key = versionKey(note);
      const { path } = note;
      // A capture too large to open on its own would hold the column as it is rendered.
      if (requested.current.get(path) === key || !opensOnItsOwn(note.size)) continue;
      requested.current.set(path, key);
      backend ??= loadBackend();
      backend.then((chosen) => chosen.noteRead({ path })).then(({ content }) => {
        if (requested.current.get(path) !== key) return;
        setContents((previous) => new Map(previous).set(path, content));
      }, (error: unknown) => {
        console.error("[capture] read failed", path, error);
        if (requested.current.get(path) === key) requested.current.delete(path);
      });
    }
    // The joined versions stand for the list: a new array with the same notes reads nothing.
  }, [versions]);
  return contents;
}

// ---- a card -------------------------------------------------------------------

interface CardProps {
  note: NoteEntry;
  content: string | undefined;
  index: number;
  host: CaptureHost | null;
  now: number;
  /** The card at `index` gained (true) or lost (false) the focus. */
  onFocusChange(index: number, gained: boolean): void;
  onMove(card: HTMLElement, step: 1 | -1): void;
}

function CardText({ note, content }: { note: NoteEntry; content: string | undefined }) {
  const t = useTranslate();
  const locale = useStore(LocaleStore, (state) => state.locale);
  const box = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const container = box.current;
    if (!container) return;
    container.replaceChildren();
    container.removeAttribute("data-clamped");
    if (content === undefined) return;
    const preview = renderMarkdownPreview(content);
    preview.classList.add("kd-prose--sm");
    container.append(preview);
    if (container.scrollHeight > container.clientHeight + 1) container.setAttribute("data-clamped", "");
  }, [content]);
  if (!opensOnItsOwn(note.size)) {
    return <div className="qm-frag__text">{t("editor.tooLarge", { title: note.title, size: formatNoteSize(note.size, locale) })}</div>;
  }
  return <div className="qm-frag__text" ref={box} />;
}

function CaptureEditField({ initial, minHeight, onCancel, onFinish }: {
  initial: string;
  minHeight: number;
  onCancel(): void;
  onFinish(text: string, refocus: boolean): Promise<void>;
}) {
  const t = useTranslate();
  const [text, setText] = useState(initial);
  const field = useRef<HTMLTextAreaElement>(null);
  const finishing = useRef(false);
  useLayoutEffect(() => {
    const node = field.current;
    if (!node) return;
    node.style.height = "auto";
    node.style.height = `${Math.max(minHeight, node.scrollHeight)}px`;
  }, [text, minHeight]);
  useLayoutEffect(() => {
    const node = field.current;
    if (!node) return;
    node.focus();
    node.setSelectionRange(node.value.length, node.value.length);
  }, []);
  const finish = (refocus: boolean) => {
    // ⌘Enter moves the focus, which blurs the field: the second finish of the same save counts for nothing.
    if (finishing.current) return;
    finishing.current = true;
    void onFinish(field.current?.value ?? text, refocus).finally(() => {
      finishing.current = false;
    });
  };
  return (
    <textarea
      ref={field}
      className="kd-field__input kd-field__input--box qm-frag__field"
      aria-label={t("capture.fieldAria")}
      spellCheck={false}
      value={text}
      onChange={(event) => setText(event.target.value)}
      onBlur={() => finish(false)}
      onKeyDown={(event) => {
        event.stopPropagation();
        if (isComposingKey(event.nativeEvent)) return;
        if (event.key === "Escape") {
          event.preventDefault();
          finishing.current = true;
          onCancel();
        } else if (event.key === "Enter" && (primaryHeld(event) || controlHeld(event))) {
          event.preventDefault();
          finish(true);
        }
      }}
    />
  );
}

function CaptureCard({ note, content, index, host, now, onFocusChange, onMove }: CardProps) {
  const t = useTranslate();
  const locale = useStore(LocaleStore, (state) => state.locale);
  const noteShown = useStore(NavigationStore, (state) => state.view === "note") && host !== null;
  const card = useRef<HTMLDivElement>(null);
  const [editing, setEditing] = useState<{ before: string; minHeight: number } | null>(null);
  const [dragging, setDragging] = useState(false);
  const { path } = note;

  const insert = () => {
    if (noteShown) host?.insertAtCaret(path);
  };

  const refocus = () => requestAnimationFrame(() => card.current?.focus());

  if (editing !== null) {
    return (
      <CaptureEditField
        initial={editing.before.replace(/\n$/, "")}
        minHeight={editing.minHeight}
        onCancel={() => {
          setEditing(null);
          refocus();
        }}
        onFinish={async (text, focus) => {
          const backend = await loadBackend();
          const operations = await fileOperationsNow();
          const saved = await saveCaptureEdit({
            backend,
            language,
            rename: (from, stem) => operations.rename(from, stem),
            reload: () => reloadWorkspace(backend),
            failed: () => void showToast({ message: translateNow("capture.editFailed") }),
          }, path, editing.before, text);
          if (!saved) return;
          setEditing(null);
          if (focus) refocus();
        }}
      />
    );
  }

  return (
    <div
      ref={card}
      className="qm-frag"
      role="group"
      aria-label={note.title}
      aria-keyshortcuts={noteShown ? "Enter" : undefined}
      tabIndex={0}
      draggable
      data-dragging={dragging ? "" : undefined}
      data-path={path}
      onFocus={() => onFocusChange(index, true)}
      onBlur={(event) => {
        const self = event.currentTarget;
        // A card that was removed keeps its index remembered, for the card that takes its place.
        setTimeout(() => {
          if (self.isConnected && !self.contains(document.activeElement)) onFocusChange(index, false);
        }, 0);
      }}
      onKeyDown={(event) => {
        if (event.target !== event.currentTarget || isComposingKey(event.nativeEvent)) return;
        if (event.key === "Enter" && !hasModifier(event) && noteShown) {
          event.preventDefault();
          event.stopPropagation();
          insert();
        } else if ((event.key === "ArrowDown" || event.key === "ArrowUp") && !hasModifier(event)) {
          event.preventDefault();
          event.stopPropagation();
          onMove(event.currentTarget, event.key === "ArrowDown" ? 1 : -1);
        }
      }}
      onDragStart={(event) => {
        if (event.target !== event.currentTarget) return;
        if (content === undefined) {
          event.preventDefault();
          return;
        }
        const transfer = event.dataTransfer;
        transfer.setData(FRAGMENT_DRAG_TYPE, path);
        transfer.effectAllowed = "copyMove";
        try {
          const rect = event.currentTarget.getBoundingClientRect();
          const ghost = document.createElement("div");
          ghost.className = "qm-frag-ghost";
          ghost.style.left = `${rect.left}px`;
          ghost.style.top = `${rect.top}px`;
          ghost.style.width = `${rect.width}px`;
          const copy = event.currentTarget.cloneNode(true) as HTMLElement;
          copy.removeAttribute("tabindex");
          copy.style.width = `${rect.width}px`;
          ghost.append(copy);
          document.body.append(ghost);
          transfer.setDragImage(ghost, event.clientX - rect.left, event.clientY - rect.top);
          setTimeout(() => ghost.remove(), 0);
        } catch {
          // The browser's own drag image serves as well.
        }
        const body = stripFrontMatter(content);
        beginCaptureDrag(host?.view() ?? null, path, body);
        setDragging(true);
      }}
      onDragEnd={() => {
        endCaptureDrag(host?.view() ?? null);
        setDragging(false);
      }}
    >
      <CardText note={note} content={content} />
      <div className="qm-frag__foot">
        <span className="qm-frag__time">{captureTimeLabel(note.mtime, now, locale)}</span>
        <span className="qm-frag__actions">
          {noteShown && (
            <IconButton icon={CornerDownLeft} bare label={t("fragment.insert")} data-shortcut="↩" onClick={insert} />
          )}
          <IconButton
            icon={Pencil}
            bare
            label={t("capture.edit")}
            disabled={content === undefined}
            onClick={(event) => {
              if (content === undefined) return;
              const height = (event.currentTarget.closest(".qm-frag") as HTMLElement | null)?.getBoundingClientRect().height ?? 0;
              setEditing({ before: content, minHeight: height });
            }}
          />
          <IconButton
            icon={Trash2}
            bare
            label={t("row.delete")}
            onClick={() => void fileOperationsNow().then((operations) => operations.trash(path))}
          />
        </span>
      </div>
    </div>
  );
}

// ---- the new-capture row ----------------------------------------------------------

function NewCaptureRow() {
  const t = useTranslate();
  const [open, setOpen] = useState(false);
  const [text, setText] = useState("");
  const composing = useRef(false);
  const field = useRef<HTMLTextAreaElement>(null);
  useLayoutEffect(() => {
    if (open) field.current?.focus();
  }, [open]);
  const close = () => {
    setOpen(false);
    setText("");
  };
  return (
    <div className="qm-note qm-note--add">
      <Plus className="qm-add__mark" aria-hidden="true" strokeWidth={1.5} size={16} />
      <div className="qm-add__body">
        {open ? (
          <textarea
            ref={field}
            className="qm-edit__title"
            rows={1}
            aria-label={t("capture.add")}
            value={text}
            onChange={(event) => setText(event.target.value)}
            onCompositionStart={() => {
              composing.current = true;
            }}
            onCompositionEnd={() => {
              composing.current = false;
            }}
            onBlur={() => {
              if (text.trim() === "") close();
            }}
            onKeyDown={(event) => {
              if (composing.current || isComposingKey(event.nativeEvent)) return;
              if (event.key === "Escape") {
                event.preventDefault();
                event.stopPropagation();
                close();
              } else if (event.key === "Enter" && !event.shiftKey) {
                event.preventDefault();
                const note = captureNote(text, language());
                if (note === null) {
                  close();
                  return;
                }
                void fileOperationsNow()
                  .then((operations) => operations.create(CAPTURE_DIR, note.content, language()))
                  .then((created) => {
                    if (created !== null) setText("");
                  });
              }
            }}
          />
        ) : (
          <button type="button" className="qm-add__label" id="qm-capture-add" onClick={() => setOpen(true)}>
            {t("capture.add")}
          </button>
        )}
      </div>
    </div>
  );
}

// ---- the list ---------------------------------------------------------------------

export function CaptureList() {
  const t = useTranslate();
  const tree = useStore(WorkspaceStore, (state) => state.tree);
  const openPath = useStore(NavigationStore, (state) => state.notePath);
  const host = useStore(CaptureHostStore, (state) => state.host);
  const captures = useMemo(() => (tree === null ? [] : captureList(tree.notes, openPath)), [tree, openPath]);
  const contents = useCaptureContents(captures);
  const list = useRef<HTMLUListElement>(null);
  const remembered = useRef<number | null>(null);
  const order = captures.map((note) => note.path).join("\u0000");
  const previousOrder = useRef(order);

  const onFocusChange = useCallback((index: number, gained: boolean) => {
    if (gained) remembered.current = index;
    else if (remembered.current === index) remembered.current = null;
  }, []);

  const cards = () => [...(list.current?.querySelectorAll<HTMLElement>(".qm-frag") ?? [])];

  const onMove = useCallback((card: HTMLElement, step: 1 | -1) => {
    const all = cards();
    all[all.indexOf(card) + step]?.focus();
  }, []);

  // A deleted or moved-away card hands the focus to the card now in its place.
  useLayoutEffect(() => {
    if (previousOrder.current === order) return;
    previousOrder.current = order;
    const active = document.activeElement;
    if (remembered.current === null || (active !== null && active !== document.body)) return;
    const all = cards();
    if (all.length === 0) {
      document.getElementById("qm-capture-add")?.focus();
      return;
    }
    all[Math.min(remembered.current, all.length - 1)]?.focus();
  }, [order]);

  const now = Date.now();
  return (
    <ul className="qm-frags" aria-label={t("capture.title")} ref={list}>
      {captures.map((note, index) => (
        <li className="qm-frags__item" key={note.path}>
          <CaptureCard
            note={note}
            content={contents.get(note.path)}
            index={index}
            host={host}
            now={now}
            onFocusChange={onFocusChange}
            onMove={onMove}
          />
        </li>
      ))}
      {tree !== null && (
        <li className="qm-frags__add">
          <NewCaptureRow />
        </li>
      )}
    </ul>
  );
}
