// The lossless round trip: untouched blocks go back to the file byte for byte from the
// slices remembered when the note was opened; only changed blocks are generated, and the
// whole result is parsed again and compared before it is handed to the save.
//
// The work is cut by phase in session/: opening a note (open), the keys that identify a
// block from save to save (keys, references, groups) and the memory of earlier blocks
// (block-memory); then a save (save): matching the document against the segments (match),
// assembling the candidate (assemble, changed-block, with list-markers, list-items, title
// and regenerate), reading it back (read-back) and keeping what was written (after-save).

export { adoptDocument } from "./session/adopt.ts";
export { documentGroups } from "./session/groups.ts";
export { nodeJson } from "./session/keys.ts";
export { lineEndingStyle } from "./session/line-endings.ts";
export { markdownTitleText, noteDocument, openMarkdownSession } from "./session/open.ts";
export { documentReferences } from "./session/references.ts";
export { regenerateBlock } from "./session/regenerate.ts";
export { serializeMarkdown } from "./session/save.ts";
export { titleLine } from "./session/title.ts";
export type { ItemSegment, MarkdownSession, SaveMode, SaveStats, Segment, SerializeMarkdownOptions } from "./session/types.ts";
