// The library's rows: notes and folders in the tree or the filter's results,
// their menus, and dragging rows onto folders.
import { ChevronRight, File, Folder, MoreHorizontal, Pin } from "lucide-react";
import {
  forwardRef, useCallback, useEffect, useMemo, useRef, type DragEvent, type MouseEvent, type RefObject,
} from "react";
import type { FolderEntry, NoteEntry, TreeListing } from "../../shared/backend/records.ts";
import { useStore, useTranslate } from "../ground/react-hooks.ts";
import { LocaleStore } from "../../shared/i18n/translate.ts";
import { isUnder } from "../../shared/paths.ts";
import { SettingsStore } from "../../shared/settings/store.ts";
import { fileOperationsNow } from "../files/window-operations.ts";
import { closePopup, showPopup, showPopupAt, type PopupItem } from "../popup/popup-store.ts";
import { IconButton } from "../ground/IconButton.tsx";
import { NavigationStore, openNote } from "../ground/navigation.ts";
import { WorkspaceStore } from "../ground/workspace-store.ts";
import { liveDisplayTitle, liveTitle, noteDisplayTitle } from "./display-title.ts";
import { RenameField } from "./RenameField.tsx";
import { SelectedFolderStore, selectFolder } from "./selected-folder.ts";
import {
  DragStore, expandFolder, ExpandedFolders, followFolders, RenameStore, setRenaming, toggleFolder,
} from "./sidebar-stores.ts";
import {
  buildTreeLevel, canDrop, filterIndex, filterIndexed, filterKey, moveTargets, parseRowData, ROW_DATA_TYPE,
  treeRows, type RowItem,
} from "./tree-rules.ts";
import { VirtualRows } from "./VirtualRows.tsx";
import { setNoteTitle } from "./title-bridge.ts";

const HOVER_EXPAND_MS = 600;

/** Starts renaming once the menu that asked for it has closed and handed the focus back. */
function renameAfterPopup(path: string): void {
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
  renameAfterPopup(created);
}

function useLibrary() {
  const tree = useStore(WorkspaceStore, (state) => state.tree);
  const pinnedList = useStore(WorkspaceStore, (state) => state.pinned);
  const sort = useStore(SettingsStore, (state) => state.settings.sidebarSort);
  const locale = useStore(LocaleStore, (state) => state.locale);
  const live = useStore(liveTitle, (state) => state);
  const pinned = useMemo(() => new Set(pinnedList), [pinnedList]);
  const storedTitle = useCallback((note: NoteEntry) => noteDisplayTitle(note, locale), [locale]);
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

export function useRowDrops(trashShown: boolean) {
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
      && !(drag.kind === "folder" && isUnder(folder, drag.path))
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
      closePopup();
      DragStore.setState({ drag: item, target: null });
    },
    onDragEnd: () => DragStore.setState({ drag: null, target: null }),
  };
}

export function rowPopupAt(event: MouseEvent<HTMLElement>, items: PopupItem[], label: string, more: HTMLElement | null) {
  event.preventDefault();
  showPopup(event.clientX, event.clientY, items, label, more);
}

/** A row's "More" button: its menu, titled with the row's name, opens below it. */
export const RowMoreButton = forwardRef<HTMLButtonElement, { items: () => PopupItem[]; label: string }>(function RowMoreButton(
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
      onClick={(event) => showPopupAt(event.currentTarget, items(), label)}
    />
  );
});

function moveMenu(tree: TreeListing, item: RowItem, rootLabel: string): PopupItem[] {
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
  const more = useRef<HTMLButtonElement>(null);
  const item: RowItem = { kind: "note", path: note.path };
  const items = (): PopupItem[] => [
    { label: t("tree.rename"), run: () => renameAfterPopup(note.path) },
    { label: t("tree.moveTo"), items: moveMenu(tree, item, t("place.root")) },
    {
      label: t(pinned ? "row.unpin" : "row.pin"),
      run: () => void fileOperationsNow().then((ops) => ops.pin(note.path, !pinned)),
    },
    { label: t("row.delete"), run: () => void fileOperationsNow().then((ops) => ops.trash(note.path)) },
  ];
  return (
    <div
      className="qm-row qm-row--note"
      data-row="note"
      data-path={note.path}
      data-depth={depth}
      data-selected={selected ? "" : undefined}
      data-dragged={dragged ? "" : undefined}
      aria-current={current ? "page" : undefined}
      style={{ paddingLeft: 4 + 16 * depth }}
      onContextMenu={(event) => rowPopupAt(event, items(), title, more.current)}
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

function FolderRow({ folder, depth, tree }: { folder: FolderEntry; depth: number; tree: TreeListing }) {
  const t = useTranslate();
  const expanded = useStore(ExpandedFolders, (state) => state.open.has(folder.path));
  const selected = useStore(SelectedFolderStore, (state) => state.folder === folder.path);
  const renaming = useStore(RenameStore, (state) => state.path === folder.path);
  const dragged = useStore(DragStore, (state) => state.drag?.path === folder.path);
  const accepting = useStore(DragStore, (state) => state.target === folder.path);
  const more = useRef<HTMLButtonElement>(null);
  const item: RowItem = { kind: "folder", path: folder.path };
  const items = (): PopupItem[] => [
    { label: t("tree.newFolder"), run: () => void newFolder(folder.path) },
    { label: t("tree.rename"), run: () => renameAfterPopup(folder.path) },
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
    <div
      className="qm-row qm-row--folder"
      data-row="folder"
      data-path={folder.path}
      data-depth={depth}
      data-selected={selected ? "" : undefined}
      data-dragged={dragged ? "" : undefined}
      data-drop={accepting ? "" : undefined}
      style={{ paddingLeft: 4 + 16 * depth }}
      onContextMenu={(event) => rowPopupAt(event, items(), folder.name, more.current)}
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
  );
}

/** The open note's row among `rows`, kept in view when the note changes. */
function currentRow(open: string | null, paths: (index: number) => string | null, count: number) {
  if (open === null) return { key: null, index: -1 };
  for (let index = 0; index < count; index += 1) if (paths(index) === open) return { key: open, index };
  return { key: open, index: -1 };
}

/** The folder tree from the top, expanded folders opened in place, drawn as far as it is in view. */
export function TreeList({ tree, scroller }: { tree: TreeListing; scroller: RefObject<HTMLElement | null> }) {
  const { pinned, sort, storedTitle, liveTitleOf } = useLibrary();
  const open = useOpenNotePath();
  const expanded = useStore(ExpandedFolders, (state) => state.open);
  const folderSelected = useStore(SelectedFolderStore, (state) => state.folder !== null);
  const rows = useMemo(
    () => treeRows(expanded, (dir) => buildTreeLevel(tree, dir, sort, pinned, storedTitle)),
    [tree, expanded, sort, pinned, storedTitle],
  );
  const current = useMemo(
    () => currentRow(open, (index) => {
      const row = rows[index]!;
      return row.kind === "note" ? row.note.path : null;
    }, rows.length),
    [open, rows],
  );
  if (rows.length === 0) return null;
  return (
    <VirtualRows
      scroller={scroller}
      count={rows.length}
      current={current}
      role="group"
      className="qm-tree__level"
      row={(index) => {
        const row = rows[index]!;
        if (row.kind === "folder") return <FolderRow key={row.folder.path} folder={row.folder} depth={row.depth} tree={tree} />;
        const { note } = row;
        return (
          <NoteRow
            key={note.path}
            note={note}
            title={liveTitleOf(note)}
            pinned={pinned.has(note.path)}
            current={open === note.path}
            selected={open === note.path && !folderSelected}
            depth={row.depth}
            tree={tree}
          />
        );
      }}
    />
  );
}

export function FilterResults({ tree, query, scroller }: {
  tree: TreeListing; query: string; scroller: RefObject<HTMLElement | null>;
}) {
  const t = useTranslate();
  const { pinned, sort, storedTitle, liveTitleOf } = useLibrary();
  const live = useStore(liveTitle, (state) => state);
  const open = useOpenNotePath();
  const index = useMemo(() => filterIndex(tree, sort, pinned, storedTitle), [tree, sort, pinned, storedTitle]);
  const livePath = live.owner !== null ? live.path() : null;
  const notes = useMemo(
    () => filterIndexed(index, filterKey(query), sort, pinned, liveTitleOf, livePath),
    [index, query, sort, pinned, liveTitleOf, livePath],
  );
  const current = useMemo(() => currentRow(open, (at) => notes[at]!.path, notes.length), [open, notes]);
  if (notes.length === 0) return <p className="qm-sidebar__empty" data-filter={query}>{t("sidebar.noResults")}</p>;
  return (
    <VirtualRows
      scroller={scroller}
      count={notes.length}
      current={current}
      className="qm-tree__level"
      data={{ "data-filter": query }}
      row={(at) => {
        const note = notes[at]!;
        return (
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
        );
      }}
    />
  );
}
