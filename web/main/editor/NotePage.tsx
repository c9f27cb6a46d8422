// The note view's page: one note read from disk, edited live and saved by its
// autosave; an error line when it cannot be read; a notice in its place when it
// is too large to open without the person's word.
import { useIsPresent } from "motion/react";
import { useEffect, useRef, useState, useSyncExternalStore, type RefObject } from "react";
import { loadBackend } from "../../shared/backend/index.ts";
import type { Backend } from "../../shared/backend/backend.ts";
import { DEFAULT_NOTE_NAMES, LocaleStore, shortLanguage, translate } from "../../shared/i18n/translate.ts";
import { SettingsStore } from "../../shared/settings/store.ts";
import { useStore } from "../ground/react-hooks.ts";
import { liveDisplayTitle, liveTitle } from "../library/display-title.ts";
import { NavigationStore } from "../ground/navigation.ts";
import { WorkspaceStore } from "../ground/workspace-store.ts";
import { parentOf } from "../../shared/paths.ts";
import { pressBelowText } from "./click-below.ts";
import "./note-page.css";
import { NoteEditor } from "./NoteEditor.tsx";
import { NotePageModel, type NotePageSnapshot } from "./note-page-model.ts";
import { choseToOpen, openAnyway, opensOnItsOwn } from "./large-note.ts";
import { LargeNoteNotice } from "./LargeNoteNotice.tsx";
import { typewriterScroll } from "./typewriter.ts";
import { currentEditor } from "./current-editor.ts";
import { installFind } from "../find/find-actions.ts";
import { FindBar } from "../find/FindBar.tsx";
import { FindStore } from "../find/find-store.ts";
import { useNoteActions } from "../note-actions/page-actions.tsx";
import { ExportDialog } from "../export/ExportDialog.tsx";

function useModel(backend: Backend, notePath: string | null, fresh: boolean): NotePageModel {
  const [model] = useState(() => new NotePageModel(backend, notePath, fresh));
  useEffect(() => {
    model.mount();
    return () => model.unmount();
  }, [model]);
  return model;
}

/** A press on the page below the note's text writes at its end (capture phase: before the editor's own). */
function usePressBelowText(page: RefObject<HTMLDivElement | null>, model: NotePageModel): void {
  useEffect(() => {
    const element = page.current;
    if (!element) return;
    const onPress = (event: MouseEvent) => {
      const editor = model.editor;
      if (editor && !editor.isDestroyed) pressBelowText(editor.view, event);
    };
    element.addEventListener("mousedown", onPress, { capture: true });
    return () => element.removeEventListener("mousedown", onPress, { capture: true });
  }, [page, model]);
}

interface NoteViewProps {
  backend: Backend;
  noteKey: number;
  notePath: string | null;
  fresh: boolean;
}

function NoteView({ backend, noteKey, notePath, fresh }: NoteViewProps) {
  const model = useModel(backend, notePath, fresh);
  const page = useRef<HTMLDivElement | null>(null);
  usePressBelowText(page, model);
  const snapshot: NotePageSnapshot = useSyncExternalStore(model.subscribe, model.snapshot, model.snapshot);
  const locale = useStore(LocaleStore, (state) => state.locale);
  const typewriter = useStore(SettingsStore, (state) => state.settings.typewriter);
  const tree = useStore(WorkspaceStore, (state) => state.tree);
  const pinned = useStore(WorkspaceStore, (state) => state.pinned);
  const live = useStore(liveTitle, (state) => state);
  const path = model.path();
  // A page leaving under the switch animation stays mounted until it has faded; its
  // find keys and bar go as it starts to leave, so Ctrl+F on the next view keeps its default.
  const present = useIsPresent();
  useEffect(() => (present ? installFind(() => model.editor) : undefined), [model, present]);
  const findOpen = useStore(FindStore, (state) => state.open);
  const editor = useStore(currentEditor, (state) => state.editor);
  const actionsLayer = useNoteActions(backend, model, path);
  const entry = path === null ? undefined : tree?.notes.find((note) => note.path === path);
  const title = entry ? liveDisplayTitle(entry, locale, live) : DEFAULT_NOTE_NAMES[shortLanguage(locale)];
  const t = (key: Parameters<typeof translate>[1]) => translate(locale, key);
  const notText = snapshot.fault === "notText";
  const notice = snapshot.failed ? t(notText ? "editor.saveNotText" : "editor.saveFailed")
    : snapshot.notice === "lossy" ? t("editor.lossy")
    : snapshot.notice === "refInUse" ? t("editor.refInUse")
    : "";
  return (
    <div ref={page} className="qm-page qm-editor" data-note-key={noteKey} data-typewriter={typewriter ? "" : undefined}>
      <article className="qm-page__content" aria-label={title} data-pinned={path !== null && pinned.includes(path) ? "" : undefined}>
        {snapshot.load === "error" && <p className="qm-editor__error">{t(notText ? "editor.readNotText" : "editor.readFailed")}</p>}
        {snapshot.load === "ready" && snapshot.initial !== null && (
          <div className="qm-editor__body">
            <NoteEditor
              seed={(created) => model.seedEditor(created)}
              label={t("editor.label")}
              placeholder={() => translate(LocaleStore.getState().locale, "editor.placeholder")}
              titlePlaceholder={() => DEFAULT_NOTE_NAMES[shortLanguage(LocaleStore.getState().locale)]}
              locale={locale}
              autofocus={fresh ? "title" : false}
              editorRef={(editor) => model.attachEditor(editor)}
              noteDir={path === null ? "" : parentOf(path)}
              pictureUrl={(picture) => backend.imageUrl(picture)}
              onChange={(doc, fromHistory) => model.onChange(doc, fromHistory)}
              onImages={(files, pos) => void model.importPictures(files, pos)}
              onNotice={(kind) => model.setNotice(kind)}
              onFragmentDrop={(capture, pos, keep) => void model.insertFragment(capture, { pos, replaceEmpty: false }, keep, true)}
              onFragmentEvent={(id, kind) => model.onFragmentEvent(id, kind)}
              onBlur={() => model.onBlur()}
              onTitleLeave={() => model.onTitleLeave()}
              onState={(editor) => model.onState(editor)}
              onScrollToSelection={(view) => SettingsStore.getState().settings.typewriter && typewriterScroll(view)}
            />
            <p className="qm-editor__failed" role="status">{notice}</p>
          </div>
        )}
      </article>
      <FindBar editor={editor === model.editor ? editor : null} open={findOpen} anchor={page.current} />
      {actionsLayer}
      <ExportDialog backend={backend} />
    </div>
  );
}

/** The listed size of a note too large to open on its own, unless the person chose to open this page's note. */
function heldSize(noteKey: number, notePath: string | null): number | null {
  if (notePath === null || choseToOpen(noteKey)) return null;
  const size = WorkspaceStore.getState().tree?.notes.find((note) => note.path === notePath)?.size;
  return opensOnItsOwn(size) ? null : size!;
}

/** The page the shell puts into the note view, one per `noteKey`. */
export function NotePage({ noteKey, notePath }: { noteKey: number; notePath: string | null }) {
  const [backend, setBackend] = useState<Backend | null>(null);
  const fresh = useState(() => NavigationStore.getState().fresh)[0];
  // Judged once, as the page opens: a note that grows while it is open stays open.
  const [held, setHeld] = useState(() => heldSize(noteKey, notePath));
  useEffect(() => {
    let live = true;
    void loadBackend().then((loaded) => {
      if (live) setBackend(loaded);
    });
    return () => {
      live = false;
    };
  }, []);
  if (held !== null && notePath !== null) {
    const open = () => {
      openAnyway(noteKey);
      setHeld(null);
    };
    return <LargeNoteNotice noteKey={noteKey} notePath={notePath} size={held} onOpen={open} />;
  }
  if (!backend) return <div className="qm-page qm-editor" data-note-key={noteKey} />;
  return <NoteView backend={backend} noteKey={noteKey} notePath={notePath} fresh={fresh} />;
}
