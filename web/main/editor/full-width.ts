// Block shortcuts as a Chinese input method types them: full-width number signs, quote
// marks, brackets and middle dots start headings, quotes, lists, tasks and code blocks
// like their ASCII forms do. Backspace right after a rule gives back what was typed.
import { Extension, textblockTypeInputRule, wrappingInputRule } from "@tiptap/core";

export const FULL_WIDTH_RULES = {
  blockquote: /^\s*[》＞] $/,
  heading: /^(＃{1,6}) $/,
  orderedList: /^(\d+)[。．] $/,
  taskItem: /^\s*【([ \u3000xX]?)】 $/,
  codeBlock: /^···([a-z]*)[ \n]$/,
} as const;

export const QmFullWidthShortcuts = Extension.create({
  name: "qmFullWidthShortcuts",

  addInputRules() {
    const nodes = this.editor.schema.nodes;
    return [
      wrappingInputRule({ find: FULL_WIDTH_RULES.blockquote, type: nodes.blockquote! }),
      textblockTypeInputRule({
        find: FULL_WIDTH_RULES.heading,
        type: nodes.heading!,
        getAttributes: (match) => ({ level: match[1]!.length }),
      }),
      wrappingInputRule({
        find: FULL_WIDTH_RULES.orderedList,
        type: nodes.orderedList!,
        getAttributes: (match) => ({ start: Number(match[1]) }),
        joinPredicate: (match, node) => node.childCount + (node.attrs.start as number) === Number(match[1]),
      }),
      wrappingInputRule({
        find: FULL_WIDTH_RULES.taskItem,
        type: nodes.taskItem!,
        getAttributes: (match) => ({ checked: /x/i.test(match[1] ?? "") }),
      }),
      textblockTypeInputRule({
        find: FULL_WIDTH_RULES.codeBlock,
        type: nodes.codeBlock!,
        getAttributes: (match) => ({ language: match[1] || null }),
      }),
    ];
  },
});
