// Picture files pasted, dropped or picked: where they go is remembered while they are
// stored (and follows the edits made meanwhile), then the stored pictures are inserted
// there in the order they came.
import { Extension, type Editor } from "@tiptap/core";
import type { Node as PMNode, ResolvedPos } from "@tiptap/pm/model";
import { NodeSelection, Plugin, PluginKey, TextSelection, type Transaction } from "@tiptap/pm/state";
import type { EditorView } from "@tiptap/pm/view";
import { BackendError } from "../../shared/backend/errors.ts";
import { translateNow } from "../../shared/i18n/translate.ts";
import { droppedPictures, pictureAddresses, type DroppedPicture } from "../../shared/dropped-files.ts";
import { encodeBase64, isImageFile, MAX_IMAGE_BYTES } from "../../shared/pictures.ts";
import { enqueueMutation } from "../files/queue.ts";
import { showToast } from "../status/toasts.ts";

export const pendingKey = new PluginKey<Map<number, number>>("qm-image-pending");

type PendingMeta = { add: [number, number] } | { remove: number };

// One counter for the page's life: ids from different editors never meet.
let nextPendingId = 1;

function pendingPlugin(): Plugin<Map<number, number>> {
  return new Plugin<Map<number, number>>({
    key: pendingKey,
    state: {
      init: () => new Map(),
      apply(tr, value) {
        const meta = tr.getMeta(pendingKey) as PendingMeta | undefined;
        let next = value;
        if (tr.docChanged && value.size > 0) {
          // Left bias: text typed exactly at the spot ends up after the pictures.
          next = new Map([...value].map(([id, pos]) => [id, tr.mapping.map(pos, -1)]));
        }
        if (meta && "add" in meta) next = new Map(next).set(meta.add[0], meta.add[1]);
        if (meta && "remove" in meta) {
          next = new Map(next);
          next.delete(meta.remove);
        }
        return next;
      },
    },
  });
}

const pendingMeta = (tr: Transaction, meta: PendingMeta) => tr.setMeta(pendingKey, meta).setMeta("addToHistory", false);

/** Remembers a spot under a new id; it follows every edit until it is taken. */
export function addPending(view: EditorView, pos: number): number {
  const id = nextPendingId++;
  view.dispatch(pendingMeta(view.state.tr, { add: [id, pos] }));
  return id;
}

/** The spot remembered under `id`, now taken away; null when it went (the document was replaced). */
export function takePending(view: EditorView, id: number): number | null {
  const pos = pendingKey.getState(view.state)?.get(id);
  if (pos === undefined) return null;
  view.dispatch(pendingMeta(view.state.tr, { remove: id }));
  return pos;
}

/** Where a paste or a picked picture goes: after a selected node, else at the start of the (deleted) selection. */
export function pasteInsertionPoint(editor: Editor): number {
  const { selection } = editor.state;
  if (selection instanceof NodeSelection) return selection.to;
  if (!selection.empty) editor.view.dispatch(editor.state.tr.deleteSelection());
  return selection.from;
}

/** The innermost textblock around a position, or null between blocks. */
function textblockDepth($pos: ResolvedPos): number | null {
  for (let depth = $pos.depth; depth > 0; depth--) if ($pos.node(depth).isTextblock) return depth;
  return null;
}

/**
 * Inserts the stored pictures at the spot remembered under `id`, as one undo step.
 * A spot in the title line moves to the body; a spot where a picture cannot stand (a
 * code block) moves after that block, so the picture never splits it or goes missing.
 * True when the pictures went in; false when the spot was gone or nothing was stored.
 */
export function insertPendingPictures(editor: Editor, id: number, paths: readonly string[]): boolean {
  if (editor.isDestroyed) return false;
  const { view } = editor;
  const taken = takePending(view, id);
  if (taken === null || paths.length === 0) return false;
  const { state } = view;
  const { doc, schema } = state;
  const image = schema.nodes.image!;
  const pictures = paths.map((src) => image.create({ src }));
  let pos = Math.max(0, Math.min(taken, doc.content.size));
  const title = doc.firstChild?.type.name === "title" ? doc.firstChild : null;
  if (title && pos > 0 && pos < title.nodeSize) {
    const next = doc.childCount > 1 ? doc.child(1) : null;
    pos = next?.type.name === "paragraph" ? title.nodeSize + 1 : title.nodeSize;
  }
  const tr = state.tr;
  const $pos = doc.resolve(pos);
  const depth = textblockDepth($pos);
  let end: number;
  if (depth !== null && $pos.node(depth).canReplaceWith($pos.index(depth), $pos.index(depth), image)) {
    tr.insert(pos, pictures);
    end = pos + pictures.length;
  } else {
    // Between blocks, or in a block no picture may stand in: a paragraph of their own, after it.
    if (depth !== null) pos = $pos.after(depth);
    const paragraph: PMNode = schema.nodes.paragraph!.create(null, pictures);
    tr.insert(pos, paragraph);
    end = pos + paragraph.nodeSize - 1;
  }
  tr.setSelection(TextSelection.near(tr.doc.resolve(end), -1));
  view.dispatch(tr.scrollIntoView());
  return true;
}

/** The picture import of an editor, as its `qmImageImport` extension offers it; null without one. */
export function pictureImporter(editor: Editor): ((files: DroppedPicture[], pos: number) => unknown) | null {
  const extension = editor.extensionManager.extensions.find((candidate) => candidate.name === "qmImageImport");
  const onFiles = (extension?.options as Partial<ImageImportOptions> | undefined)?.onFiles;
  return typeof onFiles === "function" ? onFiles : null;
}

export interface ImageImportOptions {
  onFiles: (files: DroppedPicture[], pos: number) => void;
}

function clipboardPictures(data: DataTransfer | null): File[] {
  if (!data) return [];
  const listed = Array.from(data.files ?? []).filter(isImageFile);
  if (listed.length > 0) return listed;
  return Array.from(data.items ?? [])
    .filter((item) => item.kind === "file")
    .map((item) => item.getAsFile())
    .filter((file): file is File => file !== null && isImageFile(file));
}

export const QmImageImport = Extension.create<ImageImportOptions>({
  name: "qmImageImport",

  addOptions() {
    return { onFiles: () => {} };
  },

  addProseMirrorPlugins() {
    const editor = this.editor;
    const options = this.options;
    return [
      pendingPlugin(),
      new Plugin({
        key: new PluginKey("qm-image-import"),
        props: {
          handlePaste(_view, event) {
            const files = clipboardPictures(event.clipboardData);
            if (files.length === 0) return false;
            event.preventDefault();
            options.onFiles(files, pasteInsertionPoint(editor));
            return true;
          },
          handleDrop(view, event, _slice, moved) {
            if (moved) return false;
            const drop = droppedPictures(event.dataTransfer);
            if (!drop.local) return false;
            // A local file that is no picture is neither opened nor written in as its address.
            event.preventDefault();
            // Addresses go on, pictures or not: the host's record may name pictures the page was not shown.
            const items = drop.files.length > 0 ? drop.files : drop.addresses;
            if (items.length === 0) return true;
            const at = view.posAtCoords({ left: event.clientX, top: event.clientY });
            options.onFiles(items, at ? at.pos : view.state.selection.from);
            return true;
          },
        },
      }),
    ];
  },
});

export interface PictureImportHost {
  assetImport(args: { noteDir: string; name: string; bytesBase64: string }): Promise<{ path: string }>;
  assetImportFile(args: { noteDir: string; url: string }): Promise<{ path: string }>;
  droppedFiles(): Promise<{ urls: string[] }>;
}

/**
 * The items with the addresses among them (a drop's, as the page saw them) replaced, where
 * the first stood, by the picture addresses of the host's record of that drop.
 */
async function withRecordedDrop(backend: PictureImportHost, items: readonly DroppedPicture[]): Promise<DroppedPicture[]> {
  const first = items.findIndex((item) => typeof item === "string");
  if (first < 0) return [...items];
  const seen = items.filter((item): item is string => typeof item === "string");
  let recorded: string[] = [];
  try {
    recorded = (await backend.droppedFiles()).urls;
  } catch (error) {
    console.error("[editor] the host's record of the drop is unreadable", error);
  }
  const files = items.filter((item): item is File => typeof item !== "string");
  return [...files.slice(0, first), ...pictureAddresses(seen, recorded), ...files.slice(first)];
}

async function importOne(backend: PictureImportHost, noteDir: string, file: DroppedPicture): Promise<string> {
  if (typeof file === "string") {
    // Named only: the host reads it, under the same rules as bytes sent from here.
    return (await enqueueMutation(() => backend.assetImportFile({ noteDir, url: file }))).path;
  }
  if (file.size > MAX_IMAGE_BYTES) throw new BackendError("too_large", `an image is at most ${MAX_IMAGE_BYTES} bytes`);
  const bytesBase64 = encodeBase64(new Uint8Array(await file.arrayBuffer()));
  const { path } = await enqueueMutation(() => backend.assetImport({ noteDir, name: file.name, bytesBase64 }));
  return path;
}

/**
 * Stores the files (or the pictures among a drop's addresses) one after another in the
 * note's "assets" folder and inserts what was stored at the remembered spot. Any failure
 * shows one toast; so does a batch whose spot vanished (the note was replaced from
 * outside) after something was stored, since those pictures would otherwise be lost
 * without a word.
 */
export async function importPictures(
  backend: PictureImportHost,
  editor: Editor,
  noteDir: string,
  files: readonly DroppedPicture[],
  pos: number,
): Promise<void> {
  if (editor.isDestroyed) return;
  const id = addPending(editor.view, pos);
  const paths: string[] = [];
  let failed = false;
  for (const file of await withRecordedDrop(backend, files)) {
    try {
      paths.push(await importOne(backend, noteDir, file));
    } catch (error) {
      console.error("[editor] image import failed", error);
      failed = true;
    }
  }
  const live = !editor.isDestroyed;
  const inserted = live && insertPendingPictures(editor, id, paths);
  if (failed || (live && paths.length > 0 && !inserted)) showToast({ message: translateNow("editor.imageFailed") });
}
