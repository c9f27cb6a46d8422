// The live editor's extensions, in the order and with the priorities every later
// behaviour slots into: the schema first, the note's own rules after.
import type { AnyExtension } from "@tiptap/core";
import { createEditorExtensions } from "../../shared/markdown/index.ts";
import { qmTableCaret } from "./tables/caret.ts";
import { qmTableControls } from "./tables/controls.ts";
import { QmAtomTyping } from "./atom-typing.ts";
import { QmTitleLine } from "./title-line.ts";
import { qmFind } from "../find/find-plugin.ts";

export interface LiveExtensionHooks {
  titlePlaceholder: () => string;
  bodyPlaceholder: () => string;
  onTitleLeave: () => void;
}

/** Built once per editor; the hooks read the page's latest options when called. */
export function liveEditorExtensions(hooks: LiveExtensionHooks): AnyExtension[] {
  return [
    ...createEditorExtensions(),
    qmTableCaret,
    qmTableControls,
    QmAtomTyping,
    qmFind,
    QmTitleLine.configure({
      titlePlaceholder: () => hooks.titlePlaceholder(),
      bodyPlaceholder: () => hooks.bodyPlaceholder(),
      onLeave: () => hooks.onTitleLeave(),
    }),
  ];
}
