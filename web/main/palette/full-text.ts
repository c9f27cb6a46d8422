// The palette's full-text requests. One is out at a time: the host reads the whole
// library for each, and requests stacked one per pause in typing would share its
// workers and all come back late. While one is out, only the newest query whose pause
// has passed waits for it; an answer for anything but the query now typed is dropped.
import type { SearchHit } from "../../shared/backend/records.ts";
import type { FullTextResult } from "./palette-list.ts";

export interface FullTextRequests {
  /** The query now typed ("" for none); answers for any other are dropped from now on. */
  typed(query: string): void;
  /** The typing paused on `query`: it is asked now, or once the request that is out comes back. */
  paused(query: string): void;
  /** No answer is taken any more, and nothing more is asked. */
  close(): void;
}

export function fullTextRequests(
  search: (query: string) => Promise<SearchHit[]>,
  answered: (answer: FullTextResult) => void,
  failed: (error: unknown) => void,
): FullTextRequests {
  let typed = "";
  let out = false;
  let waiting: string | null = null;
  let closed = false;

  const ask = (query: string) => {
    out = true;
    void search(query)
      .then(
        (list) => {
          if (!closed && query === typed) answered({ q: query, list });
        },
        (error: unknown) => {
          if (!closed) failed(error);
        },
      )
      .finally(() => {
        out = false;
        const next = waiting;
        waiting = null;
        // A query typed past meanwhile is asked when its own pause ends.
        if (!closed && next !== null && next === typed) ask(next);
      });
  };

  return {
    typed(query) {
      typed = query;
      if (waiting !== null && waiting !== query) waiting = null;
    },
    paused(query) {
      if (closed || query === "" || query !== typed) return;
      if (out) waiting = query;
      else ask(query);
    },
    close() {
      closed = true;
      waiting = null;
    },
  };
}
