// markdown-it tokens to a document of the schema, node for node what prosemirror-markdown's
// MarkdownParser builds from the same token specs. Its parser makes a text node for every
// text token and a new merged one for each following token with the same marks; markdown-it
// splits text at every character that might start markup, so a 1 MB note paid for hundreds
// of thousands of short-lived nodes. Here a run of text with the same marks is gathered
// as a string and becomes one node when something else arrives.

import type Token from "markdown-it/lib/token.mjs";
import { Fragment, Mark, type MarkType, type Node as PMNode, type NodeType, type Schema } from "@tiptap/pm/model";

type Attrs = Record<string, unknown> | null | undefined;

export interface TokenSpec {
  block?: string;
  node?: string;
  mark?: string;
  ignore?: boolean;
  noCloseToken?: boolean;
  // A block opened and closed with it, directly inside (a table cell's paragraph).
  inner?: string;
  getAttrs?: (tok: Token, tokens: Token[], i: number) => Attrs;
}

interface Frame {
  type: NodeType;
  attrs: Attrs;
  content: PMNode[];
  marks: readonly Mark[];
  // The text not yet made a node, and the marks it carries.
  text: string;
  textMarks: readonly Mark[];
}

type Handler = (state: BuildState, tok: Token, tokens: Token[], i: number) => void;

// An inline token's children (the caller may read them only when asked).
export type ChildrenOf = (tok: Token) => Token[];

class BuildState {
  readonly stack: Frame[];

  constructor(
    readonly schema: Schema,
    readonly handlers: Record<string, Handler>,
    readonly childrenOf: ChildrenOf,
  ) {
    this.stack = [frame(schema.topNodeType, null)];
  }

  top(): Frame {
    return this.stack[this.stack.length - 1]!;
  }

  addText(text: string): void {
    if (!text) return;
    const top = this.top();
    if (top.text && Mark.sameSet(top.textMarks, top.marks)) {
      top.text += text;
      return;
    }
    flushText(this.schema, top);
    top.text = text;
    top.textMarks = top.marks;
  }

  openMark(mark: Mark): void {
    const top = this.top();
    top.marks = mark.addToSet(top.marks);
  }

  closeMark(type: MarkType): void {
    const top = this.top();
    top.marks = type.removeFromSet(top.marks);
  }

  // `before`: tokens to read before a token, where the caller has any.
  parseTokens(tokens: Token[], before?: Map<Token, Token[]>): void {
    for (let i = 0; i < tokens.length; i++) {
      const tok = tokens[i]!;
      if (before) {
        const pre = before.get(tok);
        if (pre) this.parseTokens(pre);
      }
      const handler = this.handlers[tok.type];
      if (!handler) throw new Error("Token type `" + tok.type + "` not supported by Markdown parser");
      handler(this, tok, tokens, i);
    }
  }

  addNode(type: NodeType, attrs: Attrs, content?: PMNode[]): PMNode | null {
    const top = this.stack.length ? this.top() : undefined;
    const node = makeNode(type, attrs, content, top ? top.marks : Mark.none);
    if (!node) return null;
    if (top) {
      flushText(this.schema, top);
      top.content.push(node);
    }
    return node;
  }

  openNode(type: NodeType, attrs: Attrs): void {
    this.stack.push(frame(type, attrs));
  }

  closeNode(): PMNode | null {
    const info = this.stack.pop()!;
    flushText(this.schema, info);
    // An array grown by pushing keeps room for more (a one-node paragraph's for 17); the
    // node keeps an exact copy, a fifth of a long note's document otherwise.
    return this.addNode(info.type, info.attrs, info.content.slice());
  }
}

// createAndFill reads the content against the type's expression three times over. What
// the tokens give is nearly always whole as it is (an empty list item or cell is not), and
// then the node is the one createAndFill would make.
function makeNode(type: NodeType, attrs: Attrs, content: PMNode[] | undefined, marks: readonly Mark[]): PMNode | null {
  const fragment = Fragment.from(content);
  const match = type.contentMatch.matchFragment(fragment);
  if (!match || !match.validEnd) return type.createAndFill(attrs, fragment, marks);
  const shape = attrs ? shapeOf(type, attrs) : null;
  if (!shape) return type.create(attrs, fragment, marks);
  const node = shape.copy(fragment);
  return marks.length ? node.mark(marks) : node;
}

// Most nodes and marks of a kind carry one of a few attribute sets (a list item's number,
// a cell's alignment, an emphasis's "*" or "_"). Each such set is built once and shared,
// as the schema shares its defaults: a long note then holds a few sets, not one per node.
// A set with a longer or non-primitive value (a link's address) is built each time.
const SHARED_VALUE_MAX = 8;
const SHARED_SETS_MAX = 64;

function sharedKey(attrs: Attrs): string | null {
  if (!attrs) return "";
  let key = "";
  for (const name in attrs) {
    const v = attrs[name];
    if (v === null || v === undefined) key += `${name}\u0000${v === null ? "n" : "u"}\u0001`;
    else if (typeof v === "string" && v.length <= SHARED_VALUE_MAX) key += `${name}\u0000s${v}\u0001`;
    else if (typeof v === "number" || typeof v === "boolean") key += `${name}\u0000${typeof v}${v}\u0001`;
    else return null;
  }
  return key;
}

// An empty node of the type holding the set, for `copy` to share its attributes.
const shapes = new WeakMap<NodeType, Map<string, PMNode>>();

function shapeOf(type: NodeType, attrs: Attrs): PMNode | null {
  const key = sharedKey(attrs);
  if (key === null) return null;
  let known = shapes.get(type);
  if (!known) {
    known = new Map();
    shapes.set(type, known);
  }
  let shape = known.get(key);
  if (!shape) {
    if (known.size >= SHARED_SETS_MAX) return null;
    shape = type.create(attrs);
    known.set(key, shape);
  }
  return shape;
}

function markMaker(type: MarkType): (attrs: Attrs) => Mark {
  const made = new Map<string, Mark>();
  return (attrs) => {
    const key = sharedKey(attrs);
    if (key === null) return type.create(attrs);
    let mark = made.get(key);
    if (!mark) {
      mark = type.create(attrs);
      if (made.size < SHARED_SETS_MAX) made.set(key, mark);
    }
    return mark;
  };
}

function frame(type: NodeType, attrs: Attrs): Frame {
  return { type, attrs, content: [], marks: Mark.none, text: "", textMarks: Mark.none };
}

function flushText(schema: Schema, f: Frame): void {
  if (!f.text) return;
  f.content.push(schema.text(f.text, f.textMarks));
  f.text = "";
}

const withoutTrailingNewline = (s: string) => (s[s.length - 1] === "\n" ? s.slice(0, -1) : s);

function attrsOf(spec: TokenSpec, tok: Token, tokens: Token[], i: number): Attrs {
  return spec.getAttrs ? spec.getAttrs(tok, tokens, i) : null;
}

function nodeTypeOf(schema: Schema, name: string): NodeType {
  const type = schema.nodes[name];
  if (!type) throw new RangeError("Unknown node type: " + name);
  return type;
}

function handlersFor(schema: Schema, specs: Record<string, TokenSpec>): Record<string, Handler> {
  const handlers: Record<string, Handler> = Object.create(null);
  for (const name in specs) {
    const spec = specs[name]!;
    const single = spec.noCloseToken || name === "code_inline" || name === "code_block" || name === "fence";
    if (spec.block) {
      const type = nodeTypeOf(schema, spec.block);
      if (single) {
        handlers[name] = (state, tok, tokens, i) => {
          state.openNode(type, attrsOf(spec, tok, tokens, i));
          state.addText(withoutTrailingNewline(tok.content));
          state.closeNode();
        };
      } else {
        const inner = spec.inner ? nodeTypeOf(schema, spec.inner) : null;
        handlers[name + "_open"] = (state, tok, tokens, i) => {
          state.openNode(type, attrsOf(spec, tok, tokens, i));
          if (inner) state.openNode(inner, null);
        };
        handlers[name + "_close"] = (state) => {
          if (inner) state.closeNode();
          state.closeNode();
        };
      }
    } else if (spec.node) {
      const type = nodeTypeOf(schema, spec.node);
      handlers[name] = (state, tok, tokens, i) => void state.addNode(type, attrsOf(spec, tok, tokens, i));
    } else if (spec.mark) {
      const type = schema.marks[spec.mark]!;
      const mark = markMaker(type);
      if (single) {
        handlers[name] = (state, tok, tokens, i) => {
          state.openMark(mark(attrsOf(spec, tok, tokens, i)));
          state.addText(withoutTrailingNewline(tok.content));
          state.closeMark(type);
        };
      } else {
        handlers[name + "_open"] = (state, tok, tokens, i) => state.openMark(mark(attrsOf(spec, tok, tokens, i)));
        handlers[name + "_close"] = (state) => state.closeMark(type);
      }
    } else if (spec.ignore) {
      const none = () => {};
      if (single) handlers[name] = none;
      else {
        handlers[name + "_open"] = none;
        handlers[name + "_close"] = none;
      }
    } else {
      throw new RangeError("Unrecognized parsing spec " + JSON.stringify(spec));
    }
  }
  handlers.text = (state, tok) => state.addText(tok.content);
  // The children are let go once their nodes exist: nothing reads them again, and a long
  // note's tokens then need not all outlive the build.
  handlers.inline = (state, tok) => {
    state.parseTokens(state.childrenOf(tok));
    tok.children = null;
  };
  handlers.softbreak ??= (state) => state.addText(" ");
  return handlers;
}

export class DocBuilder {
  private readonly handlers: Record<string, Handler>;

  constructor(private readonly schema: Schema, specs: Record<string, TokenSpec>) {
    this.handlers = handlersFor(schema, specs);
  }

  build(tokens: Token[], childrenOf: ChildrenOf = (tok) => tok.children ?? [], before?: Map<Token, Token[]>): PMNode {
    const state = new BuildState(this.schema, this.handlers, childrenOf);
    state.parseTokens(tokens, before);
    let doc: PMNode | null;
    do doc = state.closeNode();
    while (state.stack.length);
    return doc ?? this.schema.topNodeType.createAndFill()!;
  }
}
