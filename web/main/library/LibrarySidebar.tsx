// The library column: the folder tree, the title filter, row menus, renaming in
// place, dragging rows onto folders, and the trash list with its confirmation.
import {
  ArrowLeft, ArrowUpDown, ChevronRight, File, Folder, FolderPlus, MoreHorizontal, PanelLeftClose, Pin, Search,
  SquarePen, Trash2,
} from "lucide-react";
import {
  forwardRef, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type DragEvent, type KeyboardEvent, type MouseEvent,
  type ReactNode,
} from "react";
import type { Backend } from "../../shared/backend/backend.ts";
import { loadBackend } from "../../shared/backend/index.ts";
import type { FolderEntry, NoteEntry, TrashEntry, TreeListing } from "../../shared/backend/records.ts";
import { LocaleStore, useTranslate } from "../../shared/i18n/translate.ts";
import { SettingsStore, updateSettings } from "../../shared/settings/store.ts";
import { useStore } from "../../shared/store/store.ts";
import { fileOperationsNow } from "../files/window-operations.ts";
import { closeMenu, showMenu, showMenuAt, type MenuItem } from "../menu/menu-store.ts";
import { registerAction, runAction } from "../ground/actions.ts";
import { useDialogKeys } from "../ground/dialog-keys.ts";
import { NavigationStore, openNote } from "../ground/navigation.ts";
import { IconButton } from "../ground/IconButton.tsx";
import { LayoutStore, setSidebarOpen } from "../ground/layout.ts";
import { WorkspaceStore } from "../ground/workspace-store.ts";
import { TrashStore } from "../files/file-operations.ts";
import { liveDisplayTitle, liveTitle, noteDisplayTitle } from "./display-title.ts";
import { hideSidebarFilter, setSidebarQuery, showSidebarFilter, SidebarFilterStore } from "./filter-store.ts";
import { SelectedFolderStore, selectFolder } from "./selected-folder.ts";
import {
  ConfirmStore, DragStore, expandFolder, ExpandedFolders, followFolders, hideTrash, RenameStore, setRenaming, showTrash,
  toggleFolder, type ConfirmRequest,
} from "./sidebar-stores.ts";
import {
  buildTreeLevel, canDrop, filterKey, filterNotes, moveTargets, parseRowData, ROW_DATA_TYPE, type RowItem,
} from "./tree-rules.ts";
import { setNoteTitle } from "./title-bridge.ts";

const HOVER_EXPAND_MS = 600;

const backendNow = (): Promise<Backend> => loadBackend();

/** Starts renaming once the menu that asked for it has closed and handed the focus back. */
function renameAfterMenu(path: string): void {
  requestAnimationFrame(() => setRenaming(path));
}

/** Moves a row into `dir` and keeps the expansion and the selection with it. */
export async function moveItem(item: RowItem, dir: string): Promise<void> {
  if (!canDrop(item, dir)) return;
  const ops = await fileOperationsNow();
  if (item.kind === "note") {
    const moved = await ops.move(item.path, dir);
    if (moved !== null && moved !== item.path) expandFolder(dir);
    return;
  }
  const moved = await ops.moveFolder(item.path, dir);
  if (moved === null || moved === item.path) return;
  followFolders(item.path, moved);
  expandFolder(dir);
  if (SelectedFolderStore.getState().folder === item.path) selectFolder(moved);
}

export async function newFolder(dir: string): Promise<void> {
  const created = await (await fileOperationsNow()).newFolder(dir);
  if (created === null) return;
  expandFolder(dir);
  renameAfterMenu(created);
}

export function openTrash(): void {
  hideSidebarFilter();
  closeMenu();
  void backendNow().then((backend) => showTrash(backend));
}

export function closeTrash(): void {
  ConfirmStore.setState({ request: null });
  hideTrash();
}

export function requestPurge(entry: TrashEntry): void {
  if (SettingsStore.getState().settings.confirmPermanentDelete) {
    ConfirmStore.setState({ request: { kind: "purge", folder: entry.kind === "folder", id: entry.id, name: trashName(entry) } });
  } else {
    void fileOperationsNow().then((ops) => ops.purge(entry.id));
  }
}

function trashName(entry: TrashEntry): string {
  if (entry.kind === "folder") return entry.name;
  return noteDisplayTitle({ path: entry.path, title: entry.name.replace(/\.md$/i, ""), heading: entry.heading },
    LocaleStore.getState().locale);
}

function useLibrary() {
  const tree = useStore(WorkspaceStore, (state) => state.tree);
  const pinnedList = useStore(WorkspaceStore, (state) => state.pinned);
  const sort = useStore(SettingsStore, (state) => state.settings.sidebarSort);
  const locale = useStore(LocaleStore, (state) => state.locale);
  const live = useStore(liveTitle, (state) => state);
  const pinned = useMemo(() => new Set(pinnedList), [pinnedList]);
  // Titles kept per listing: the shared heading cache holds 4000 headings, so a
  // larger library would parse every heading again on each keystroke of the filter.
  const titles = useMemo(() => new WeakMap<NoteEntry, string>(), [tree, locale]);
  const storedTitle = useCallback((note: NoteEntry) => {
    let title = titles.get(note);
    if (title === undefined) {
      title = noteDisplayTitle(note, locale);
      titles.set(note, title);
    }
    return title;
  }, [titles, locale]);
  const liveTitleOf = useCallback((note: NoteEntry) =>
    (live.owner !== null && live.path() === note.path ? liveDisplayTitle(note, locale, live) : storedTitle(note)),
  [locale, live, storedTitle]);
  return { tree, pinned, sort, storedTitle, liveTitleOf };
}

function useOpenNotePath(): string | null {
  return useStore(NavigationStore, (state) => (state.view === "note" ? state.notePath : null));
}

// ---- dragging ---------------------------------------------------------------

interface DropPlace {
  /** The folder the pointer is over ("" for the top), or null where nothing may be dropped. */
  folder: string | null;
}

function dropPlace(target: EventTarget | null): DropPlace {
  const element = target instanceof Element ? target : null;
  if (!element) return { folder: null };
  const row = element.closest<HTMLElement>("[data-row]");
  if (row) {
    if (element.closest(".qm-row__more")) return { folder: null };
    return { folder: row.dataset.row === "folder" ? row.dataset.path ?? null : null };
  }
  if (element.closest(".qm-sidebar__head, .qm-sidebar__list")) return { folder: "" };
  return { folder: null };
}

function useRowDrops(trashShown: boolean) {
  const timer = useRef<{ path: string; id: number } | null>(null);
  const cancel = useCallback(() => {
    if (timer.current) window.clearTimeout(timer.current.id);
    timer.current = null;
  }, []);
  useEffect(() => cancel, [cancel]);

  const onDragOver = useCallback((event: DragEvent<HTMLElement>) => {
    const { drag } = DragStore.getState();
    if (!drag || trashShown || !event.dataTransfer.types.includes(ROW_DATA_TYPE)) return;
    const { folder } = dropPlace(event.target);
    const accepted = folder !== null && canDrop(drag, folder) ? folder : null;
    event.preventDefault();
    event.dataTransfer.dropEffect = accepted === null ? "none" : "move";
    if (DragStore.getState().target !== accepted) DragStore.setState({ target: accepted });
    const hoverable = folder !== null && folder !== ""
      && !(drag.kind === "folder" && (folder === drag.path || folder.startsWith(`${drag.path}/`)))
      && !ExpandedFolders.getState().open.has(folder);
    if (!hoverable) {
      cancel();
      return;
    }
    if (timer.current?.path === folder) return;
    cancel();
    timer.current = {
      path: folder,
      id: window.setTimeout(() => {
        timer.current = null;
        if (!ExpandedFolders.getState().open.has(folder)) toggleFolder(folder);
      }, HOVER_EXPAND_MS),
    };
  }, [cancel, trashShown]);

  const onDragLeave = useCallback((event: DragEvent<HTMLElement>) => {
    const next = event.relatedTarget;
    if (next instanceof Node && event.currentTarget.contains(next)) return;
    cancel();
    if (DragStore.getState().target !== null) DragStore.setState({ target: null });
  }, [cancel]);

  const onDrop = useCallback((event: DragEvent<HTMLElement>) => {
    const item = parseRowData(event.dataTransfer.getData(ROW_DATA_TYPE)) ?? DragStore.getState().drag;
    if (!item || trashShown) return;
    event.preventDefault();
    cancel();
    DragStore.setState({ drag: null, target: null });
    const { folder } = dropPlace(event.target);
    if (folder !== null) void moveItem(item, folder);
  }, [cancel, trashShown]);

  return { onDragOver, onDragLeave, onDrop };
}

function rowDragProps(item: RowItem) {
  return {
    draggable: true,
    onDragStart: (event: DragEvent<HTMLElement>) => {
      event.dataTransfer.setData(ROW_DATA_TYPE, JSON.stringify(item));
      event.dataTransfer.effectAllowed = "move";
      closeMenu();
      DragStore.setState({ drag: item, target: null });
    },
    onDragEnd: () => DragStore.setState({ drag: null, target: null }),
  };
}

// ---- rows -------------------------------------------------------------------

function RenameField({ path, initial, onCommit }: { path: string; initial: string; onCommit: (text: string) => void }) {
  const t = useTranslate();
  const field = useRef<HTMLInputElement>(null);
  const done = useRef(false);
  useLayoutEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, []);
  const finish = (commit: boolean) => {
    if (done.current) return;
    done.current = true;
    if (RenameStore.getState().path === path) setRenaming(null);
    const text = (field.current?.value ?? "").trim();
    if (commit && text !== "" && text !== initial.trim()) onCommit(text);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    event.stopPropagation();
    if (event.nativeEvent.isComposing || event.keyCode === 229) return;
    if (event.key === "Enter") {
      event.preventDefault();
      finish(true);
    } else if (event.key === "Escape") {
      event.preventDefault();
      finish(false);
    }
  };
  return (
    <input
      ref={field}
      className="qm-row__rename"
      aria-label={t("tree.nameAria")}
      spellCheck={false}
      defaultValue={initial}
      onKeyDown={onKeyDown}
      onBlur={() => finish(true)}
    />
  );
}

function rowMenuAt(event: MouseEvent<HTMLElement>, items: MenuItem[], label: string, more: HTMLElement | null) {
  event.preventDefault();
  showMenu(event.clientX, event.clientY, items, label, more);
}

/** A row's "More" button: its menu, titled with the row's name, opens below it. */
const RowMoreButton = forwardRef<HTMLButtonElement, { items: () => MenuItem[]; label: string }>(function RowMoreButton(
  { items, label },
  ref,
) {
  const t = useTranslate();
  return (
    <IconButton
      ref={ref}
      bare
      icon={MoreHorizontal}
      label={t("row.more")}
      className="qm-row__more"
      onClick={(event) => showMenuAt(event.currentTarget, items(), label)}
    />
  );
});

function moveMenu(tree: TreeListing, item: RowItem, rootLabel: string): MenuItem[] {
  return moveTargets(tree, item).map((target) => ({
    label: target.label ?? rootLabel,
    depth: target.depth,
    disabled: target.disabled,
    run: () => void moveItem(item, target.dir),
  }));
}

interface NoteRowProps {
  note: NoteEntry;
  title: string;
  pinned: boolean;
  current: boolean;
  selected: boolean;
  depth: number;
  tree: TreeListing;
}

function NoteRow({ note, title, pinned, current, selected, depth, tree }: NoteRowProps) {
  const t = useTranslate();
  const renaming = useStore(RenameStore, (state) => state.path === note.path);
  const dragged = useStore(DragStore, (state) => state.drag?.path === note.path);
  const row = useRef<HTMLDivElement>(null);
  const more = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (current) row.current?.scrollIntoView?.({ block: "nearest" });
  }, [current]);
  const item: RowItem = { kind: "note", path: note.path };
  const items = (): MenuItem[] => [
    { label: t("tree.rename"), run: () => renameAfterMenu(note.path) },
    { label: t("tree.moveTo"), items: moveMenu(tree, item, t("place.root")) },
    {
      label: t(pinned ? "row.unpin" : "row.pin"),
      run: () => void fileOperationsNow().then((ops) => ops.pin(note.path, !pinned)),
    },
    { label: t("row.delete"), run: () => void fileOperationsNow().then((ops) => ops.trash(note.path)) },
  ];
  return (
    <div
      ref={row}
      className="qm-row qm-row--note"
      data-row="note"
      data-path={note.path}
      data-selected={selected ? "" : undefined}
      data-dragged={dragged ? "" : undefined}
      aria-current={current ? "page" : undefined}
      style={{ paddingLeft: 4 + 16 * depth }}
      onContextMenu={(event) => rowMenuAt(event, items(), title, more.current)}
      {...(renaming ? {} : rowDragProps(item))}
    >
      {renaming ? (
        <RenameField path={note.path} initial={title} onCommit={(text) => setNoteTitle(note.path, text)} />
      ) : (
        <button
          type="button"
          className="qm-row__main"
          onClick={() => {
            selectFolder(null);
            openNote(note.path);
          }}
        >
          <File aria-hidden="true" size={14} strokeWidth={1.5} />
          <span className="qm-row__label">{title}</span>
          {pinned ? <Pin className="qm-row__pin" aria-label={t("tree.pinned")} size={12} strokeWidth={1.5} /> : null}
        </button>
      )}
      <RowMoreButton ref={more} items={items} label={title} />
    </div>
  );
}

interface LevelProps {
  tree: TreeListing;
  dir: string;
  depth: number;
}

function FolderRow({ folder, depth, tree }: { folder: FolderEntry; depth: number; tree: TreeListing }) {
  const t = useTranslate();
  const expanded = useStore(ExpandedFolders, (state) => state.open.has(folder.path));
  const selected = useStore(SelectedFolderStore, (state) => state.folder === folder.path);
  const renaming = useStore(RenameStore, (state) => state.path === folder.path);
  const dragged = useStore(DragStore, (state) => state.drag?.path === folder.path);
  const accepting = useStore(DragStore, (state) => state.target === folder.path);
  const more = useRef<HTMLButtonElement>(null);
  const item: RowItem = { kind: "folder", path: folder.path };
  const items = (): MenuItem[] => [
    { label: t("tree.newFolder"), run: () => void newFolder(folder.path) },
    { label: t("tree.rename"), run: () => renameAfterMenu(folder.path) },
    { label: t("tree.moveTo"), items: moveMenu(tree, item, t("place.root")) },
    { label: t("row.delete"), run: () => void fileOperationsNow().then((ops) => ops.trashFolder(folder.path)) },
  ];
  const rename = async (name: string) => {
    const renamed = await (await fileOperationsNow()).renameFolder(folder.path, name);
    if (renamed === null || renamed === folder.path) return;
    // Expansion and selection go with the folder, as they do for a move.
    followFolders(folder.path, renamed);
    if (SelectedFolderStore.getState().folder === folder.path) selectFolder(renamed);
  };
  return (
    <>
      <div
        className="qm-row qm-row--folder"
        data-row="folder"
        data-path={folder.path}
        data-selected={selected ? "" : undefined}
        data-dragged={dragged ? "" : undefined}
        data-drop={accepting ? "" : undefined}
        style={{ paddingLeft: 4 + 16 * depth }}
        onContextMenu={(event) => rowMenuAt(event, items(), folder.name, more.current)}
        {...(renaming ? {} : rowDragProps(item))}
      >
        {renaming ? (
          <RenameField path={folder.path} initial={folder.name} onCommit={(name) => void rename(name)} />
        ) : (
          <button
            type="button"
            className="qm-row__main"
            aria-expanded={expanded}
            onClick={() => {
              selectFolder(folder.path);
              toggleFolder(folder.path);
            }}
          >
            <ChevronRight className="qm-row__chevron" aria-hidden="true" size={12} strokeWidth={1.5} />
            <Folder aria-hidden="true" size={14} strokeWidth={1.5} />
            <span className="qm-row__label">{folder.name}</span>
          </button>
        )}
        <RowMoreButton ref={more} items={items} label={folder.name} />
      </div>
      {expanded ? <TreeLevel tree={tree} dir={folder.path} depth={depth + 1} /> : null}
    </>
  );
}

function TreeLevel({ tree, dir, depth }: LevelProps) {
  const { pinned, sort, storedTitle, liveTitleOf } = useLibrary();
  const open = useOpenNotePath();
  const folderSelected = useStore(SelectedFolderStore, (state) => state.folder !== null);
  const level = useMemo(() => buildTreeLevel(tree, dir, sort, pinned, storedTitle), [tree, dir, sort, pinned, storedTitle]);
  if (level.folders.length === 0 && level.notes.length === 0) return null;
  return (
    <div role="group" className="qm-tree__level">
      {level.folders.map((folder) => <FolderRow key={folder.path} folder={folder} depth={depth} tree={tree} />)}
      {level.notes.map((note) => (
        <NoteRow
          key={note.path}
          note={note}
          title={liveTitleOf(note)}
          pinned={pinned.has(note.path)}
          current={open === note.path}
          selected={open === note.path && !folderSelected}
          depth={depth}
          tree={tree}
        />
      ))}
    </div>
  );
}

function FilterResults({ tree, query }: { tree: TreeListing; query: string }) {
  const t = useTranslate();
  const { pinned, sort, liveTitleOf } = useLibrary();
  const open = useOpenNotePath();
  const notes = useMemo(() => filterNotes(tree, query, sort, pinned, liveTitleOf), [tree, query, sort, pinned, liveTitleOf]);
  if (notes.length === 0) return <p className="qm-sidebar__empty">{t("sidebar.noResults")}</p>;
  return (
    <div className="qm-tree__level">
      {notes.map((note) => (
        <NoteRow
          key={note.path}
          note={note}
          title={liveTitleOf(note)}
          pinned={pinned.has(note.path)}
          current={open === note.path}
          selected={open === note.path}
          depth={0}
          tree={tree}
        />
      ))}
    </div>
  );
}

function FilterField() {
  const t = useTranslate();
  const [text, setText] = useState(SidebarFilterStore.getState().query);
  const composing = useRef(false);
  const field = useRef<HTMLInputElement>(null);
  useLayoutEffect(() => field.current?.focus(), []);
  return (
    <input
      ref={field}
      id="qm-sidebar-query"
      className="qm-sidebar__query"
      type="search"
      aria-label={t("sidebar.searchField")}
      placeholder={t("sidebar.searchField")}
      spellCheck={false}
      value={text}
      onChange={(event) => {
        setText(event.target.value);
        if (!composing.current) setSidebarQuery(event.target.value);
      }}
      onCompositionStart={() => { composing.current = true; }}
      onCompositionEnd={(event) => {
        composing.current = false;
        setSidebarQuery(event.currentTarget.value);
      }}
      onKeyDown={(event) => {
        if (event.key !== "Escape" || event.nativeEvent.isComposing || event.keyCode === 229) return;
        event.preventDefault();
        event.stopPropagation();
        hideSidebarFilter();
        document.getElementById("qm-sidebar-search")?.focus();
      }}
    />
  );
}

// ---- trash ------------------------------------------------------------------

function TrashRow({ entry }: { entry: TrashEntry }) {
  const t = useTranslate();
  const locale = useStore(LocaleStore, (state) => state.locale);
  const more = useRef<HTMLButtonElement>(null);
  const name = entry.kind === "folder" ? entry.name : noteDisplayTitle(
    { path: entry.path, title: entry.name.replace(/\.md$/i, ""), heading: entry.heading }, locale);
  const items = (): MenuItem[] => [
    { label: t("trash.restore"), run: () => void fileOperationsNow().then((ops) => ops.restoreFromTrash(entry.id)) },
    { label: t("trash.delete"), run: () => requestPurge(entry) },
  ];
  const Icon = entry.kind === "folder" ? Folder : File;
  return (
    <li
      className="qm-row qm-row--trash"
      data-row="trash"
      data-id={entry.id}
      onContextMenu={(event) => rowMenuAt(event, items(), name, more.current)}
    >
      <span className="qm-row__main">
        <Icon aria-hidden="true" size={14} strokeWidth={1.5} />
        <span className="qm-row__label">{name}</span>
      </span>
      <RowMoreButton ref={more} items={items} label={name} />
    </li>
  );
}

function TrashList() {
  const t = useTranslate();
  const items = useStore(TrashStore, (state) => state.items);
  const tree = useStore(WorkspaceStore, (state) => state.tree);
  const first = useRef(true);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    void backendNow().then((backend) => TrashStore.refresh(backend));
  }, [tree]);
  if (items === null) return null;
  if (items.length === 0) return <p className="qm-sidebar__empty">{t("trash.none")}</p>;
  return (
    <ul className="qm-trash" aria-label={t("trash.title")}>
      {items.map((entry) => <TrashRow key={entry.id} entry={entry} />)}
    </ul>
  );
}

function ConfirmDialog({ request }: { request: ConfirmRequest }) {
  const t = useTranslate();
  const dialog = useRef<HTMLDivElement>(null);
  const primary = useRef<HTMLButtonElement>(null);
  const dontAsk = useRef<HTMLInputElement>(null);
  const acted = useRef(false);
  useLayoutEffect(() => {
    const back = document.activeElement as HTMLElement | null;
    primary.current?.focus();
    return () => {
      if (back && back.isConnected && back !== document.body) back.focus();
    };
  }, []);
  const cancel = () => {
    if (acted.current) return;
    acted.current = true;
    ConfirmStore.setState({ request: null });
  };
  const confirm = async () => {
    if (acted.current) return;
    acted.current = true;
    const ticked = dontAsk.current?.checked ?? false;
    ConfirmStore.setState({ request: null });
    const ops = await fileOperationsNow();
    if (request.kind === "empty") {
      await ops.emptyTrash();
      return;
    }
    if (ticked) void updateSettings(await backendNow(), { confirmPermanentDelete: false });
    await ops.purge(request.id);
  };
  useDialogKeys(true, dialog, cancel, primary);
  const title = request.kind === "empty"
    ? t("trash.emptyTitle")
    : t(request.folder ? "trash.confirmFolder" : "trash.confirmNote", { name: request.name });
  return (
    <div className="qm-confirm-layer">
      <div className="qm-confirm__scrim" onMouseDown={(event) => { if (event.target === event.currentTarget) cancel(); }} />
      <div
        ref={dialog}
        className="kd-dialog qm-confirm"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="qm-confirm-title"
        aria-describedby="qm-confirm-text"
        data-kind={request.kind}
      >
        <h2 id="qm-confirm-title" className="qm-confirm__title">{title}</h2>
        <p id="qm-confirm-text" className="qm-confirm__text">{t("trash.confirmText")}</p>
        {request.kind === "purge" ? (
          <label className="qm-confirm__dontask">
            <input ref={dontAsk} type="checkbox" /> {t("trash.dontAsk")}
          </label>
        ) : null}
        <div className="qm-confirm__buttons">
          <button type="button" className="kd-btn" onClick={cancel}>{t("trash.cancel")}</button>
          <button ref={primary} type="button" className="kd-btn kd-btn--primary" onClick={() => void confirm()}>
            {t(request.kind === "empty" ? "trash.emptyConfirm" : "trash.delete")}
          </button>
        </div>
      </div>
    </div>
  );
}

// ---- the column -------------------------------------------------------------

function useFollowOpenNote(): void {
  useEffect(() => {
    const follow = (path: string | null) => {
      if (!path) return;
      const slash = path.lastIndexOf("/");
      const dir = slash < 0 ? "" : path.slice(0, slash);
      if (dir === "" || dir === "Inbox" || dir.startsWith("Inbox/")) return;
      if (!ExpandedFolders.getState().open.has(dir)) expandFolder(dir);
    };
    const shownNote = (state: ReturnType<typeof NavigationStore.getState>) =>
      (state.view === "note" ? state.notePath : state.back?.notePath ?? null);
    follow(shownNote(NavigationStore.getState()));
    return NavigationStore.subscribe((state, previous) => {
      const now = shownNote(state);
      if (now !== shownNote(previous)) follow(now);
    });
  }, []);
}

function useTrashEscape(trashShown: boolean): void {
  const sidebarOpen = useStore(LayoutStore, (state) => state.sidebarOpen);
  const noteView = useStore(NavigationStore, (state) => state.view === "note");
  useEffect(() => {
    if (!trashShown || !sidebarOpen || !noteView) return;
    return registerAction("settings.close", closeTrash);
  }, [trashShown, sidebarOpen, noteView]);
}

function Head({ trashShown }: { trashShown: boolean }) {
  const t = useTranslate();
  const filterOpen = useStore(SidebarFilterStore, (state) => state.open);
  const items = useStore(TrashStore, (state) => state.items);
  const sort = useStore(SettingsStore, (state) => state.settings.sidebarSort);
  const topDrop = useStore(DragStore, (state) => state.target === "");
  if (trashShown) {
    return (
      <div className="qm-sidebar__head">
        <span className="qm-sidebar__label">{t("trash.title")}</span>
        <button
          type="button"
          className="kd-btn kd-btn--text qm-sidebar__emptytrash"
          disabled={items === null || items.length === 0}
          onClick={() => ConfirmStore.setState({ request: { kind: "empty" } })}
        >
          {t("trash.empty")}
        </button>
      </div>
    );
  }
  const sortItems = (): MenuItem[] => (["edited", "titleAsc", "titleDesc"] as const).map((value) => ({
    label: t(`sort.${value}`),
    checked: sort === value,
    run: () => void backendNow().then((backend) => updateSettings(backend, { sidebarSort: value })),
  }));
  return (
    <div className="qm-sidebar__head" data-drop={topDrop ? "" : undefined}>
      <span className="qm-sidebar__label">{t("place.root")}</span>
      <IconButton
        id="qm-sidebar-search"
        bare
        icon={Search}
        label={t("sidebar.search")}
        pressed={filterOpen}
        expanded={filterOpen}
        controls="qm-sidebar-query"
        onClick={(event) => {
          const button = event.currentTarget;
          if (filterOpen) {
            hideSidebarFilter();
            button.focus();
          } else {
            showSidebarFilter();
          }
        }}
      />
      <IconButton bare icon={ArrowUpDown} label={t("sidebar.sort")} onClick={(event) => showMenuAt(event.currentTarget, sortItems(), t("sidebar.sort"))} />
      <IconButton bare icon={FolderPlus} label={t("tree.newFolder")} onClick={() => void newFolder("")} />
      <IconButton bare icon={SquarePen} label={t("tree.newNote")} action="note.new" onClick={() => runAction("note.new")} />
    </div>
  );
}

export function LibrarySidebar(): ReactNode {
  const t = useTranslate();
  const trashShown = useStore(TrashStore, (state) => state.open);
  const filterOpen = useStore(SidebarFilterStore, (state) => state.open);
  const query = useStore(SidebarFilterStore, (state) => state.query);
  const tree = useStore(WorkspaceStore, (state) => state.tree);
  const request = useStore(ConfirmStore, (state) => state.request);
  const drops = useRowDrops(trashShown);
  useFollowOpenNote();
  useTrashEscape(trashShown);
  const foot = useRef<HTMLButtonElement>(null);
  const toggleTrash = () => {
    const hadFocus = document.activeElement === foot.current;
    if (trashShown) closeTrash();
    else openTrash();
    if (hadFocus) requestAnimationFrame(() => foot.current?.focus());
  };

  let list: ReactNode = null;
  if (trashShown) list = <TrashList />;
  else if (tree && filterKey(query) !== "") list = <FilterResults tree={tree} query={query} />;
  else if (tree) list = <TreeLevel tree={tree} dir="" depth={0} />;

  return (
    <div className="qm-library" onDragOver={drops.onDragOver} onDragLeave={drops.onDragLeave} onDrop={drops.onDrop}>
      <div className="qm-titlebar qm-sidebar__bar">
        <IconButton bare icon={PanelLeftClose} label={t("sidebar.hide")} action="sidebar.toggle" onClick={() => setSidebarOpen(false)} />
      </div>
      <Head trashShown={trashShown} />
      {filterOpen && !trashShown ? <FilterField /> : null}
      <div
        className="qm-sidebar__list"
        onClick={(event) => {
          if (!(event.target instanceof Element) || !event.target.closest("[data-row]")) selectFolder(null);
        }}
      >
        {list}
      </div>
      <div className="qm-sidebar__foot">
        <button ref={foot} type="button" className="kd-btn kd-btn--text qm-sidebar__trash" onClick={toggleTrash}>
          {trashShown ? <ArrowLeft aria-hidden="true" size={14} strokeWidth={1.5} /> : <Trash2 aria-hidden="true" size={14} strokeWidth={1.5} />}
          {t(trashShown ? "trash.back" : "trash.open")}
        </button>
      </div>
      {request ? <ConfirmDialog request={request} /> : null}
    </div>
  );
}
