// The row at the bottom of the main area: the note's title, its count, its
// reading-aloud time and, in the note view, the zoom control.
import { useMemo } from "react";
import { LocaleStore } from "../../shared/i18n/translate.ts";
import { useStore } from "../ground/react-hooks.ts";
import { liveDisplayTitle, liveTitle } from "../library/display-title.ts";
import { NavigationStore } from "../ground/navigation.ts";
import { WorkspaceStore } from "../ground/workspace-store.ts";
import { statusItems, wordCounts } from "./status-items.ts";
import { ZoomControl } from "./ZoomControl.tsx";

function NoteStatus() {
  const path = useStore(NavigationStore, (state) => state.notePath);
  const tree = useStore(WorkspaceStore, (state) => state.tree);
  const targets = useStore(WorkspaceStore, (state) => state.targets);
  const live = useStore(liveTitle, (state) => state);
  const locale = useStore(LocaleStore, (state) => state.locale);
  const note = useStore(wordCounts, (state) => state.note);
  const selection = useStore(wordCounts, (state) => state.selection);
  const items = useMemo(() => {
    const entry = path === null ? undefined : tree?.notes.find((candidate) => candidate.path === path);
    const title = entry ? liveDisplayTitle(entry, locale, live) : null;
    const target = path === null ? null : targets[path] ?? null;
    return statusItems({ title, note, selection, target, locale });
  }, [path, tree, targets, live, locale, note, selection]);
  return (
    <>
      {items.map((item) => {
        switch (item.kind) {
          case "title":
            return <span key="title" className="qm-statusbar__title">{item.text}</span>;
          case "count":
            return (
              <span key="count" className={item.reached ? "qm-statusbar__count qm-statusbar__reached" : "qm-statusbar__count"} title={item.tooltip}>
                {item.text}
              </span>
            );
          case "readAloud":
            return <span key="read" className="qm-statusbar__read">{item.text}</span>;
          case "pending":
            return <span key="pending" className="qm-statusbar__pending" aria-hidden="true">{" "}</span>;
        }
      })}
    </>
  );
}

export function StatusRow() {
  const view = useStore(NavigationStore, (state) => state.view);
  return (
    <div className="qm-statusrow">
      <div className="kd-statusbar">{view === "note" && <NoteStatus />}</div>
      {view === "note" && <ZoomControl />}
    </div>
  );
}
