// How far the caret keeps from the view's edges when the editor scrolls it into view:
// the room the note page leaves above its first line, so a line typed at the bottom of a
// full page stays as clear of the status row as the first line is of the bar above.
import { token } from "../../shared/design/tokens.ts";

export const CARET_ROOM = Number.parseFloat(token("space-6"));
