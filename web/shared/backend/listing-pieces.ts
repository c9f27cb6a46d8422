// The whole listing taken from the host in pieces. At 100,000 notes one reply of it
// crosses as four copies of some 58 MB in the host at once; a piece of a few MB at a
// time costs the host little more than the listing's own rows. Every piece comes from
// the one listing the first request made, so the joined answer is the one a single
// reply would have been, never a mix of two moments of the library.
import type { FolderEntry, NoteEntry, TreeListing } from "./records.ts";

interface Piece {
  listing: number;
  next: number | null;
  folders?: FolderEntry[];
  notes: NoteEntry[];
}

export type ListingRequest = (args: Record<string, unknown>) => Promise<unknown>;

/**
 * `ask` sends treeList with the given arguments. A listing the host no longer holds (it
 * holds a few at once, and lets the oldest go) answers null: the whole listing is then
 * asked for as one reply, which is as fresh as a new first piece would be.
 */
export async function listInPieces(ask: ListingRequest): Promise<TreeListing> {
  const first = (await ask({ part: "pieces" })) as Piece;
  const runs: NoteEntry[][] = [first.notes];
  for (let next = first.next; next !== null;) {
    const piece = (await ask({ part: "pieces", listing: first.listing, from: next })) as Piece | null;
    if (piece === null) return (await ask({})) as TreeListing;
    runs.push(piece.notes);
    next = piece.next;
  }
  return { folders: first.folders ?? [], notes: runs.length === 1 ? first.notes : runs.flat() };
}
