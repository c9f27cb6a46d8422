// Where a note opened from a full-text hit puts its caret: the first place the
// search term occurs in what the note shows, matched as the search matches
// (NFC, then `foldText`). Find in note will bring its own matcher; until then the
// text of every text block is searched, block by block.
import type { Node as PMNode } from "@tiptap/pm/model";
import { findFirstTerm } from "../../shared/search/search.ts";

interface Piece {
  /** Where the piece starts in the searched text. */
  start: number;
  /** The document position of its first character. */
  pos: number;
  text: string;
  normal: string;
}

/** The offset in `text` of the character at `offset` of its NFC form. */
function originalOffset(text: string, normal: string, offset: number): number {
  if (text === normal) return offset;
  for (let i = 0; i <= text.length; i += 1) {
    if (text.slice(0, i).normalize("NFC").length >= offset) return i;
  }
  return text.length;
}

/** The document position where `term` (already folded) first occurs, or null. */
export function firstHitPosition(doc: PMNode, term: string): number | null {
  const pieces: Piece[] = [];
  let flat = "";
  doc.descendants((node, pos) => {
    if (!node.isTextblock) return true;
    if (flat !== "") flat += "\n";
    node.forEach((child, offset) => {
      // A break or picture between two runs of text keeps a term from matching across it.
      if (!child.isText) {
        flat += "\n";
        return;
      }
      const text = child.text ?? "";
      const normal = text.normalize("NFC");
      pieces.push({ start: flat.length, pos: pos + 1 + offset, text, normal });
      flat += normal;
    });
    return false;
  });
  const range = findFirstTerm(flat, term);
  if (range === null) return null;
  const piece = pieces.find((candidate) => range[0] < candidate.start + candidate.normal.length);
  if (piece === undefined) return null;
  const within = Math.max(0, range[0] - piece.start);
  return piece.pos + originalOffset(piece.text, piece.normal, within);
}
