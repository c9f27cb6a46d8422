// The capture draft is written one text at a time: a newer text replaces one still
// waiting, so a fast typist causes few writes, and the last text queued is always
// the last one written.
export interface DraftQueue {
  push(text: string): void;
  /** Resolves once no write is running or waiting. */
  settled(): Promise<void>;
}

export function createDraftQueue(write: (text: string) => Promise<unknown>, onError: (error: unknown) => void): DraftQueue {
  let waiting: string | null = null;
  let running: Promise<void> | null = null;

  async function drain(): Promise<void> {
    while (waiting !== null) {
      const text = waiting;
      waiting = null;
      try {
        // Called at once (the write starts before push returns), answered never before the next tick.
        await (async () => write(text))();
      } catch (error) {
        onError(error);
      }
    }
    running = null;
  }

  return {
    push(text) {
      waiting = text;
      running ??= drain();
    },
    async settled() {
      while (running !== null) await running;
    },
  };
}
