// The library column: its head, the title filter, the folder tree or the filter's
// results or the trash list, and the trash button at its foot.
import { ArrowLeft, ArrowUpDown, FolderPlus, PanelLeftClose, Search, SquarePen, Trash2 } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, type ReactNode } from "react";
import { loadBackend } from "../../shared/backend/index.ts";
import { parentOf } from "../../shared/paths.ts";
import { useStore, useTranslate } from "../ground/react-hooks.ts";
import { SettingsStore, updateSettings } from "../../shared/settings/store.ts";
import { SIDEBAR_SORTS } from "../../shared/settings/choices.ts";
import { TrashStore } from "../files/file-operations.ts";
import { showPopupAt, type PopupItem } from "../popup/popup-store.ts";
import { registerAction, runAction } from "../ground/actions.ts";
import { useCompositionField } from "../ground/composition-field.ts";
import { IconButton } from "../ground/IconButton.tsx";
import { LayoutStore, setSidebarOpen } from "../ground/layout.ts";
import { NavigationStore } from "../ground/navigation.ts";
import { WorkspaceStore } from "../ground/workspace-store.ts";
import { hideSidebarFilter, setSidebarQuery, showSidebarFilter, SidebarFilterStore } from "./filter-store.ts";
import { selectFolder } from "./selected-folder.ts";
import { ConfirmStore, DragStore, expandFolder, ExpandedFolders } from "./sidebar-stores.ts";
import { closeTrash, ConfirmDialog, openTrash, TrashList } from "./TrashList.tsx";
import { filterKey } from "./tree-rules.ts";
import { FilterResults, newFolder, TreeList, useRowDrops } from "./TreeRows.tsx";

function FilterField() {
  const t = useTranslate();
  const input = useCompositionField(setSidebarQuery, SidebarFilterStore.getState().query);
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
      {...input.inputProps}
      onKeyDown={(event) => {
        if (event.key !== "Escape" || input.composing(event.nativeEvent)) return;
        event.preventDefault();
        event.stopPropagation();
        hideSidebarFilter();
        document.getElementById("qm-sidebar-search")?.focus();
      }}
    />
  );
}

// ---- the column -------------------------------------------------------------

function useFollowOpenNote(): void {
  useEffect(() => {
    const follow = (path: string | null) => {
      if (!path) return;
      const dir = parentOf(path);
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
  const sortItems = (): PopupItem[] => SIDEBAR_SORTS.map((value) => ({
    label: t(`sort.${value}`),
    checked: sort === value,
    run: () => void loadBackend().then((backend) => updateSettings(backend, { sidebarSort: value })),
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
      <IconButton bare icon={ArrowUpDown} label={t("sidebar.sort")} onClick={(event) => showPopupAt(event.currentTarget, sortItems(), t("sidebar.sort"))} />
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
  const scroller = useRef<HTMLDivElement>(null);
  const toggleTrash = () => {
    const hadFocus = document.activeElement === foot.current;
    if (trashShown) closeTrash();
    else openTrash();
    if (hadFocus) requestAnimationFrame(() => foot.current?.focus());
  };

  let list: ReactNode = null;
  if (trashShown) list = <TrashList />;
  else if (tree && filterKey(query) !== "") list = <FilterResults tree={tree} query={query} scroller={scroller} />;
  else if (tree) list = <TreeList tree={tree} scroller={scroller} />;

  return (
    <div className="qm-library" onDragOver={drops.onDragOver} onDragLeave={drops.onDragLeave} onDrop={drops.onDrop}>
      <div className="qm-titlebar qm-sidebar__bar">
        <IconButton bare icon={PanelLeftClose} label={t("sidebar.hide")} action="sidebar.toggle" onClick={() => setSidebarOpen(false)} />
      </div>
      <Head trashShown={trashShown} />
      {filterOpen && !trashShown ? <FilterField /> : null}
      <div
        ref={scroller}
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
