// Text typed on or next to an atom (raw HTML, a reference definition, display math, a
// picture, an inline tag) is put in by the editor itself: left to the engine, it edits the
// elements around the atom (Chromium drops a link whose only content is a picture) or
// replaces a selected node before the editor reads the page back. A selected atom is drawn
// selected, so a typed key replaces it like any other selection; a reference definition a
// link still uses is first only warned about (the behaviour extension takes that key).
import { Extension } from "@tiptap/core";
import type { Node as PMNode } from "@tiptap/pm/model";
import { NodeSelection, Plugin, PluginKey } from "@tiptap/pm/state";

// Text counts as an atom to the editor library (a leaf): typing beside text stays the engine's.
const atomBeside = (node: PMNode | null | undefined) => Boolean(node && node.isInline && !node.isText && node.isAtom);

export const QmAtomTyping = Extension.create({
  name: "qmAtomTyping",

  addProseMirrorPlugins() {
    return [
      new Plugin({
        key: new PluginKey("qm-atom-typing"),
        props: {
          handleDOMEvents: {
            beforeinput(view, event) {
              const input = event as InputEvent;
              if (input.inputType !== "insertText" || !input.data || view.composing) return false;
              const { selection } = view.state;
              const onAtom = selection instanceof NodeSelection && selection.node.isAtom;
              const { $from, $to } = selection;
              if (!onAtom && !atomBeside($from.nodeBefore) && !atomBeside($from.nodeAfter) && !atomBeside($to.nodeAfter)) return false;
              event.preventDefault();
              const { from, to } = selection;
              const data = input.data;
              const insert = () => view.state.tr.insertText(data, from, to).scrollIntoView();
              if (!view.someProp("handleTextInput", (handle) => handle(view, from, to, data, insert))) view.dispatch(insert());
              return true;
            },
          },
        },
      }),
    ];
  },
});
