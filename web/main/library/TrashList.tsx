// The trash list in the library column, and the confirmation before anything in
// it is deleted for good.
import { File, Folder } from "lucide-react";
import { useEffect, useLayoutEffect, useRef } from "react";
import type { Backend } from "../../shared/backend/backend.ts";
import { loadBackend } from "../../shared/backend/index.ts";
import type { TrashEntry } from "../../shared/backend/records.ts";
import { useStore, useTranslate } from "../ground/react-hooks.ts";
import { LocaleStore } from "../../shared/i18n/translate.ts";
import { withoutNoteExtension } from "../../shared/paths.ts";
import { SettingsStore, updateSettings } from "../../shared/settings/store.ts";
import { TrashStore } from "../files/file-operations.ts";
import { fileOperationsNow } from "../files/window-operations.ts";
import { closePopup, type PopupItem } from "../popup/popup-store.ts";
import { useDialogKeys } from "../ground/dialog-keys.ts";
import { WorkspaceStore } from "../ground/workspace-store.ts";
import { noteDisplayTitle } from "./display-title.ts";
import { hideSidebarFilter } from "./filter-store.ts";
import { RowMoreButton, rowPopupAt } from "./TreeRows.tsx";
import { ConfirmStore, hideTrash, showTrash, type ConfirmRequest } from "./sidebar-stores.ts";

const backendNow = (): Promise<Backend> => loadBackend();

export function openTrash(): void {
  hideSidebarFilter();
  closePopup();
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
  return noteDisplayTitle({ path: entry.path, title: withoutNoteExtension(entry.name), heading: entry.heading },
    LocaleStore.getState().locale);
}

function TrashRow({ entry }: { entry: TrashEntry }) {
  const t = useTranslate();
  const locale = useStore(LocaleStore, (state) => state.locale);
  const more = useRef<HTMLButtonElement>(null);
  const name = entry.kind === "folder" ? entry.name : noteDisplayTitle(
    { path: entry.path, title: withoutNoteExtension(entry.name), heading: entry.heading }, locale);
  const items = (): PopupItem[] => [
    { label: t("trash.restore"), run: () => void fileOperationsNow().then((ops) => ops.restoreFromTrash(entry.id)) },
    { label: t("trash.delete"), run: () => requestPurge(entry) },
  ];
  const Icon = entry.kind === "folder" ? Folder : File;
  return (
    <li
      className="qm-row qm-row--trash"
      data-row="trash"
      data-id={entry.id}
      onContextMenu={(event) => rowPopupAt(event, items(), name, more.current)}
    >
      <span className="qm-row__main">
        <Icon aria-hidden="true" size={14} strokeWidth={1.5} />
        <span className="qm-row__label">{name}</span>
      </span>
      <RowMoreButton ref={more} items={items} label={name} />
    </li>
  );
}

export function TrashList() {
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

export function ConfirmDialog({ request }: { request: ConfirmRequest }) {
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
