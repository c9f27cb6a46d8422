// The live editor's extensions, in the order and with the priorities every later
// behaviour slots into: the schema first, the note's own rules after.
import type { AnyExtension } from "@tiptap/core";
import { createEditorExtensions } from "../../shared/markdown/index.ts";
import { qmTableCaret } from "./tables/caret.ts";
import { qmTableControls } from "./tables/controls.ts";
import { QmAtomTyping } from "./atom-typing.ts";
import { QmBehaviour, type BehaviourNotice } from "./behaviour.ts";
import { QmFullWidthShortcuts } from "./full-width.ts";
import { QmParagraphNewlines } from "./paragraph-newlines.ts";
import type { PictureSource } from "./picture-source.ts";
import { PictureView } from "./picture-view.ts";
import { QmNodeViews, RawBlockView } from "./raw-block-view.ts";
import { QmTitleLine } from "./title-line.ts";

export interface LiveExtensionHooks {
  titlePlaceholder: () => string;
  bodyPlaceholder: () => string;
  onTitleLeave: () => void;
  openLink: (href: string) => void;
  onNotice: (kind: BehaviourNotice) => void;
  /** Where the note's pictures load from; without it pictures show as their Markdown. */
  pictureSource?: PictureSource;
}

/** Built once per editor; the hooks read the page's latest options when called. */
export function liveEditorExtensions(hooks: LiveExtensionHooks): AnyExtension[] {
  return [
    ...createEditorExtensions({
      ...(hooks.pictureSource ? { imageView: () => ({ node, editor, getPos }) => new PictureView(node, hooks.pictureSource!, editor, getPos) } : {}),
      rawBlockView: () => ({ node, editor, getPos, decorations }) => new RawBlockView(node, editor, getPos, decorations),
    }),
    QmNodeViews,
    qmTableCaret,
    qmTableControls,
    QmAtomTyping,
    QmParagraphNewlines,
    QmFullWidthShortcuts,
    QmBehaviour.configure({
      openLink: (href) => hooks.openLink(href),
      onNotice: (kind) => hooks.onNotice(kind),
    }),
    QmTitleLine.configure({
      titlePlaceholder: () => hooks.titlePlaceholder(),
      bodyPlaceholder: () => hooks.bodyPlaceholder(),
      onLeave: () => hooks.onTitleLeave(),
    }),
  ];
}
