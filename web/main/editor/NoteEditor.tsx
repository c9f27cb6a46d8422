// The live editor: built once per page, its callbacks always reaching the page's
// latest options, and never re-rendered by a transaction.
import type { Editor } from "@tiptap/core";
import { isHistoryTransaction } from "@tiptap/pm/history";
import type { Node as PMNode } from "@tiptap/pm/model";
import type { EditorView } from "@tiptap/pm/view";
import { EditorContent, useEditor } from "@tiptap/react";
import { useEffect, useRef, useState } from "react";
import type { DroppedPicture } from "../../shared/dropped-files.ts";
import { clearCurrentEditor, setCurrentEditor } from "./current-editor.ts";
import { CARET_ROOM } from "./caret-room.ts";
import { takeHeldKeys } from "./held-keys.ts";
import { afterFrame } from "./after-frame.ts";
import { liveEditorExtensions } from "./live-extensions.ts";
import { RELOAD_META } from "./lossy-reload.ts";
import { createPictureSource } from "./node-views/picture-source.ts";
import type { FragmentEventKind } from "./fragment-drop.ts";

export interface NoteEditorOptions {
  /** Gives the editor being built its first document. */
  seed: (editor: Editor) => void;
  label: string;
  placeholder: () => string;
  titlePlaceholder: () => string;
  locale: string;
  autofocus: "title" | false;
  editorRef: (editor: Editor | null) => void;
  noteDir: string;
  /** The backend's address of a workspace picture. */
  pictureUrl: (path: string) => string | null;
  /** `fromHistory`: the change is an undo or a redo. */
  onChange: (doc: PMNode, fromHistory: boolean) => void;
  onImages: (files: DroppedPicture[], pos: number) => void;
  onNotice: (kind: "refInUse") => void;
  onFragmentDrop: (path: string, pos: number, keep: boolean) => void;
  onFragmentEvent: (id: number, kind: FragmentEventKind) => void;
  onBlur: () => void;
  onTitleLeave: () => void;
  onCompositionEnd?: () => void;
  onState: (editor: Editor) => void;
  onScrollToSelection: (view: EditorView) => boolean;
}

/**
 * The view got the node views when it was built; the React binding sets them again once it
 * places the view in the page, and new node views make the view build the whole note's DOM
 * anew: a long note's second build, in the page this time. They are set only when the view
 * lost them (the binding takes them away when its element goes).
 */
function keepNodeViews(editor: Editor): void {
  if (Object.hasOwn(editor, "createNodeViews")) return;
  const createNodeViews = editor.createNodeViews.bind(editor);
  editor.createNodeViews = () => {
    const shown = Object.keys(editor.view.props.nodeViews ?? {}).sort().join(" ");
    if (shown === "" || shown !== Object.keys(editor.extensionManager.nodeViews).sort().join(" ")) createNodeViews();
  };
}

export function NoteEditor(options: NoteEditorOptions) {
  const latest = useRef(options);
  latest.current = options;
  const [pictureSource] = useState(() => createPictureSource(options.noteDir, (path) => latest.current.pictureUrl(path)));
  // The page's state (the word counts) follows the transactions once their frame is drawn.
  const built = useRef<Editor | null>(null);
  const [stateLater] = useState(() => afterFrame(() => {
    if (built.current && !built.current.isDestroyed) latest.current.onState(built.current);
  }));
  const editor = useEditor({
    extensions: liveEditorExtensions({
      pictureSource,
      onImages: (files, pos) => latest.current.onImages(files, pos),
      onNotice: (kind) => latest.current.onNotice(kind),
      onFragmentDrop: (path, pos, keep) => latest.current.onFragmentDrop(path, pos, keep),
      onFragmentEvent: (id, kind) => latest.current.onFragmentEvent(id, kind),
      titlePlaceholder: () => latest.current.titlePlaceholder(),
      bodyPlaceholder: () => latest.current.placeholder(),
      onTitleLeave: () => latest.current.onTitleLeave(),
    }),
    content: null,
    // The schema exists from here on and the document is not built yet: the editor takes
    // the opened nodes themselves rather than a copy read from JSON.
    onBeforeCreate: ({ editor: created }) => latest.current.seed(created),
    injectCSS: false,
    immediatelyRender: true,
    shouldRerenderOnTransaction: false,
    enableInputRules: true,
    enablePasteRules: true,
    autofocus: options.autofocus === "title" ? "start" : false,
    editorProps: {
      attributes: {
        class: "kd-prose qm-editor__doc",
        role: "textbox",
        "aria-multiline": "true",
        "aria-label": options.label,
        spellcheck: "true",
        "data-qm-image-drop": "",
      },
      handleScrollToSelection: (view) => latest.current.onScrollToSelection(view),
      scrollMargin: CARET_ROOM,
      scrollThreshold: CARET_ROOM,
    },
    onCreate: ({ editor: created }) => {
      built.current = created;
      latest.current.onState(created);
      // A new note: what was typed since New Note goes in before any later key.
      if (latest.current.autofocus === "title") takeHeldKeys(created);
    },
    onTransaction: () => stateLater.schedule(),
    onUpdate: ({ editor: changed, transaction }) => {
      if (!transaction.getMeta(RELOAD_META)) latest.current.onChange(changed.state.doc, isHistoryTransaction(transaction));
    },
    onBlur: () => latest.current.onBlur(),
  }, []);
  keepNodeViews(editor);

  useEffect(() => {
    setCurrentEditor(editor);
    latest.current.editorRef(editor);
    // Built before the page placed it, a new note's editor may have found itself out of
    // the page when it was created: it takes the focus and the held keys now.
    if (built.current === editor && latest.current.autofocus === "title") {
      if (!editor.isFocused && (document.activeElement === null || document.activeElement === document.body)) editor.commands.focus("start");
      takeHeldKeys(editor);
    }
    const dom = editor.view.dom;
    const onCompositionEnd = () => {
      setTimeout(() => latest.current.onCompositionEnd?.(), 0);
    };
    dom.addEventListener("compositionend", onCompositionEnd);
    return () => {
      dom.removeEventListener("compositionend", onCompositionEnd);
      stateLater.cancel();
      latest.current.editorRef(null);
      clearCurrentEditor(editor);
    };
  }, [editor]);

  useEffect(() => pictureSource.set(options.noteDir), [pictureSource, options.noteDir]);

  // The placeholders are read at every state: an empty step redraws them in the new language.
  const firstLocale = useRef(options.locale);
  useEffect(() => {
    if (options.locale === firstLocale.current || editor.isDestroyed) return;
    firstLocale.current = options.locale;
    editor.view.dispatch(editor.state.tr.setMeta("qm-placeholders", true).setMeta("addToHistory", false));
  }, [editor, options.locale]);

  useEffect(() => {
    editor.view.dom.setAttribute("aria-label", options.label);
  }, [editor, options.label]);

  return <EditorContent editor={editor} className="qm-editor__content" />;
}
