// The live editor's extensions, in the order and with the priorities every later
// behaviour slots into: the schema first, the note's own rules after.
import type { AnyExtension } from "@tiptap/core";
import type { DroppedPicture } from "../../shared/dropped-files.ts";
import { createEditorExtensions } from "../../shared/markdown/index.ts";
import { qmTableCaret } from "./tables/caret.ts";
import { qmTableControls } from "./tables/controls.ts";
import { QmAtomTyping } from "./atom-typing.ts";
import { QmTitleLine } from "./title-line.ts";
import { qmFind } from "../find/find-plugin.ts";
import { PictureView } from "./node-views/PictureView.tsx";
import { createPictureSource, type PictureSource } from "./node-views/picture-source.ts";
import { QmNodeViews } from "./node-views/raw-edit.ts";
import { RawBlockView } from "./node-views/raw-view.ts";
import { QmImageImport } from "./picture-import.ts";
import { QmFragmentDrop, type FragmentEventKind } from "./fragment-drop.ts";
import { QmBehaviour, platformIsMac, type BehaviourNotice } from "./behaviour.ts";
import { QmFullWidthShortcuts, QmParagraphNewlines } from "./paragraph-rules.ts";
import { openExternalLink } from "./open-link.ts";

export interface LiveExtensionHooks {
  titlePlaceholder: () => string;
  bodyPlaceholder: () => string;
  onTitleLeave: () => void;
  /** Absent in tests that show no pictures: nothing resolves. */
  pictureSource?: PictureSource;
  /** Picture files pasted, dropped or picked, and where they go. */
  onImages?: (files: DroppedPicture[], pos: number) => void;
  onNotice?: (kind: BehaviourNotice) => void;
  openLink?: (href: string) => unknown;
  /** A capture dropped at `pos`; `keep` when Alt or Ctrl was held. */
  onFragmentDrop?: (path: string, pos: number, keep: boolean) => void;
  onFragmentEvent?: (id: number, kind: FragmentEventKind) => void;
}

/** Built once per editor; the hooks read the page's latest options when called. */
export function liveEditorExtensions(hooks: LiveExtensionHooks): AnyExtension[] {
  const pictures = hooks.pictureSource ?? createPictureSource("", () => null);
  return [
    ...createEditorExtensions({
      imageView: () => ({ node, editor, getPos, decorations }) =>
        new PictureView(node, editor, getPos, decorations, pictures),
      rawBlockView: () => ({ node, editor, getPos, decorations }) => new RawBlockView(node, editor, getPos, decorations),
    }),
    QmNodeViews,
    QmImageImport.configure({ onFiles: (files, pos) => hooks.onImages?.(files, pos) }),
    QmFragmentDrop.configure({
      onDrop: (path, pos, keep) => hooks.onFragmentDrop?.(path, pos, keep),
      onFragmentEvent: (id, kind) => hooks.onFragmentEvent?.(id, kind),
    }),
    qmTableCaret,
    qmTableControls,
    QmAtomTyping,
    qmFind,
    QmParagraphNewlines,
    QmFullWidthShortcuts,
    QmBehaviour.configure({
      isMac: platformIsMac(),
      openLink: (href) => (hooks.openLink ?? openExternalLink)(href),
      onNotice: (kind) => hooks.onNotice?.(kind),
    }),
    QmTitleLine.configure({
      titlePlaceholder: () => hooks.titlePlaceholder(),
      bodyPlaceholder: () => hooks.bodyPlaceholder(),
      onLeave: () => hooks.onTitleLeave(),
    }),
  ];
}
