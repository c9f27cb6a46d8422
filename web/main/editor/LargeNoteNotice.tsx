// What the note page shows in place of a note too large to open on its own: the
// note's name and size, and the person's way to open it all the same.
import { LocaleStore, translate, type MessageKey, type MessageArgs } from "../../shared/i18n/translate.ts";
import { useStore } from "../ground/react-hooks.ts";
import { WorkspaceStore } from "../ground/workspace-store.ts";
import { liveDisplayTitle } from "../library/display-title.ts";
import { formatNoteSize } from "./large-note.ts";

interface LargeNoteNoticeProps {
  noteKey: number;
  notePath: string;
  /** The size the page was judged by, for a note no longer listed. */
  size: number;
  onOpen(): void;
}

export function LargeNoteNotice({ noteKey, notePath, size, onOpen }: LargeNoteNoticeProps) {
  const locale = useStore(LocaleStore, (state) => state.locale);
  const entry = useStore(WorkspaceStore, (state) => state.tree?.notes.find((note) => note.path === notePath));
  const t = (key: MessageKey, args?: MessageArgs) => translate(locale, key, args);
  const title = entry ? liveDisplayTitle(entry, locale) : notePath;
  return (
    <div className="qm-page qm-editor" data-note-key={noteKey}>
      <article className="qm-page__content qm-large" aria-label={title}>
        <p className="qm-large__text">{t("editor.tooLarge", { title, size: formatNoteSize(entry?.size ?? size, locale) })}</p>
        <p className="qm-large__hint">{t("editor.tooLargeHint")}</p>
        <button type="button" className="kd-btn kd-btn--sm" onClick={onOpen}>{t("editor.openAnyway")}</button>
      </article>
    </div>
  );
}
