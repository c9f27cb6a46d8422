// What the typing lanes install in the main window (a browser tab on the simulated
// library): open a note, put the caret somewhere, read the saved file back, and see
// how the note's pictures show. Plain
// JavaScript in a string, so that neither test runner's transforms reach the page and
// both engines run the very same code.

export const PAGE_HELPERS = String.raw`
window.__typing = (() => {
  const qm = () => window.__quillmere;
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
  // Waits on a condition; the limits only end a case that will not pass, and are far above a
  // quiet machine's needs because a starved one can take ten times as long.
  const LIMIT = 60000;
  async function until(test, what) {
    const end = Date.now() + LIMIT;
    for (;;) {
      const value = test();
      if (value) return value;
      if (Date.now() > end) throw new Error("timed out waiting for " + what);
      await sleep(10);
    }
  }
  const editorElement = () => {
    const all = document.querySelectorAll(".qm-editor__doc");
    return all.length === 1 && !all[0].__typingStale ? all[0] : null;
  };
  const editor = () => {
    const el = editorElement();
    if (!el || !el.editor) throw new Error("no editor");
    return el.editor;
  };
  // A page that is leaving (the switch to a new note fades it out) keeps its editor for a
  // while beside the new one: the helpers act on the note once it is the only one shown.
  const oneEditor = () => until(() => {
    const el = editorElement();
    return el && el.editor && !el.editor.isDestroyed ? el.editor : null;
  }, "one editor");
  // Textblocks a person can type into: not the title line (typing there renames the file).
  const textblocks = () => {
    const out = [];
    editor().state.doc.descendants((node, pos) => {
      if (node.type.name === "title") return false;
      if (node.isTextblock) {
        out.push({ from: pos + 1, to: pos + node.nodeSize - 1 });
        return false;
      }
      return true;
    });
    return out;
  };
  async function settle() {
    await oneEditor();
    await frame();
    await frame();
    await sleep(20);
    const view = editor().view;
    if (view.domObserver && view.domObserver.flush) view.domObserver.flush();
  }
  return {
    async ready() {
      await until(() => qm() && qm().backend && qm().simulateExternalWrite && qm().flushAutosaves, "the backend");
      await until(() => qm().navigation().view === "note" || document.querySelector(".qm-editor__doc"), "the note view");
      return true;
    },
    async open(path, content) {
      for (const el of document.querySelectorAll(".qm-editor__doc")) el.__typingStale = true;
      const before = qm().navigation().notePath;
      qm().simulateExternalWrite(path, content);
      qm().openNote(path);
      await until(() => qm().navigation().notePath === path && qm().autosaves().some((a) => a.key === "note:" + path)
        && editorElement() && editorElement().editor, "the note " + path);
      await settle();
      if (before && before !== path && before.startsWith("qm-typing-")) qm().simulateExternalRemove(before);
      editor().view.focus();
      await settle();
      return true;
    },
    // Puts the caret just after (or before) the n-th occurrence of a text, as a click would.
    async place(spec) {
      const ed = await oneEditor();
      if (spec.focus === "end") {
        // The editor has the focus already, as when the note was opened: the end is selected at once.
        ed.view.focus();
        ed.commands.focus("end");
        await settle();
        return ed.state.selection.from;
      }
      let pos = null;
      if (spec.block != null) {
        const blocks = textblocks();
        const block = blocks[spec.block < 0 ? blocks.length + spec.block : spec.block];
        if (!block) throw new Error("no textblock " + spec.block);
        pos = spec.at === "start" ? block.from : block.to;
      } else {
        const needle = spec.after != null ? spec.after : spec.before;
        let seen = 0;
        ed.state.doc.descendants((node, at) => {
          if (pos != null || !node.isText) return pos == null;
          let index = node.text.indexOf(needle);
          while (index >= 0) {
            if (seen === (spec.nth || 0)) {
              pos = at + index + (spec.after != null ? needle.length : 0);
              return false;
            }
            seen += 1;
            index = node.text.indexOf(needle, index + 1);
          }
          return true;
        });
        if (pos == null) throw new Error("text not found: " + JSON.stringify(needle));
      }
      ed.view.focus();
      ed.commands.setTextSelection(pos);
      await settle();
      return pos;
    },
    textblockCount() {
      return textblocks().length;
    },
    // For the first and last block without a caret (raw Markdown, a rule) at the top of the
    // note: the textblocks right above and below it (their numbers in textblocks()), or null
    // where none, or where that is the title line.
    atomNeighbours() {
      const doc = editor().state.doc;
      const starts = textblocks().map((block) => block.from - 1);
      const found = [];
      let pos = 0;
      doc.forEach((node, offset, index) => {
        if (node.isAtom && node.isBlock) {
          const above = index > 0 ? doc.child(index - 1) : null;
          const below = index + 1 < doc.childCount ? doc.child(index + 1) : null;
          const blockAt = (child, at) => child && child.isTextblock && child.type.name !== "title" ? starts.indexOf(at) : -1;
          const up = blockAt(above, above ? offset - above.nodeSize : -1);
          const down = blockAt(below, offset + node.nodeSize);
          found.push({ above: up >= 0 ? up : null, below: down >= 0 ? down : null });
        }
      });
      return [...new Set([found[0], found[found.length - 1]])].filter(Boolean);
    },
    settle,
    async saved(path) {
      await settle();
      await qm().flushAutosaves();
      const note = await qm().backend.noteRead({ path });
      return note.content;
    },
    // Waits until the window shows the note at this path (a new note once its title was taken).
    async shown(path) {
      try {
        await until(() => qm().navigation().notePath === path, "the note " + path + " shown");
      } catch (error) {
        const el = editorElement();
        const text = el && el.editor ? JSON.stringify(el.editor.getText()) : "no single editor";
        throw new Error(error.message + "; the window shows " + JSON.stringify(qm().navigation().notePath) + ", its text " + text);
      }
      return true;
    },
    // The library takes a note creation in and answers it only once released.
    holdCreation() {
      window.__typingRelease = qm().hold("noteCreate");
      return true;
    },
    releaseCreation() {
      window.__typingRelease();
      return true;
    },
    // Once what was typed is saved, another program rewrites the note; answers when the page shows its version.
    async outside(path, content) {
      await settle();
      await qm().flushAutosaves();
      const shown = editor().state.doc;
      qm().simulateExternalWrite(path, content);
      await until(() => editorElement() && editor().state.doc !== shown, "the other program's version shown");
      await settle();
      return true;
    },
    // Writes a file into the library as another program would; a picture is a byte string.
    put(path, content) {
      qm().simulateExternalWrite(path, content);
      return true;
    },
    // How each picture of the note shows once the engine is done with it: "drawn", or the
    // Markdown it shows instead. One still neither after a while is reported as such.
    async pictures() {
      const shown = () => Array.from(document.querySelectorAll(".qm-editor__doc .qm-image"), (box) => {
        const text = box.querySelector("[data-image]");
        if (text) return text.textContent;
        const img = box.querySelector("img");
        return img && img.complete && img.naturalWidth > 0 ? "drawn" : null;
      });
      const end = Date.now() + LIMIT;
      while (shown().includes(null) && Date.now() < end) await sleep(20);
      return shown().map((state) => (state === null ? "neither drawn nor its Markdown" : state));
    },
    doc() {
      return JSON.stringify(editor().state.doc.toJSON());
    },
    selection() {
      return JSON.stringify(editor().state.selection.toJSON());
    },
  };
})();
true;
`;
